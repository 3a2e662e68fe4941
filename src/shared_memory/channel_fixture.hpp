#pragma once
// For the channel tests: a namespace of the test's own (its mappings removed at the end), a log
// capture, a server on a thread of its own that ends with the fixture, and the peer program as
// the client process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_namespace.hpp"
#include "shared_memory/channel_thread.hpp"
#include "shared_memory/legacy_server.hpp"
#include "shared_memory/server.hpp"
#include "testing/child_program.hpp"
#include "util/log_capture.hpp"

namespace tessel_shared_memory::testing {

using namespace std::chrono_literals;

inline const v2::ChannelConfig kTestChannel = v2::kChannelV2;

// What a peer run printed, and how it ended.
struct PeerRun {
  std::vector<std::string> lines;
  int status = -1;
};

// The waits of a peer client in a test that checks none of the channel's fixed waits: a loaded
// machine may hold either process back for seconds, which must not decide the verdict.
inline std::vector<std::string> generous(std::vector<std::string> args) {
  args.insert(args.end(), {"--chunk-ms", "20000", "--first-reply-ms", "60000"});
  return args;
}

// Runs shm-peer with `args` to its end.
inline PeerRun run_peer(std::vector<std::string> args) {
  args.insert(args.begin(), SHM_PEER_PROGRAM);
  test_programs::ChildProgram peer(std::move(args));
  PeerRun run;
  for (std::string line; !(line = peer.read_line()).empty();) {
    if (line.back() == '\n') line.pop_back();
    run.lines.push_back(line);
  }
  run.status = peer.wait();
  return run;
}

// A started peer, read line by line (for peers that pause or hold locks until killed).
inline std::unique_ptr<test_programs::ChildProgram> start_peer(std::vector<std::string> args) {
  args.insert(args.begin(), SHM_PEER_PROGRAM);
  return std::make_unique<test_programs::ChildProgram>(std::move(args));
}

inline std::string first_line(test_programs::ChildProgram& peer) {
  std::string line = peer.read_line();
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

class ChannelTest : public ::testing::Test {
 protected:
  ~ChannelTest() override { stop_server(); }

  // Serves `channel` with `handle` on a thread until the fixture ends; the server exists when
  // this returns.
  void serve(std::function<Message(Message)> handle, ServerTimings timings = {100ms},
             v2::ChannelConfig channel = kTestChannel, v2::ThreadStart start_thread = {}) {
    auto server = v2::SharedMemoryServer::create(channel, handler_from(std::move(handle)), timings,
                                                 std::move(start_thread));
    ASSERT_TRUE(server.has_value()) << server.error().display();
    thread_ = std::thread([this, server = std::move(*server)]() mutable {
      while (!stop_.load()) {
        served_ = server.serve(stop_);
        if (!served_) return;
      }
    });
  }
  // The same for the legacy channel.
  void serve_legacy(std::function<Message(Message)> handle, ServerTimings timings = {100ms}) {
    auto server = v1::SharedMemoryServer::create(handler_from(std::move(handle)), {}, timings);
    ASSERT_TRUE(server.has_value()) << server.error().display();
    thread_ = std::thread([this, server = std::move(*server)]() mutable {
      while (!stop_.load()) {
        served_ = server.serve(stop_);
        if (!served_) return;
      }
    });
  }
  // Runs the thread body of a channel until the fixture ends.
  void run_thread(ChannelThreadConfig config, std::function<Message(Message)> handle) {
    thread_ = std::thread([this, config = std::move(config), handle = std::move(handle)] {
      run_channel_thread(config, [&] { return handler_from(handle); }, stop_);
    });
  }
  void stop_server() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // The texts of every record of `target`, in order.
  std::vector<std::string> texts(std::string_view target) const { return log_.texts(target); }

  platform::testing::TestNamespace name_space_;
  util::log::LogCapture log_{util::log::Level::trace};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::expected<void, Error> served_;
};

}  // namespace tessel_shared_memory::testing
