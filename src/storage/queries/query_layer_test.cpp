// What every query shares: the reply shapes, the failure kinds, and callers that stop waiting.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <future>

#include "storage/queries/cashbox.hpp"
#include "storage/queries/coworker.hpp"
#include "storage/queries/fiscal_drive.hpp"
#include "storage/queries/good.hpp"
#include "storage/queries/query_test_support.hpp"
#include "storage/queries/setting.hpp"

namespace storage {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::error_text;

class QueryLayer : public test::QueryTest {
 protected:
  // Holds the database thread inside a job until released.
  void hold_thread() {
    held_ = db().submit([this](Connection&) -> DbResult<void> {
      entered_.set_value();
      release_.get_future().wait();
      return {};
    });
    entered_.get_future().wait();
  }
  void release_thread() {
    release_.set_value();
    ASSERT_TRUE(held_->get().has_value());
  }

 private:
  std::promise<void> entered_, release_;
  std::optional<Pending<void>> held_;
};

TEST_F(QueryLayer, ShapesOfAnEmptyAnswer) {
  // A list over an empty table is an empty list; a missing row is absent for an optional-row
  // query and "Query returned no rows" for a one-row query.
  auto list = wait(coworker::queries::list_by_cashbox(db(), 1));
  ASSERT_TRUE(list.has_value()) << error_text(list);
  EXPECT_TRUE(list->empty());
  auto optional = wait(good::queries::get_good(db(), 1, 1));
  ASSERT_TRUE(optional.has_value()) << error_text(optional);
  EXPECT_FALSE(optional->has_value());
  auto one = wait(cashbox::queries::get_cashbox(db(), 1));
  ASSERT_FALSE(one.has_value());
  ASSERT_TRUE(one.error().is<Error::SqlError>());
  EXPECT_TRUE(one.error().is_no_rows());
  EXPECT_EQ(one.error().db_error()->kind(), DbError::Kind::NoRows);
}

TEST_F(QueryLayer, SqliteFailuresKeepSqlitesMessageAndCode) {
  exec("INSERT INTO cashbox (id, number) VALUES (1, 'A');");
  auto clash = wait(cashbox::queries::save_cashbox(db(), cashbox::Cashbox{.number = "A"}));
  ASSERT_FALSE(clash.has_value());
  const DbError* e = clash.error().db_error();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind(), DbError::Kind::Sqlite);
  EXPECT_EQ(e->sqlite_code(), 2067);  // SQLITE_CONSTRAINT_UNIQUE
  EXPECT_EQ(e->text(), "UNIQUE constraint failed: cashbox.number");
  // The connection stays usable for the next job.
  EXPECT_TRUE(wait(cashbox::queries::find_cashbox_by_number(db(), "A")).value().has_value());
}

TEST_F(QueryLayer, AQueryAbandonedBeforeItsJobStartsWritesNothing) {
  exec("INSERT INTO cashbox (id, number) VALUES (1, 'A');");
  hold_thread();
  {
    // The caller's coroutine gives up after a moment; its job is still queued behind the held one.
    asio::io_context ctx;
    auto gave_up = asio::co_spawn(
        ctx,
        [](Storage storage) -> asio::awaitable<bool> {
          using namespace asio::experimental::awaitable_operators;
          asio::steady_timer timer(co_await asio::this_coro::executor, 50ms);
          auto which = co_await (timer.async_wait(asio::use_awaitable) || setting::set(storage, 1, "storage_k", "v"));
          co_return which.index() == 0;
        }(db()),
        asio::use_future);
    ctx.run();
    EXPECT_TRUE(gave_up.get());
  }
  release_thread();
  // The queue is drained once the next job answers.
  EXPECT_EQ(scalar("SELECT count(*) FROM setting"), 0);
}

}  // namespace
}  // namespace storage
