// The start-up list in-process, through the service fixture (the emulator on its pty, the fake
// operator, a scratch folder): the server future, the route slots, the stop route, the tray and
// the shut-down order.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/marking/test_support.hpp"
#include "fake_operator/fake_operator.hpp"
#include "platform/tray.hpp"
#include "service_fixture/service_fixture.hpp"
#include "storage/test_support.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace tessel_service::detail_service_test {

using namespace std::chrono_literals;
using service_fixture::Options;
using service_fixture::ServiceFixture;
namespace inspect = platform::tray::inspect;

// Every line of `text` (CR LF ended) that contains `part`.
std::vector<std::string> lines_with(const std::string& text, std::string_view part) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Scans one CR LF line at a time, and a last line without CR LF runs to the end of `text`.
  // Example: "a\r\nbc" with part "b" gives "a" (end 1, next start 3), then find returns npos, so
  // end is 5 and "bc" is kept; start becomes 7 and the loop ends. An empty text gives an empty
  // vector.
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) out.push_back(line);
    // Steps over the two bytes of CR LF; a lone LF is not a separator, so "a\nb" stays one line.
    start = end + 2;
  }
  return out;
}

// Rows of the service's database, read after the service has ended.
std::vector<std::string> stored_rows(const ServiceFixture& service, std::string_view sql) {
  // Opens the file in the service's data folder directly, apart from the service's own connection,
  // which is why it is read only after the service has ended.
  auto conn = storage::test::raw_connection(service.data() / "storage.sqlite");
  return storage::test::rows(conn, sql);
}

// Checks the condition first and then every 10 ms, so even a zero limit gives it one try; false
// only once the limit has passed with the condition still failing.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Service, StartsOnTheRegistersPtyAndListensOnTheChosenPort) {
  // The service's own start-up list, its route slots emptied.
  Options options;
  // Empty route groups and a null 1C handler make the start-up list leave those routes out, which
  // the two 404 replies below check.
  options.wiring.routes = {};
  options.wiring.one_c = nullptr;
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  EXPECT_NE(service.port(), 0);
  const auto log = service.log_text();
  // Port 0 is not replaced by the default: the system chose the port.
  EXPECT_EQ(lines_with(log, "[tessel_service::http] start server at").size(), 1u);
  // The log keeps the requested port 0, while service.port() above is non-zero, so the real port
  // is not taken from this line.
  EXPECT_NE(log.find(" INFO [tessel_service::http] start server at 127.0.0.1:0\r\n"), std::string::npos);
  // The initial connect reached the register and signed the cashier in before the server listened.
  EXPECT_LT(log.find("Вход в систему"), log.find("start server at"));

  auto client = service.client();
  auto reply = client.get("/WebSocket/isSwitchedOn");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  // The service's own route answers even with every slot empty.
  EXPECT_EQ(reply->body, R"({"status":"ok","response":false})");
  // Empty slots leave their rows out: no "Kkt" group, no 1C route.
  reply = client.get("/Kkt/getTime");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 404u);
  reply = client.post("/1c/v3004", "{}");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 404u);

  // stop gives the exit code; 0, and exactly one summary line with all three tasks Ok, is a clean
  // shut-down.
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(lines_with(service.log_text(), "server future ended: ofd task Ok, ism task Ok, http server Ok").size(), 1u);
}

TEST(Service, TheSlotsOfTheStartUpListCarryTheirRoutes) {
  Options options;
  // Shared with the 1C handler by a copied shared_ptr, so the test can read after the call what
  // state the handler received on the service's threads.
  auto contexts = std::make_shared<std::vector<SharedSystemState>>();
  // The kkt GET slot echoes the command taken from the path, so the body shows which handler
  // answered.
  options.wiring.routes.groups.kkt.get = [](std::string command,
                                            backend::Backend) -> boost::asio::awaitable<http_server::Reply> {
    co_return http_server::Reply{200, {}, "kkt " + command};
  };
  options.wiring.routes.post_marking = [](std::string command, std::string body,
                                          backend::Backend) -> boost::asio::awaitable<http_server::Reply> {
    co_return http_server::Reply{200, {}, "marking " + command + " " + body};
  };
  // Captures `contexts` by value, so the vector lives as long as the handler even if the test ends
  // first.
  options.wiring.one_c = [contexts](ServiceContext context,
                                    std::string request) -> boost::asio::awaitable<std::string> {
    contexts->push_back(context.system_state);
    co_return "{\"echo\":" + request + "}";
  };
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  auto client = service.client();

  auto reply = client.get("/Kkt/getTime");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "kkt getTime");
  reply = client.post("/Marking/checkCode", "{\"x\":1}");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "marking checkCode {\"x\":1}");
  // GET /Marking stays the service's own.
  reply = client.get("/Marking/getResult");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);

  reply = client.post("/1c/v3004", "[1,2]");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  // The service sets the JSON content type around the handler's plain string.
  EXPECT_EQ(reply->header("content-type"), "application/json");
  EXPECT_EQ(reply->body, "{\"echo\":[1,2]}");
  // The handler works on a clone of the service's context.
  ASSERT_EQ(contexts->size(), 1u);
  // Compared with ==, so the context passed to the handler shares its SystemState with the
  // service's own context.
  EXPECT_TRUE(contexts->front() == service.context()->system_state);
  EXPECT_EQ(service.stop(), 0);
}

