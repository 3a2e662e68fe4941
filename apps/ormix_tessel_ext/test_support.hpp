#pragma once
// The add-in's tests: the real v3 channel server under a namespace of the test's own, answering
// from a script, and the add-in loaded into the fake host.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_1c_host/fake_1c_host.hpp"
#include "ormix_tessel_ext/client.hpp"
#include "platform/test_namespace.hpp"
#include "shared_memory/server.hpp"

namespace ormix_tessel_ext::testing {

// Serves the v3 channel with `answer` on a thread of its own until it goes.
class ScriptedService {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  // `record`: keep every request for requests() (benchmarks of large requests keep none).
  explicit ScriptedService(Answer answer, bool record = true) : answer_(std::move(answer)) {
    auto server = tessel_shared_memory::v2::SharedMemoryServer::create(
        tessel_shared_memory::v2::kChannelV3,
        tessel_shared_memory::handler_from([this, record](std::string request) {
          if (record) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
          }
          return answer_(request);
        }),
        // Every server wait, the client's chunk acknowledgements included: short enough for a quick
        // stop, long enough that a client slowed by a loaded machine is not given up on.
        {.wait = std::chrono::milliseconds(250)});
    if (!server) throw std::runtime_error(server.error().display());
    server_.emplace(std::move(*server));
    thread_ = std::thread([this] { (void)server_->serve(stop_); });
  }
  // Answers every request with the same text.
  static Answer always(std::string reply) {
    return [reply = std::move(reply)](const std::string&) { return reply; };
  }
  ~ScriptedService() {
    stop_ = true;
    thread_.join();
  }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  Answer answer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::optional<tessel_shared_memory::v2::SharedMemoryServer> server_;
  std::thread thread_;
};

// The built add-in, loaded once for the test program (the host keeps it loaded too).
// Never unloaded: the library's own objects stay reachable to the leak check, as in a host.
inline const fake_1c_host::AddIn& addin() {
  static const fake_1c_host::AddIn* loaded = [] {
    auto addin = fake_1c_host::AddIn::load(ORMIX_TESSEL_EXT_SO);
    if (!addin) throw std::runtime_error(addin.error());
    return new fake_1c_host::AddIn(std::move(*addin));
  }();
  return *loaded;
}

}  // namespace ormix_tessel_ext::testing
