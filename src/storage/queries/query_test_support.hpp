#pragma once
// The fixture of the query tests: a real storage.sqlite made by storage::open in a scratch
// folder, its database thread, and ways to wait for a query, to run setup SQL on the thread,
// and to record the text of every statement the connection runs.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/executor.hpp"
#include "storage/queries/query.hpp"
#include "storage/test_support.hpp"

namespace storage::test {

// Statement texts recorded by the connection's trace hook (on the database thread).
struct StatementTrace {
  std::mutex mutex;
  std::vector<std::string> texts;
};

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const Storage& db() const { return *storage_; }

  // Runs the query operation to its reply on a private event loop.
  template <class T>
  static std::expected<T, Error> wait(QueryResult<T> query) {
    boost::asio::io_context ctx;
    auto reply = boost::asio::co_spawn(ctx, std::move(query), boost::asio::use_future);
    ctx.run();
    return reply.get();
  }

  // Setup and inspection on the database thread; a failure fails the test.
  void exec(const std::string& sql);
  std::vector<std::string> rows(const std::string& sql);
  std::int64_t scalar(const std::string& sql);

  // From now on, records the text of every statement the connection steps.
  void start_trace();
  // The texts recorded so far (the trace goes on).
  std::vector<std::string> traced();
  void stop_trace();

  // Makes every statement step fail with SQLite's "interrupted" until allowed again.
  void break_statements(bool broken);

  TempDir dir;

 private:
  std::optional<Storage> storage_;
  std::optional<DbThread> thread_;
  StatementTrace trace_;  // outlives the database thread: TearDown() ends the thread first
};

// The text of a query operation's error, or "" on success.
template <class T>
std::string error_text(const std::expected<T, Error>& r) {
  return r ? std::string() : r.error().text();
}

}  // namespace storage::test