// The code registration session's steps, under the register lock as its clients take it.
boost::asio::awaitable<backend::Result<void>> open_session(backend::Backend service) {
  // `held` keeps the register lock until the step has finished, so no other request reaches the
  // register between its commands.
  auto held = co_await service.lock_kkt();
  co_return co_await backend::marking::open_session(service);
}
boost::asio::awaitable<backend::Result<void>> close_session(backend::Backend service) {
  auto held = co_await service.lock_kkt();
  co_return co_await backend::marking::close_session(service);
}
boost::asio::awaitable<backend::Result<backend::marking::CheckReply>> request_code(
    backend::Backend service, backend::marking::CheckRequest request) {
  auto held = co_await service.lock_kkt();
  co_return co_await backend::marking::request_marking_code(service, std::move(request), true);
}

using service_fixture::hold_register;

TEST(Service, GetResultAnswersFromTheRegistersCodeRequestUnderTheRegisterLock) {
  namespace mt = backend::marking::testing;
  Options options;
  options.register_state = mt::ffd12_drive(false);
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  auto context = service.context();
  auto client = service.client();

  auto reply = client.get("/Marking/getResult");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(reply->header("content-type"), "application/json");
  // With no session open, getResult still answers HTTP 200; the error is in the body, with code 1.
  EXPECT_EQ(reply->body, R"({"status":"error","code":1,"reason":"Сессия регистрации КМ должна быть открыта."})");
  // block_on runs the coroutine on the service's runtime and waits on the test thread for its
  // result.
  ASSERT_TRUE(context->runtime->block_on(open_session(context->service_object)));
  reply = client.get("/Marking/getResult");
  ASSERT_TRUE(reply) << reply.error();
  // With the session open but no code requested yet, a different reason comes back, with the same
  // code 1.
  EXPECT_EQ(reply->body, R"({"status":"error","code":1,"reason":"Запрос КМ не был выполнен."})");

  // The drive checks the code and the fake marking system answers it.
  const auto requested =
      context->runtime->block_on(request_code(context->service_object, mt::request_for("u-1", mt::kEan13)));
  ASSERT_TRUE(requested) << requested.error();
  // Exactly one code check reached the fake marking server.
  EXPECT_EQ(service.marking_server().code_checks().size(), 1u);

  // A result query waits for the register lock.
  auto held = std::make_shared<std::atomic<bool>>(false);
  util::CancellationToken release;
  // Cancels `release` if an ASSERT returns early, so the register lock is not left held while the
  // fixture stops the service.
  struct CancelAtEnd {
    util::CancellationToken token;
    ~CancelAtEnd() { token.cancel(); }
  } release_at_end{release};
  boost::asio::co_spawn(context->runtime->executor(), hold_register(context->service_object, held, release),
                        boost::asio::detached);
  // Waiting until the lock is really taken keeps the request below from getting in first, which
  // would make the timeout check mean nothing.
  ASSERT_TRUE(eventually([&] { return held->load(); }));
  // Sent from another thread, because client.get blocks until the reply comes.
  auto waiting = std::async(std::launch::async, [&client] { return client.get("/Marking/getResult"); });
  // No reply within 300 ms shows the request is waiting on the lock.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  release.cancel();
  reply = waiting.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  // Once the lock is free, the waiting request gets the result of the code requested above, with
  // its uid.
  EXPECT_EQ(reply->body,
            R"({"status":"ok","response":{"status":"done","uid":"u-1","result":true,"checkMarkingCodeResult":15,)"
            R"("productStatus":null,"requestProcessingCode":0}})");
  // The session's timer ends with the session, not with the service.
  ASSERT_TRUE(context->runtime->block_on(close_session(context->service_object)));
  // Drops the test's copy of the context before stopping, so the test holds none of the service's
  // state during shut-down.
  context.reset();
  EXPECT_EQ(service.stop(), 0);
}

