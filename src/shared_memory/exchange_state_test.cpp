// A 1C call reported failed never runs, and a call the service has taken is not reported failed
// while the service works on it. Every test holds its handler on a latch the test releases, so
// no verdict rests on how long anything takes; the channels keep their production waits except
// where a test names the wait it shortens.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shared_memory/channel_fixture.hpp"
#include "shared_memory/client.hpp"
#include "shared_memory/exchange_state.hpp"
#include "shm_peer/pattern.hpp"

namespace tessel_shared_memory {
namespace detail_exchange_state_test {

using namespace testing;
using shm_peer::digest;

// A gate a handler waits at until the test opens it; `entered` tells the test it is waiting.
struct Latch {
  std::promise<void> entered_promise, open_promise;
  std::shared_future<void> entered{entered_promise.get_future().share()};
  std::shared_future<void> opened{open_promise.get_future().share()};
  std::once_flag entered_once, open_once;
  void enter_and_wait() {
    std::call_once(entered_once, [&] { entered_promise.set_value(); });
    opened.wait();
  }
  void open() {
    std::call_once(open_once, [&] { open_promise.set_value(); });
  }
};

// The requests the handler ran, in order.
class Handled {
 public:
  void add(const Message& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  std::vector<Message> get() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> requests_;
};

// The echo handler of most tests: records each request in `handled`, and holds the one equal to
// `held` at `latch` until the test opens it.
std::function<Message(Message)> echo_recorded(Handled& handled, Latch* latch = nullptr, Message held = {}) {
  return [&handled, latch, held = std::move(held)](Message request) {
    handled.add(request);
    if (latch != nullptr && request == held) latch->enter_and_wait();
    return request;
  };
}

platform::SharedMapping open_mapping() {
  auto config = v2::channel_config(kTestChannel.name);
  EXPECT_TRUE(config.has_value());
  auto mapping = platform::SharedMapping::open(*config);
  EXPECT_TRUE(mapping.has_value()) << mapping.error().message;
  return std::move(*mapping);
}

using ExchangeState = ChannelTest;

TEST_F(ExchangeState, ARequestNotTakenWithinItsWaitIsWithdrawnAndNeverRuns) {
  Latch latch;
  Handled handled;
  serve(echo_recorded(handled, &latch, "first"), ServerTimings{});
  // The first client gives up (its ceiling) while the service still runs its request, and leaves
  // the channel to the next one.
  const auto first = run_peer({"exchange", "--name", kTestChannel.name, "--text", "first", "--ceiling-ms", "1"});
  ASSERT_EQ(first.lines.size(), 1u);
  EXPECT_TRUE(first.lines[0].find("reached its limit of 1 ms") != std::string::npos) << first.lines[0];
  latch.entered.wait();
  // The second one, at the production waits, finds the service busy: its chunk is not taken
  // within its wait, so it is withdrawn.
  const auto second = run_peer({"exchange", "--name", kTestChannel.name, "--text", "second"});
  EXPECT_EQ(second.status, 1);
  ASSERT_EQ(second.lines.size(), 1u);
  EXPECT_EQ(second.lines[0], "error event 3 of /" + name_space_.prefix() + kTestChannel.name +
                                 " was not set within 1000 ms: the request was withdrawn and will not run");
  latch.open();
  // The service now finds the withdrawn chunk signalled before this request, and leaves it.
  const auto third = run_peer({"exchange", "--name", kTestChannel.name, "--text", "third"});
  EXPECT_EQ(third.lines, std::vector<std::string>{"ok 5 " + digest("third")});
  stop_server();
  EXPECT_EQ(handled.get(), (std::vector<Message>{"first", "third"}));
  EXPECT_TRUE(log_.contains("debug [tessel_shared_memory::v2] request chunk not taken: its client withdrew it"));
}

// Taking and withdrawing race on every exchange: clients that wait no time at all for their ack.
// Whoever wins, a call that failed never ran and one answered ran once.
TEST_F(ExchangeState, TakingAndWithdrawingNeverBothSucceed) {
  Handled handled;
  serve(echo_recorded(handled), ServerTimings{});
  std::vector<Message> answered;
  int withdrawn = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string request = "r" + std::to_string(i);
    auto client = v2::SharedMemoryClient::open(kTestChannel.name, {.chunk = std::chrono::milliseconds(0)});
    ASSERT_TRUE(client.has_value());
    auto reply = client->exchange(request);
    if (reply) {
      EXPECT_EQ(*reply, request);
      answered.push_back(request);
    } else {
      EXPECT_TRUE(reply.error().text.ends_with("the request was withdrawn and will not run")) << reply.error().text;
      ++withdrawn;
    }
  }
  stop_server();
  EXPECT_EQ(handled.get(), answered);
  EXPECT_EQ(static_cast<int>(answered.size()) + withdrawn, 300);
}

TEST_F(ExchangeState, AHandlerThatOutlastsTheFirstReplyWaitIsAnsweredWhileItsProgressAdvances) {
  Latch latch;
  serve(
      [&](Message request) {
        latch.enter_and_wait();
        return "re:" + request;
      },
      ServerTimings{});
  const std::string request(v2::kChunkAreaSize * 2, 'q');  // three request chunks
  auto client = v2::SharedMemoryClient::open(kTestChannel.name, {.first_reply = std::chrono::milliseconds(50)});
  ASSERT_TRUE(client.has_value());
  int extended = 0;
  // Opened only once the client has waited past its first-reply wait.
  client->on_wait_extended = [&] {
    ++extended;
    latch.open();
  };
  auto reply = client->exchange(request);
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(*reply, "re:" + request);
  EXPECT_EQ(extended, 1);
}

// What a killed service leaves: the taken request dies with it. Its client gives up, at once
// when the service is back (the channel made anew), else when the progress word stands still;
// the request never runs after the restart.
TEST_F(ExchangeState, AServerKilledMidRequestFailsItsClientAndTheRequestDoesNotRunAfterTheRestart) {
  struct Case {
    const char* name;
    bool restart_at_once;
    ClientTimings timings;
    std::string error_part;
  };
  const Case cases[] = {
      {"restarted", true, {}, "the service made the channel /" + name_space_.prefix() + kTestChannel.name + " anew"},
      {"not restarted, a short first-reply wait", false, {.first_reply = std::chrono::milliseconds(50)},
       "event 1 of /" + name_space_.prefix() + kTestChannel.name + " was not set within "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = start_peer({"serve-hold", "--name", kTestChannel.name});
    ASSERT_EQ(first_line(*server), "ready");
    std::expected<Message, Error> reply;
    std::thread client([&] {
      auto opened = v2::SharedMemoryClient::open(kTestChannel.name, c.timings);
      reply = opened ? opened->exchange("hold") : std::unexpected(opened.error());
    });
    ASSERT_EQ(first_line(*server), "handled hold");
    server->stop(SIGKILL);
    std::unique_ptr<test_programs::ChildProgram> restarted;
    if (c.restart_at_once) {
      restarted = start_peer({"serve-hold", "--name", kTestChannel.name});
      ASSERT_EQ(first_line(*restarted), "ready");
    }
    client.join();
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().text.starts_with(c.error_part)) << reply.error().text;
    // It was taken: whether it ran is unknown to the client.
    EXPECT_EQ(reply.error().kind, Error::Kind::OutcomeUnknown);
    if (!restarted) {
      restarted = start_peer({"serve-hold", "--name", kTestChannel.name});
      ASSERT_EQ(first_line(*restarted), "ready");
    }
    const auto next = run_peer({"exchange", "--name", kTestChannel.name, "--text", "next"});
    EXPECT_EQ(next.lines, std::vector<std::string>{"ok 4 " + digest("next")});
    // The restarted service ran the next request and nothing before it.
    EXPECT_EQ(first_line(*restarted), "handled next");
    restarted->stop(SIGTERM);
  }
}

// A server dropped (its channel thread re-makes the channel after an error) while its client
// waits for a taken request: the client hears at once, at the production waits.
TEST_F(ExchangeState, ADroppedServerFailsItsWaitingClientAtOnce) {
  namespace xs = v2::exchange_state;
  std::optional<v2::SharedMemoryServer> server;
  {
    auto created = v2::SharedMemoryServer::create(kTestChannel, handler_from([](Message m) { return m; }));
    ASSERT_TRUE(created.has_value());
    server.emplace(std::move(*created));
  }
  // The test takes the request as the server would, and never answers it.
  auto mapping = open_mapping();
  std::expected<Message, Error> reply;
  std::thread client([&] {
    auto opened = v2::SharedMemoryClient::open(kTestChannel.name);
    reply = opened ? opened->exchange("x") : std::unexpected(opened.error());
  });
  ASSERT_TRUE(mapping.wait(v2::kRequestWritten, 30s).has_value());
  auto state = mapping.header_word(xs::kStateWord);
  std::uint32_t offered = state.load();
  ASSERT_EQ(xs::phase(offered), xs::Phase::Offered);
  ASSERT_TRUE(state.compare_exchange_strong(offered, xs::word(xs::ticket(offered), xs::Phase::Taken)));
  ASSERT_TRUE(mapping.set(v2::kRequestTaken).has_value());
  server.reset();
  client.join();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, Error::Kind::OutcomeUnknown);
  EXPECT_EQ(reply.error().text,
            "the service closed the channel /" + name_space_.prefix() + kTestChannel.name + " before it replied");
  EXPECT_TRUE(xs::closed(state.load()));
}

// A stop (the service's SIGTERM) answers a request offered before it even when the server sees
// the stop first, and refuses a later one at once instead of leaving it unanswered.
TEST_F(ExchangeState, AStopAnswersTheRequestOnOfferAndRefusesLaterOnesAtOnce) {
  namespace xs = v2::exchange_state;
  Handled handled;
  serve(
      [&](Message request) {
        handled.add(request);
        return "re:" + request;
      },
      ServerTimings{});
  // One exchange first: the server is serving when the stop comes.
  const auto first = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", "first"}));
  ASSERT_EQ(first.lines, std::vector<std::string>{"ok 8 " + digest("re:first")});
  auto mapping = open_mapping();
  // Offered as a client offers a chunk, its signal not yet set when the stop comes.
  {
    auto guard = mapping.lock(v2::kRequestLock);
    ASSERT_TRUE(guard.has_value());
    v2::ChunkArea(guard->bytes()).write(next_chunk(4, 0), "late");
  }
  auto state = mapping.header_word(xs::kStateWord);
  const std::uint32_t ticket = xs::next_ticket(state.load());
  auto late = v2::SharedMemoryClient::open(kTestChannel.name);
  ASSERT_TRUE(late.has_value());
  {
    // Its client waits for the take: it holds the offer lock.
    auto offering = mapping.lock(v2::kOfferLock);
    ASSERT_TRUE(offering.has_value());
    state.store(xs::word(ticket, xs::Phase::Offered));
    stop_server();
  }
  ASSERT_TRUE(served_.has_value()) << served_.error().display();
  EXPECT_EQ(handled.get(), (std::vector<Message>{"first", "late"}));
  EXPECT_EQ(state.load(), xs::word(ticket, xs::Phase::Replied) | xs::kClosed);
  {
    auto guard = mapping.lock(v2::kReplyLock);
    ASSERT_TRUE(guard.has_value());
    const v2::ChunkArea reply(guard->bytes());
    EXPECT_EQ(reply.header(), (ChunkHeader{7, 0, 7, 1, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.payload().data()), 7), "re:late");
  }
  // A client that opened the channel before the stop and calls after it.
  auto reply = late->exchange("later");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().text.starts_with("the service closed the channel")) << reply.error().text;
  EXPECT_EQ(handled.get(), (std::vector<Message>{"first", "late"}));
}

