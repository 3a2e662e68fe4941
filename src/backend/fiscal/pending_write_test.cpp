// The pending record of a receipt and what the missing documents' pass makes of it, at every point a
// kill can leave a receipt: before the drive's finish, between the finish and the store job, after
// a store job that failed with the drawer booked alone, after the store job. The states a kill
// leaves are made by triggers that refuse the store job's statements (the job's effects are then
// exactly a kill's: nothing of it), and by records of writes the drive never finished. Then the
// service object is made anew on the same database file and the register, and its pass runs.
// The register is the in-process emulator, the database a real storage.sqlite.

#include "backend/fiscal/pending_write.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/document/missing.hpp"
#include "backend/document/pending.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::fiscal::pending_write_testing {

using namespace backend::fiscal::testing;
using Lines = std::vector<std::string>;

// A receipt with a goods reference and a reference number, 150 kopecks in cash.
const std::string kBody = body_of(d4::Document(receipt4()), R"("items":[7],"rrn":"R-77")");

// Refuses the store job's document insert; with `drawer` the drawer's change as well (a full disk
// refuses both), so that a booking alone fails too.
void refuse_store(FiscalBackend& tb, bool drawer) {
  tb.exec("CREATE TRIGGER refuse_document BEFORE INSERT ON document BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  if (drawer) {
    tb.exec("CREATE TRIGGER refuse_cash BEFORE UPDATE OF cash ON cashbox BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  }
}
void allow_store(FiscalBackend& tb) {
  tb.exec("DROP TRIGGER IF EXISTS refuse_document; DROP TRIGGER IF EXISTS refuse_cash;");
}

// A record of a write whose start the drive never saw finished (written as open_pending writes it).
void leave_record(FiscalBackend& tb, std::int32_t code, std::uint32_t last) {
  document::PendingWrite record{.cashbox_id = 1,
                                .fiscal_drive_id = 1,
                                .last_document_number = last,
                                .code_id = code,
                                .cash_change = 150,
                                .goods = document::GoodsReferences{7},
                                .reference_number = "R-77",
                                .coworker_id = 1};
  auto written = tb.backend.storage.run_blocking(
      [&record](storage::Connection& c) { return document::insert_pending(c, record); });
  ASSERT_TRUE(written) << written.error().text();
}

TEST(PendingWrite, EveryKillPointEndsWithTheReceiptStoredOnceWithItsItemsAndCashBookedOnce) {
  enum class Point { finished_not_stored, stored_failed_cash_alone, stored, never_finished, other_kind_took_it };
  const struct {
    const char* name;
    Point point;
    Lines receipts;      // number, items, reference number, coworker of the stored receipts
    std::int64_t cash;   // the drawer after the pass
  } cases[] = {
      {"registered and stored", Point::stored, {"11|1|R-77|1"}, 150},
      {"registered, killed before the store job: the pass completes it", Point::finished_not_stored,
       {"11|1|R-77|1"}, 150},
      {"registered, the store failed, the drawer booked alone: the pass books nothing", Point::stored_failed_cash_alone,
       {"11|1|R-77|1"}, 150},
      {"never registered: the record goes, nothing booked", Point::never_finished, {}, 0},
      {"another kind took the number: the record goes, nothing booked", Point::other_kind_took_it, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The other kind is a shift opening: its write keeps no record (that would outdate the one left).
    FiscalBackend tb{register_state(4, c.point != Point::other_kind_took_it)};
    tb.exec("INSERT INTO coworker (id, role_id, login, def, active) VALUES (2, 3, 'second', 0, 1)");
    ASSERT_EQ(tb.last_document(), kLastDocument);  // the receipt is 11
    switch (c.point) {
      case Point::stored:
      case Point::finished_not_stored:
      case Point::stored_failed_cash_alone: {
        if (c.point != Point::stored) refuse_store(tb, c.point == Point::finished_not_stored);
        const auto reply = tb.write4(kBody);
        EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
        allow_store(tb);
        break;
      }
      case Point::never_finished:
        leave_record(tb, kReceiptCode, tb.last_document());
        break;
      case Point::other_kind_took_it: {
        leave_record(tb, kReceiptCode, tb.last_document());
        const auto reply = tb.write4(body_of(d4::Document(shift_report<d4::OpenShift>())));
        ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
        tb.exec("DELETE FROM document");
        break;
      }
    }
    // The restart: a new service object on the same file and register, someone else signed in.
    Backend restarted(kind_templates(), tb.kkt.config, tb.kkt.device, tb.backend.storage);
    restarted.steps = std::make_shared<const StepRows>();
    restarted.session->connect({1, 1});
    restarted.session->set_coworker(2);
    auto pass = TestBackend::run(document::store_missing_documents(restarted));
    ASSERT_TRUE(pass) << pass.error();
    EXPECT_TRUE(pass->complete);

    EXPECT_EQ(tb.rows("SELECT d.fiscal_document_number, (SELECT count(*) FROM document_item i WHERE i.document_id = d.id),"
                      " d.reference_number, d.coworker_id FROM document d WHERE d.code_id = 3"),
              c.receipts);
    EXPECT_EQ(tb.cash(), c.cash);
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM pending_write"), 0);
    // A second pass finds nothing left to do.
    auto again = TestBackend::run(document::store_missing_documents(restarted));
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->stored.empty());
    EXPECT_EQ(tb.cash(), c.cash);
  }
}

// A refusal (nothing reached the drive) takes its record with it; the next receipt's record
// outdates any a kill left before an unfinished start.
TEST(PendingWrite, ARefusedWriteLeavesNoRecord) {
  FiscalBackend tb{register_state(4, /*shift_open=*/false)};
  const auto refused = tb.write4(kBody);
  EXPECT_TRUE(refused.starts_with(R"({"status":"error")")) << refused;
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM pending_write"), 0);
  EXPECT_EQ(tb.cash(), 0);
}

// Without a fault the record lives only inside the write: none is left, the receipt has its rows.
TEST(PendingWrite, AWriteWithoutFaultsLeavesNoRecordAndBooksOnce) {
  FiscalBackend tb{register_state(2, true)};
  util::log::LogCapture log(util::log::Level::info);
  for (int i = 0; i < 3; ++i) {
    const auto reply = tb.write2(body_of(d2::Document(receipt2()), R"("items":[null],"rrn":"R-1")"));
    EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  }
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM pending_write"), 0);
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document_item"), 3);
  EXPECT_EQ(tb.cash(), 450);
  EXPECT_TRUE(log.lines("warning").empty()) << log.text();
  EXPECT_TRUE(log.lines("error").empty()) << log.text();
}

}  // namespace backend::fiscal::pending_write_testing