// The SystemState lock, taken by the test as soon as the context exists, holds the initial connect.
struct HeldConnect {
  // Guards `lock` between the service thread that takes it in on_context and the test thread that
  // releases it.
  std::mutex mutex;
  std::optional<SharedSystemState::Locked> lock;
  // Safe to call twice: reset on an empty optional does nothing, which lets ReleaseAtEnd call it
  // after a test already has.
  void release() {
    std::lock_guard guard(mutex);
    lock.reset();
  }
};

// Releases the held connect when a test ends early, before its service is stopped.
struct ReleaseAtEnd {
  std::shared_ptr<HeldConnect> held;
  // Frees the held lock so the connect can go on and the service can stop even when an ASSERT
  // returns early.
  ~ReleaseAtEnd() { held->release(); }
};

// `start` is false so each test starts the service itself; a port of 0 lets the system choose.
Options holding_the_connect(const std::shared_ptr<HeldConnect>& held, std::uint16_t port = 0) {
  Options options;
  options.start = false;
  options.port = port;
  // on_context runs once the context exists; it takes the SystemState lock there and keeps it in
  // `held` after the callback returns, so the initial connect waits.
  options.adjust = [held](StartOptions& start) {
    start.on_context = [held](const ServiceContext& context) {
      std::lock_guard guard(held->mutex);
      held->lock.emplace(context.system_state.lock_blocking());
    };
  };
  return options;
}

TEST(ServerFuture, NothingListensBeforeTheInitialConnectHasEnded) {
  // A known free port, so the test can probe it before the service reports ready.
  const auto port = fake_operator::unused_port();
  auto held = std::make_shared<HeldConnect>();
  ServiceFixture service(holding_the_connect(held, port));
  // Declared after the fixture, so it is destroyed first and the lock is freed before the
  // fixture's destructor waits for the service.
  ReleaseAtEnd release_at_end{held};
  // start(false) returns without waiting for readiness, which could not come while the connect is
  // held.
  ASSERT_TRUE(service.start(false));
  ASSERT_TRUE(eventually([&] { return service.context().has_value(); }));
  // Gives a listener time to appear if one would; none may.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(service.client().get("/WebSocket/isSwitchedOn").has_value());
  EXPECT_EQ(service.log_text().find("start server at"), std::string::npos);

  // Only after the release does the connect end and the server start, on the chosen port.
  held->release();
  ASSERT_TRUE(service.wait_ready()) << service.failure();
  EXPECT_EQ(service.port(), port);
  auto reply = service.client().get("/WebSocket/isSwitchedOn");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(service.stop(), 0);
}

TEST(ServerFuture, ACancellationDuringTheConnectStillStartsAndEndsEverything) {
  auto held = std::make_shared<HeldConnect>();
  ServiceFixture service(holding_the_connect(held));
  ReleaseAtEnd release_at_end{held};
  ASSERT_TRUE(service.start(false));
  ASSERT_TRUE(eventually([&] { return service.context().has_value(); }));
  // Cancelling while the connect is still held: afterwards the server still starts, on port 0, and
  // all three tasks end Ok.
  service.context()->token.cancel();
  held->release();
  // The service ends by itself, with exit code 0, without a call to stop.
  EXPECT_EQ(service.wait_for_exit(30s), 0);
  const auto log = service.log_text();
  EXPECT_NE(log.find("start server at 127.0.0.1:0"), std::string::npos);
  EXPECT_EQ(lines_with(log, "server future ended: ofd task Ok, ism task Ok, http server Ok").size(), 1u);
}

TEST(ServerFuture, ARegisteredReceiptWakesTheOperatorExchangeAtOnce) {
  Options options;
  options.register_state = backend::fiscal::testing::register_state(2, true);
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  auto context = service.context();
  ASSERT_TRUE(context.has_value());
  // Both exchange tasks have made their first pass and wait out their 30 s pause.
  std::this_thread::sleep_for(1s);
  const auto before = service.operator_server().requests().size();

  namespace ft = backend::fiscal::testing;
  const auto started = std::chrono::steady_clock::now();
  const auto reply = context->runtime->block_on(backend::fiscal::write_document(
      context->service_object, ft::body_of(ft::d2::Document(ft::receipt2())), false));
  // rfind at position 0 only checks that the reply begins with an ok status.
  ASSERT_EQ(reply.rfind("{\"status\":\"ok\"", 0), 0u) << reply;
  // One more request within 10 s, well short of the 30 s pause, shows the written receipt woke the
  // exchange.
  ASSERT_TRUE(service.operator_server().wait_for_requests(before + 1, 10000ms)) << service.log_text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(service.operator_server().violations().empty());
  context.reset();
  EXPECT_EQ(service.stop(), 0);
}