// Back-to-back calls never leave the server a wait that runs out: the stop is seen anyway. The
// call on offer when it is seen is answered, the next one refused (it never runs), and nothing is
// left unknown.
TEST_F(ExchangeState, AStopEndsServingUnderBackToBackCalls) {
  Handled handled;
  serve(echo_recorded(handled), ServerTimings{});
  std::atomic<int> answered{0};
  std::optional<Error> refusal;
  std::thread caller([&] {
    // Bounded, so that a server that never stops fails the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      auto client = v2::SharedMemoryClient::open(kTestChannel.name, {.first_reply = 20s, .chunk = 20s});
      auto reply = client ? client->exchange("call " + std::to_string(i)) : std::unexpected(client.error());
      if (!reply) {
        refusal = reply.error();
        return;
      }
      answered.fetch_add(1);
    }
  });
  while (answered.load() < 20) std::this_thread::sleep_for(1ms);
  const auto start = std::chrono::steady_clock::now();
  stop_server();
  const auto took = std::chrono::steady_clock::now() - start;
  caller.join();
  ASSERT_TRUE(served_.has_value()) << served_.error().display();
  EXPECT_LT(took, 10s) << "the stop waited for the calls to end";
  ASSERT_TRUE(refusal.has_value()) << "the calls went on for a minute";
  EXPECT_NE(refusal->kind, Error::Kind::OutcomeUnknown) << refusal->text;
  // Every answered call ran once; the refused one never ran.
  EXPECT_EQ(handled.get().size(), static_cast<std::size_t>(answered.load()));
}

