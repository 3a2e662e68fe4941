/*
 * Support for the query tests. SetUp opens the database in the test directory, starts the executor
 * and keeps both the Storage handle and its thread. exec, rows and scalar run SQL synchronously on
 * that thread through run_blocking. start_trace, traced and stop_trace collect statement texts
 * through SQLite's trace hook into a mutex-guarded list. break_statements installs a progress
 * handler that interrupts every statement.
 */
#include "storage/queries/query_test_support.hpp"

#include <sqlite3.h>

#include "storage/open.hpp"

namespace storage::test {

void QueryTest::SetUp() {
  auto conn = storage::open(dir.path());
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  auto started = executor::start(std::move(*conn));
  ASSERT_TRUE(started.has_value()) << started.error().text();
  storage_.emplace(std::move(started->storage));
  thread_.emplace(std::move(started->thread));
}

void QueryTest::TearDown() {
  // The trace hook points at trace_, so it is removed while the storage can still run a job.
  if (storage_) stop_trace();
  thread_.reset();
  storage_.reset();
}

void QueryTest::exec(const std::string& sql) {
  auto r = storage_->run_blocking([&sql](Connection& c) { return c.execute_batch(sql); });
  ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().text();
}

std::vector<std::string> QueryTest::rows(const std::string& sql) {
  auto r = storage_->run_blocking(
      [&sql](Connection& c) -> DbResult<std::vector<std::string>> { return test::rows(c, sql); });
  // A failed read fails the test and yields an empty list, so the caller's comparison still runs.
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::vector<std::string>{};
}

std::int64_t QueryTest::scalar(const std::string& sql) {
  auto r = storage_->run_blocking([&sql](Connection& c) -> DbResult<std::int64_t> { return test::scalar(c, sql); });
  EXPECT_TRUE(r.has_value());
  // A failed read fails the test and yields -1.
  return r ? *r : -1;
}

namespace {

int record_statement(unsigned type, void* context, void* statement, void*) {
  // Only statement-start events are recorded; any other trace event is ignored.
  if (type != SQLITE_TRACE_STMT) return 0;
  auto* trace = static_cast<StatementTrace*>(context);
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  // The callback runs on the database thread while traced() copies the list on the test thread, so
  // both take the mutex.
  std::lock_guard lock(trace->mutex);
  trace->texts.emplace_back(sql ? sql : "");
  return 0;
}

// A non-zero return from SQLite's progress handler interrupts the running statement.
int interrupt_everything(void*) { return 1; }

}  // namespace

void QueryTest::start_trace() {
  {
    std::lock_guard lock(trace_.mutex);
    trace_.texts.clear();
  }
  auto r = storage_->run_blocking([trace = &trace_](Connection& c) -> DbResult<void> {
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, record_statement, trace);
    return {};
  });
  ASSERT_TRUE(r.has_value());
}

std::vector<std::string> QueryTest::traced() {
  std::lock_guard lock(trace_.mutex);
  return trace_.texts;
}

void QueryTest::stop_trace() {
  (void)storage_->run_blocking([](Connection& c) -> DbResult<void> {
    sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
    return {};
  });
}

void QueryTest::break_statements(bool broken) {
  auto r = storage_->run_blocking([broken](Connection& c) -> DbResult<void> {
    // With a period of 1 the handler is called after each virtual-machine instruction, so every
    // statement is interrupted almost at once. Passing false removes the handler.
    if (broken)
      sqlite3_progress_handler(c.handle(), 1, interrupt_everything, nullptr);
    else
      sqlite3_progress_handler(c.handle(), 0, nullptr, nullptr);
    return {};
  });
  ASSERT_TRUE(r.has_value());
}

}  // namespace storage::test