TEST(Service, DetachedTasksStartFirstAndAreNeverWaitedFor) {
  Options options;
  auto started = std::make_shared<std::atomic<bool>>(false);
  // The spawned task marks itself started and then waits an hour on a timer, so it could only end
  // through stop if stop waited for it.
  options.wiring.detached_tasks.push_back([started](const ServiceContext& context) {
    boost::asio::co_spawn(
        context.runtime->executor(),
        [started]() -> boost::asio::awaitable<void> {
          started->store(true);
          boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
          co_await forever.async_wait(boost::asio::use_awaitable);
        },
        boost::asio::detached);
  });
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  // Already true once the service is ready, so detached tasks were started before it.
  EXPECT_TRUE(started->load());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(service.stop(), 0);
  // Under 10 s shows stop did not wait for the hour-long timer.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(StopRoute, RepliesFirstAndStopsTheServiceOnceHalfASecondLater) {
  ServiceFixture service;
  ASSERT_TRUE(service.ready()) << service.failure();
  auto client = service.client();
  // A stop from a web page's origin is refused, and the service runs on.
  auto refused = client.request("POST", "/stop", {}, {{"Origin", "http://example.com"}});
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->status, 403u);
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(service.running());

  // The body is not read; the reply comes before the service stops.
  auto first = client.post("/stop", "ignored body");
  const auto replied = std::chrono::steady_clock::now();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, 200u);
  // The lock's name in the fixture's name space: the lock this instance holds.
  EXPECT_EQ(first->body, service.name_space() + "ormix_tessel_service_lock");
  // The reply has no content-type header at all.
  EXPECT_FALSE(first->header("content-type").has_value());
  // A second stop, with a trailing slash, sent while the first is pending, gets the same answer;
  // the single "server future ended" line below shows the service still stops once.
  auto second = client.post("/stop/", "");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->status, 200u);
  EXPECT_EQ(second->body, service.name_space() + "ormix_tessel_service_lock");

  EXPECT_EQ(service.wait_for_exit(30s), 0);
  // At least 450 ms from the reply to the exit, allowing some slack around the half-second delay.
  EXPECT_GE(std::chrono::steady_clock::now() - replied, 450ms);
  const auto log = service.log_text();
  EXPECT_EQ(lines_with(log, "server future ended").size(), 1u);
  EXPECT_EQ(lines_with(log, "Сервис для 1С версии").size(), 1u);
}

TEST(Tray, WithoutATrayTheServiceRunsAndLogsWhy) {
  Options options;
  // Makes the window-class registration fail with error 5; cleared right after the fixture is
  // built, so later tray calls are not failed.
  options.adjust = [](StartOptions&) { inspect::fail(inspect::Call::RegisterClass, 5); };
  ServiceFixture service(std::move(options));
  inspect::clear_failures();
  ASSERT_TRUE(service.ready()) << service.failure();
  const auto errors = lines_with(service.log_text(), " ERROR ");
  // Exactly two errors, in this order: the general one, then the one with the error code.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].ends_with(" ERROR [tessel_service] Cannot create systray window.")) << errors[0];
  EXPECT_TRUE(errors[1].ends_with(" ERROR [tessel_service] Error registering window class: 5")) << errors[1];
  auto reply = service.client().get("/WebSocket/isSwitchedOn");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(service.stop(), 0);
}

TEST(Tray, ItsSwitchOffItemStopsTheServiceAndTheIconGoesAtShutDown) {
  // A fresh class name on each run, so the window found is this service's and not one left from
  // another test.
  static std::atomic<int> next = 0;
  const std::string tray_class = "tessel_service_test_tray_" + std::to_string(next++);
  Options options;
  options.adjust = [tray_class](StartOptions& start) { start.tray_class = tray_class; };
  options.start = false;
  ServiceFixture service(std::move(options));
  // The utility's file in the service's folder puts its entry and a separator first.
  service_fixture::write_file(service.root() / "ORMIX_onlineregistration.exe", "");
  ASSERT_TRUE(service.start()) << service.failure();

  const auto window = inspect::find_window(util::utf8_to_utf16(tray_class));
  ASSERT_TRUE(window.has_value());
  const auto menus = inspect::menus_of(window->window);
  ASSERT_EQ(menus.size(), 1u);
  // Each item is its index, its text and whether it is a separator.
  EXPECT_EQ(inspect::menu_items(menus.front()), (std::vector<platform::tray::MenuItem>{
                                                    {0, u"Утилита регистрации", false},
                                                    {1, u"", true},
                                                    {2, u"Выключить", false},
                                                }));
  EXPECT_TRUE(inspect::icon(window->window)->present);
  // Choosing item 2, the last one, ends the service with code 0; then the icon is gone and the
  // window destroyed.
  ASSERT_TRUE(inspect::choose_menu_item(window->window, 2));
  EXPECT_EQ(service.wait_for_exit(30s), 0);
  EXPECT_FALSE(inspect::icon(window->window)->present);
  EXPECT_FALSE(inspect::window(window->window)->alive);
}