// A frozen process holding the client lock (a 1C process stopped in a call) keeps nobody waiting
// for ever: with no sign of life in the channel for its stall window, a waiting call gives up
// with nothing sent. A holder whose request the service works on keeps it waiting.
TEST_F(ExchangeState, AClientGivesUpOnAFrozenHolderOfTheClientLockButWaitsForAWorkingOne) {
  Latch latch;
  Handled handled;
  serve(echo_recorded(handled, &latch, "long"), ServerTimings{});
  // The production stall window (3 s) is what the verdicts are about; the other waits are
  // generous, so a loaded machine cannot decide them.
  const ClientTimings waits{.first_reply = 20s, .chunk = 20s};
  ASSERT_EQ(waits.stall, 3s);
  auto call = [&](std::string text) {
    auto client = v2::SharedMemoryClient::open(kTestChannel.name, waits);
    return client ? client->exchange(text) : std::unexpected(client.error());
  };
  {
    auto holder = start_peer({"hold-lock", std::to_string(v2::kClientLock), "--name", kTestChannel.name});
    ASSERT_EQ(first_line(*holder), "held");
    const auto start = std::chrono::steady_clock::now();
    auto behind = call("behind");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(behind.has_value());
    EXPECT_EQ(behind.error().kind, Error::Kind::Other);
    EXPECT_TRUE(behind.error().text.starts_with("lock 3 of /" + name_space_.prefix() + kTestChannel.name + " was held for "))
        << behind.error().text;
    EXPECT_NE(behind.error().text.find(" with no sign of life in the channel for "), std::string::npos) << behind.error().text;
    EXPECT_TRUE(behind.error().text.ends_with("; the request was not sent")) << behind.error().text;
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 30s) << "ten stall windows";
    holder->stop(SIGKILL);
  }
  // A working holder: its request runs for several stall windows with the progress advancing.
  std::expected<Message, Error> first, second;
  std::thread holder([&] { first = call("long"); });
  latch.entered.wait();
  std::thread waiter([&] { second = call("after"); });
  std::this_thread::sleep_for(4500ms);  // one and a half stall windows: the waiter still waits
  latch.open();
  holder.join();
  waiter.join();
  ASSERT_TRUE(first.has_value()) << first.error().text;
  ASSERT_TRUE(second.has_value()) << second.error().text;
  EXPECT_EQ(handled.get(), (std::vector<Message>{"long", "after"}));
}

