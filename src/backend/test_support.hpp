#pragma once
// For the core's tests: a service object over a real storage.sqlite in a scratch folder (with
// its database thread) and a register emulated in the same process, the built-in print
// templates, and ways to run the core's coroutines to completion and to look into the database.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "kkt_device/test_support.hpp"
#include "printer/renderer.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"
#include "storage/test_support.hpp"

namespace backend {

inline void PrintTo(const Error& error, std::ostream* out) { *out << error.debug_string(); }

}  // namespace backend

namespace backend::testing {

using kkt_device::testing::run_sync;

// The built-in print templates, made once for the whole test program.
inline std::shared_ptr<const template_engine::Registry> builtin_templates() {
  static const auto registry = [] {
    auto made = printer::renderer::init_templates("/nonexistent-template-folder", printer::renderer::builtin_templates());
    if (!made) std::abort();
    return std::make_shared<const template_engine::Registry>(std::move(*made));
  }();
  return registry;
}

// A service object over a fresh database and an in-process emulated register. Members end in
// reverse order: the service object first, then the database thread, then the register.
class TestBackend {
 public:
  explicit TestBackend(kkt_emulator::State state = {},
                       kkt_emulator::CommandTable commands = kkt_emulator::CommandTable::standard())
      : kkt(std::move(state), std::move(commands)),
        thread_(start_storage()),
        backend(builtin_templates(), kkt.config, kkt.device, *storage_) {}

  kkt_device::testing::TestDevice kkt;  // the emulated register and its device
  storage::test::TempDir data;          // the data folder of storage.sqlite

 private:
  std::optional<storage::Storage> storage_;
  storage::DbThread thread_;

 public:
  Backend backend;

  // Runs `operation` to completion on an io_context of its own.
  template <class T>
  static T run(boost::asio::awaitable<T> operation) {
    return run_sync(std::move(operation));
  }

  // SQL run on the database thread; a failure fails the test.
  void exec(const std::string& sql) {
    auto r = backend.storage.run_blocking([&sql](storage::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().text();
  }
  // Every row of `sql`, columns as text ("NULL" for NULL) joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    auto r = backend.storage.run_blocking(
        [&sql](storage::Connection& c) -> storage::DbResult<std::vector<std::string>> { return storage::test::rows(c, sql); });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : std::vector<std::string>{};
  }
  // The first column of the first row of `sql` as an integer.
  std::int64_t scalar(const std::string& sql) {
    auto r = backend.storage.run_blocking(
        [&sql](storage::Connection& c) -> storage::DbResult<std::int64_t> { return storage::test::scalar(c, sql); });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : -1;
  }

 private:
  storage::DbThread start_storage() {
    auto conn = storage::open(data.path());
    if (!conn) std::abort();
    auto started = storage::executor::start(std::move(*conn));
    if (!started) std::abort();
    storage_.emplace(std::move(started->storage));
    return std::move(started->thread);
  }
};

}  // namespace backend::testing
