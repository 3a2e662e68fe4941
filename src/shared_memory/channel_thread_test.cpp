#include <sys/mman.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "shared_memory/channel_fixture.hpp"
#include "shared_memory/client.hpp"
#include "shm_peer/pattern.hpp"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel_shared_memory {
namespace detail_channel_thread_test {

using namespace testing;

constexpr std::string_view kText = "tessel_service::shared_mem";
constexpr std::string_view k3004 = "tessel_service::shared_mem_3004";

Message echo(Message m) { return m; }

template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

using ChannelThread = ChannelTest;

TEST_F(ChannelThread, ThreeIdleChannelsStopWithinASecondAndJoinInOrder) {
  const ChannelThreadConfig configs[] = {
      {std::string(kText), v1::LegacyConfig{}},
      {std::string(kText), v2::kChannelV2},
      {std::string(k3004), v2::kChannelV3},
  };
  std::vector<std::thread> threads;
  for (const auto& config : configs)
    threads.emplace_back([&] { run_channel_thread(config, [] { return handler_from(echo); }, stop_); });
  ASSERT_TRUE(eventually([&] {
    return name_space_.mapping_exists("ormix_tessel_ext_shared_mem") &&
           name_space_.mapping_exists("ormix_tessel_ext_shared_mem_v2") &&
           name_space_.mapping_exists("ormix_tessel_ext_shared_mem_v3");
  }));
  const auto start = std::chrono::steady_clock::now();
  stop_.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(texts(kText), (std::vector<std::string>{"Старт сервера общей памяти", "Старт сервера общей памяти",
                                                    "Остановка сервера общей памяти", "Остановка сервера общей памяти"}));
  EXPECT_EQ(texts(k3004), (std::vector<std::string>{"Старт сервера общей памяти", "Остановка сервера общей памяти"}));
  // Every server removed its mapping.
  EXPECT_FALSE(name_space_.mapping_exists("ormix_tessel_ext_shared_mem_v2"));
}

TEST_F(ChannelThread, AChannelThatCannotBeCreatedRetriesAndStillStopsWithinASecond) {
  const std::string system_name = "/" + name_space_.prefix() + "ormix_tessel_ext_shared_mem_v2";
  const int fd = ::shm_open(system_name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ::close(fd);
  run_thread({std::string(kText), v2::kChannelV2}, echo);  // the pause is the full 30 s
  ASSERT_TRUE(eventually([&] { return log_.contains("debug [tessel_service::shared_mem] Перезапуск"); }));
  const auto start = std::chrono::steady_clock::now();
  stop_server();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(texts(kText), (std::vector<std::string>{
                              "Старт сервера общей памяти",
                              "Ошибка сервера общей памяти: Ошибка при создании общей памяти: Cannot create shared "
                              "memory: " + system_name + " is open to group or others (mode 0666)",
                              "Перезапуск",
                              "Остановка сервера общей памяти",
                          }));
}

// A 1C process killed while it copied a reply chunk leaves the reply lock abandoned: the next
// request is refused before it runs (its client hears it did not run), never answered with the
// reply the area still holds, and the channel goes on without a restart.
TEST_F(ChannelThread, APeerKilledHoldingTheReplyLockCostsOneRefusedRequestAndNoRestart) {
  std::mutex mutex;
  std::vector<Message> handled;
  run_thread({std::string(k3004), v2::kChannelV3, 2000ms, ServerTimings{100ms}}, [&](Message m) {
    std::lock_guard lock(mutex);
    handled.push_back(m);
    return "re:" + m;
  });
  ASSERT_TRUE(eventually([&] { return name_space_.mapping_exists("ormix_tessel_ext_shared_mem_v3"); }));
  const auto earlier = run_peer(generous({"exchange", "--text", "earlier"}));
  ASSERT_EQ(earlier.lines, std::vector<std::string>{"ok 10 " + shm_peer::digest("re:earlier")});
  auto holder = start_peer({"hold-lock", std::to_string(v2::kReplyLock)});
  ASSERT_EQ(first_line(*holder), "held");
  holder->stop(SIGKILL);

  const std::string system_name = "/" + name_space_.prefix() + "ormix_tessel_ext_shared_mem_v3";
  const auto refused = run_peer(generous({"exchange", "--text", "lost", "--print"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.lines, std::vector<std::string>{"error the service refused the request on " + system_name +
                                                    ": it did not run"});
  EXPECT_TRUE(log_.contains("error [tessel_shared_memory::v2] request not run: lock 2 of " + system_name +
                            " was left by a process that ended holding it"));

  const auto run = run_peer(generous({"exchange", "--text", "again"}));
  EXPECT_EQ(run.lines, std::vector<std::string>{"ok 8 " + shm_peer::digest("re:again")});
  stop_server();
  EXPECT_EQ(handled, (std::vector<Message>{"earlier", "again"}));
  EXPECT_FALSE(log_.contains("debug [tessel_service::shared_mem_3004] Перезапуск"));
}

// A 1C process killed while it wrote a request chunk leaves the request lock abandoned: it never
// offered that chunk, and the next call writes a whole chunk of its own over it, so the next call
// is answered and the channel is not restarted.
TEST_F(ChannelThread, APeerKilledHoldingTheRequestLockCostsNothing) {
  run_thread({std::string(k3004), v2::kChannelV3, 2000ms, ServerTimings{100ms}}, echo);
  ASSERT_TRUE(eventually([&] { return name_space_.mapping_exists("ormix_tessel_ext_shared_mem_v3"); }));
  auto holder = start_peer({"hold-lock", std::to_string(v2::kRequestLock)});
  ASSERT_EQ(first_line(*holder), "held");
  holder->stop(SIGKILL);
  const auto run = run_peer(generous({"exchange", "--text", "next"}));
  EXPECT_EQ(run.lines, std::vector<std::string>{"ok 4 " + shm_peer::digest("next")});
  stop_server();
  EXPECT_FALSE(log_.contains("debug [tessel_service::shared_mem_3004] Перезапуск"));
}

// An exception out of a request (the handler threw, memory ran out) is a transport failure of
// that server run: logged, the channel made anew after the pause, never the end of the thread.
// The client of that request cannot know whether it ran.
TEST_F(ChannelThread, AnExceptionOutOfARequestRestartsTheChannelAndNeverEndsTheThread) {
  run_thread({std::string(k3004), v2::kChannelV3, 100ms, ServerTimings{100ms}}, [](Message m) -> Message {
    if (m == "boom") throw std::runtime_error("the handler failed");
    return m;
  });
  ASSERT_TRUE(eventually([&] { return name_space_.mapping_exists("ormix_tessel_ext_shared_mem_v3"); }));
  const auto failed = run_peer(generous({"exchange", "--text", "boom"}));
  ASSERT_EQ(failed.lines.size(), 1u);
  EXPECT_TRUE(failed.lines[0].starts_with("unknown the service closed the channel")) << failed.lines[0];
  EXPECT_TRUE(eventually([&] {
    return log_.contains("debug [tessel_service::shared_mem_3004] Ошибка сервера общей памяти: exception: the handler failed");
  }));
  ASSERT_TRUE(eventually([&] { return log_.contains("debug [tessel_service::shared_mem_3004] Перезапуск"); }));
  ASSERT_TRUE(eventually([&] { return name_space_.mapping_exists("ormix_tessel_ext_shared_mem_v3"); }, 30s));
  const auto run = run_peer(generous({"exchange", "--text", "again"}));
  EXPECT_EQ(run.lines, std::vector<std::string>{"ok 5 " + shm_peer::digest("again")});
}

}  // namespace detail_channel_thread_test
}  // namespace tessel_shared_memory