// A client killed while its chunk is offered and the service is busy: the offer is never taken,
// whether the service finds it so itself or the next client has taken the channel over first.
TEST_F(ExchangeState, AnOfferLeftByAClientThatDiedNeverRuns) {
  namespace xs = v2::exchange_state;
  for (const bool next_client_first : {false, true}) {
    SCOPED_TRACE(next_client_first ? "a next client takes the channel over first" : "the service finds it");
    Latch latch;
    Handled handled;
    serve(echo_recorded(handled, &latch, "busy"), ServerTimings{});
    // The first client gives up at its ceiling while the service still runs its request.
    auto busy = v2::SharedMemoryClient::open(kTestChannel.name, {.ceiling = 1ms});
    ASSERT_TRUE(busy.has_value());
    ASSERT_FALSE(busy->exchange("busy").has_value());
    latch.entered.wait();
    auto mapping = open_mapping();
    auto state = mapping.header_word(xs::kStateWord);
    const std::uint32_t before = state.load();
    auto dying = start_peer({"exchange", "--name", kTestChannel.name, "--text", "dead", "--chunk-ms", "60000"});
    while (state.load() == before || xs::phase(state.load()) != xs::Phase::Offered)
      std::this_thread::sleep_for(1ms);
    dying->stop(SIGKILL);
    std::expected<Message, Error> next;
    std::thread next_client;
    if (next_client_first) {
      next_client = std::thread([&] {
        auto client = v2::SharedMemoryClient::open(kTestChannel.name, {.first_reply = 20s, .chunk = 20s});
        next = client ? client->exchange("next") : std::unexpected(client.error());
      });
      // It has taken the client lock over and offered its own request.
      while (state.load() != xs::word(xs::ticket(before) + 2, xs::Phase::Offered)) std::this_thread::sleep_for(1ms);
    }
    latch.open();
    if (next_client_first) {
      next_client.join();
      ASSERT_TRUE(next.has_value()) << next.error().text;
    } else {
      const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", "next"}));
      EXPECT_EQ(run.lines, std::vector<std::string>{"ok 4 " + digest("next")});
    }
    stop_server();
    EXPECT_EQ(handled.get(), (std::vector<Message>{"busy", "next"}));
    thread_ = {};
    stop_.store(false);
  }
}