TEST(ShutDown, ChannelThreadsAreJoinedInOrderBeforeTheDatabaseStops) {
  // Shared with the channel threads: atomics for the two flags, and the mutex for the error text.
  struct Seen {
    std::atomic<bool> first_ended{false};
    std::atomic<bool> stored{false};
    std::mutex mutex;
    std::string store_error;
  };
  auto seen = std::make_shared<Seen>();
  Options options;
  // A channel that ends 300 ms after the stop flag.
  options.wiring.channel_threads.push_back({"slow", [seen](ServiceContext, StopFlag stop) {
                                              while (!stop->load()) std::this_thread::sleep_for(5ms);
                                              std::this_thread::sleep_for(300ms);
                                              seen->first_ended = true;
                                              util::log::get("tessel_service").info("channel slow ended");
                                            }});
  // A channel that stores a row after it has seen the stop flag.
  options.wiring.channel_threads.push_back({"storing", [seen](ServiceContext context, StopFlag stop) {
                                              while (!stop->load()) std::this_thread::sleep_for(5ms);
                                              // run_blocking goes through the database thread, so
                                              // the row is stored only if that thread still runs
                                              // after the stop flag.
                                              auto stored = context.database.run_blocking([](storage::Connection& c) {
                                                return c.execute_batch(
                                                    "INSERT INTO setting (cashbox_id, key, value) "
                                                    "VALUES (NULL, 'channel_probe', 'stored after the flag')");
                                              });
                                              seen->stored = stored.has_value();
                                              util::log::get("tessel_service").info("channel storing ended");
                                              if (!stored) {
                                                std::lock_guard lock(seen->mutex);
                                                seen->store_error = stored.error().text();
                                              }
                                            }});
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(service.stop(), 0);
  // stop took at least the slow channel's 300 ms, so it waited for that thread.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_TRUE(seen->first_ended);
  EXPECT_TRUE(seen->stored) << seen->store_error;
  EXPECT_EQ(stored_rows(service, "SELECT value FROM setting WHERE key = 'channel_probe'"),
            std::vector<std::string>{"stored after the flag"});
  // The database thread heard its stop only after both channels had ended.
  const auto log = service.log_text();
  const auto slow_ended = log.find("channel slow ended");
  const auto storing_ended = log.find("channel storing ended");
  // This line marks the point where the database thread heard its stop.
  const auto database_stopped = log.find("Shutdown signal received, exit.");
  ASSERT_NE(database_stopped, std::string::npos) << log;
  EXPECT_LT(slow_ended, database_stopped) << log;
  EXPECT_LT(storing_ended, database_stopped) << log;
}

TEST(ShutDown, AChannelThreadThatFailsEndsAloneAndUnnamed) {
  auto other_saw_the_flag = std::make_shared<std::atomic<bool>>(false);
  Options options;
  options.wiring.channel_threads.push_back(
      {"failing", [](ServiceContext, StopFlag) { throw std::runtime_error("channel broke"); }});
  options.wiring.channel_threads.push_back({"waiting", [other_saw_the_flag](ServiceContext, StopFlag stop) {
                                              while (!stop->load()) std::this_thread::sleep_for(5ms);
                                              other_saw_the_flag->store(true);
                                            }});
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  ASSERT_TRUE(service.wait_for_log("channel broke"));
  const auto crashes = lines_with(service.log_text(), " [crash] ");
  ASSERT_EQ(crashes.size(), 1u) << service.log_text();
  // The crash line names the thread '<unnamed>', not the channel's name "failing".
  EXPECT_TRUE(crashes[0].ends_with(" ERROR [crash] thread '<unnamed>' failed: channel broke")) << crashes[0];
  auto reply = service.client().get("/WebSocket/isSwitchedOn");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  // The failing channel did not set the stop flag for the other one; only the stop below does.
  EXPECT_FALSE(other_saw_the_flag->load());
  EXPECT_EQ(service.stop(), 0);
  EXPECT_TRUE(other_saw_the_flag->load());
}

}  // namespace tessel_service::detail_service_test
