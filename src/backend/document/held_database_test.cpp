// A database another connection holds (an open read transaction, as a backup tool or an sqlite3
// shell keeps one): a brief hold is waited for and a receipt is stored as if nothing held it; a
// hold longer than the wait fails the store, and the missing documents' pass, running on the
// service's runtime, stores the document by itself once the holder lets go, with no request.
// The register is the in-process emulator, the database a real storage.sqlite.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <thread>

#include "backend/document/missing.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "storage/connection.hpp"
#include "util/log_capture.hpp"

namespace backend::document::held_database_testing {

using namespace backend::fiscal::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A read transaction on the database file from a connection of its own, for `hold`.
class Holder {
 public:
  Holder(const std::filesystem::path& file, Clock::duration hold) {
    auto opened = storage::Connection::open(file);
    EXPECT_TRUE(opened);
    if (!opened) return;
    conn_.emplace(std::move(*opened));
    EXPECT_TRUE(conn_->execute_batch("BEGIN; SELECT count(*) FROM document;"));
    thread_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      released_at_ = Clock::now();
      (void)conn_->execute_batch("COMMIT");
    });
  }
  ~Holder() {
    if (thread_.joinable()) thread_.join();
  }
  Clock::time_point released_at() {
    if (thread_.joinable()) thread_.join();
    return released_at_;
  }

 private:
  std::optional<storage::Connection> conn_;
  std::thread thread_;
  Clock::time_point released_at_{};
};

TEST(HeldDatabase, ABriefHoldIsWaitedFor) {
  static_assert(storage::kBusyTimeout >= 2s, "a hold of a second is waited for");
  FiscalBackend tb{register_state(4, true)};
  util::log::LogCapture log(util::log::Level::info);
  Holder holder(tb.data.path() / "storage.sqlite", 1s);
  const auto reply = tb.write4(body_of(d4::Document(receipt4()), R"("items":[null],"rrn":"R-1")"));
  EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  EXPECT_EQ(tb.rows("SELECT d.fiscal_document_number, d.reference_number, (SELECT count(*) FROM document_item i"
                    " WHERE i.document_id = d.id) FROM document d"),
            std::vector<std::string>{"11|R-1|1"});
  EXPECT_EQ(tb.cash(), 150);
  EXPECT_TRUE(log.lines("error").empty()) << log.text();
  EXPECT_TRUE(log.lines("warning").empty()) << log.text();
}

TEST(HeldDatabase, APassThatCouldNotStoreRunsAgainByItselfAfterTheHolderLetsGo) {
  FiscalBackend tb{register_state(4, true)};
  ASSERT_TRUE(tb.write4(body_of(d4::Document(receipt4()))).starts_with(R"({"status":"ok")"));
  // Registered by the drive, not stored: the state a kill between the finish and the store leaves.
  auto registered = TestBackend::run(tb.backend.kkt.ffd4_make_receipt(receipt4(1, 500), false));
  ASSERT_TRUE(registered && registered->document);
  ASSERT_EQ(tb.documents(), 1);

  boost::asio::io_context runtime;
  auto work = boost::asio::make_work_guard(runtime);
  std::thread worker([&runtime] { runtime.run(); });
  tb.backend.executor = runtime.get_executor();
  util::log::LogCapture log(util::log::Level::info);
  Holder holder(tb.data.path() / "storage.sqlite", storage::kBusyTimeout + 1500ms);
  boost::asio::co_spawn(runtime, recover_missing_documents(tb.backend, true), boost::asio::detached);

  const auto until = Clock::now() + storage::kBusyTimeout * 4;
  while (tb.documents() < 2 && Clock::now() < until) std::this_thread::sleep_for(100ms);
  const auto stored_at = Clock::now();
  EXPECT_EQ(tb.documents(), 2) << log.text();
  // The pass lowers the flag after its last store commits: wait for the end of the pass too.
  while (tb.backend.missing_documents->raised() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_GE(stored_at, holder.released_at());
  EXPECT_EQ(log.lines("info [backend::document] the missing documents' pass runs again in 1 s").size(), 1u)
      << log.text();
  EXPECT_FALSE(tb.backend.missing_documents->raised());
  work.reset();
  runtime.stop();
  worker.join();
}

}  // namespace backend::document::held_database_testing