// A request whose worker cannot start (no thread can be made) is refused before it runs, and
// the channel answers the next call.
TEST_F(ExchangeState, ARequestWhoseWorkerCannotStartIsRefusedAndTheChannelGoesOn) {
  Handled handled;
  std::atomic<int> starts{0};
  serve(echo_recorded(handled), ServerTimings{}, kTestChannel, [&](std::function<void()> body) {
        if (starts.fetch_add(1) == 0)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
        return std::thread(std::move(body));
      });
  const auto refused = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", "first"}));
  EXPECT_EQ(refused.lines, std::vector<std::string>{"error the service refused the request on /" + name_space_.prefix() +
                                                    kTestChannel.name + ": it did not run"});
  const auto next = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", "second"}));
  EXPECT_EQ(next.lines, std::vector<std::string>{"ok 6 " + digest("second")});
  stop_server();
  EXPECT_EQ(handled.get(), std::vector<Message>{"second"});
  EXPECT_EQ(starts.load(), 2);
}

TEST(ExchangeStateWord, PacksTicketAndPhase) {
  namespace xs = v2::exchange_state;
  EXPECT_EQ(xs::word(1, xs::Phase::Offered), 0x11u);
  EXPECT_EQ(xs::word(0x0FFFFFFF, xs::Phase::Withdrawn) | xs::kClosed, 0xFFFFFFFBu);
  EXPECT_EQ(xs::next_ticket(xs::word(0x0FFFFFFF, xs::Phase::Taken)), 0u);
  EXPECT_EQ(xs::ticket(0x25u), 2u);
  EXPECT_EQ(xs::phase(0x2Cu), xs::Phase::Replied);
  EXPECT_TRUE(xs::closed(0x2Cu));
}

}  // namespace detail_exchange_state_test
}  // namespace tessel_shared_memory
