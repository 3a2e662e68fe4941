// The shift counters counted from a real database: which stored documents enter which figure,
// and what a shift without documents gives.

#include "backend/not_fiscal/counters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "storage/open.hpp"
#include "storage/queries/counters.hpp"
#include "storage/test_support.hpp"

namespace backend::not_fiscal::counters_test {

using docs_parser::NotFiscalSumReport;
using docs_parser::ffd2::CorrectionSumReport;
using docs_parser::ffd2::FiscalDriveSumReport;
using docs_parser::ffd2::OperationCorrectionSumReport;
using docs_parser::ffd2::OperationSumReport;

// The balance of cash box 1 in the fixture. The counters report it only for a shift that has
// stored documents: shift 9 shows it, while shift 99 shows 0.
constexpr std::int64_t kCash = 123400;

// Receipts and correction receipts of the fixture hold, in the 14 amount columns of `document`
// (amount_cash, _electronic, _prepay, _postpay, _counter, _total, _nds18, _nds20, _nds10,
// _nds_calc_18, _nds_calc_20, _nds_calc_10, _nds_calc_0, amount_without_nds), the values
// base + 1 … base + 14, so that every figure tells which column it summed.
constexpr const char* kFixture = R"sql(
  INSERT INTO cashbox (id, number, cash) VALUES (1, 'A', 123400), (2, 'B', 7);
  INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN1', 1), (2, 1, 'FN0', 0),
                                                                    (3, 2, 'FN2', 1);
  CREATE TEMP TABLE receipts (box, fd, sh, code, op, cor, base);
  INSERT INTO temp.receipts VALUES
    -- Shift 7 of cash box 1, drive 1: receipts of the four operation types, both codes.
    (1, 1, 7,  3, 1, NULL,  1000),
    (1, 1, 7,  4, 1, NULL,  2000),
    (1, 1, 7,  3, 2, NULL,  3000),
    (1, 1, 7,  4, 3, NULL,  4000),
    (1, 1, 7,  3, 4, NULL,  5000),
    -- Correction receipts of operation types 1 and 3, both correction types, both codes.
    (1, 1, 7, 31, 1, 0,     6000),
    (1, 1, 7, 41, 1, 1,     7000),
    (1, 1, 7, 41, 3, 0,     8000),
    (1, 1, 7, 31, 3, 1,     9000),
    -- Correction receipts of operation types 2 and 4: counted nowhere.
    (1, 1, 7, 31, 2, 0,    10000),
    (1, 1, 7, 41, 4, 1,    11000),
    -- Another drive, another cash box, another shift, no shift at all.
    (1, 2, 7,  3, 1, NULL, 20000),
    (2, 3, 7,  3, 1, NULL, 30000),
    (1, 1, 6,  3, 1, NULL, 40000),
    (1, 1, NULL, 3, 1, NULL, 50000),
    -- Shift 9 holds only correction receipts that no counter takes.
    (1, 1, 9, 31, 2, 1,    60000),
    (1, 1, 9, 41, 4, 0,    70000);
  INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,
                        shift_number, operation_type_id, correction_type_id, amount_cash, amount_electronic,
                        amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20,
                        amount_nds10, amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0,
                        amount_without_nds)
    SELECT box, fd, 1, '{}', code, 't', 0, sh, op, cor, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6,
           base + 7, base + 8, base + 9, base + 10, base + 11, base + 12, base + 13, base + 14
    FROM temp.receipts;

  CREATE TEMP TABLE cash_documents (box, fd, sh, code, amount);
  INSERT INTO temp.cash_documents VALUES
    -- Shift 7: two deposits, a withdrawal, an encashment; the other kinds count nowhere.
    (1, 1, 7, -4, 1000), (1, 1, 7, -4, 2500), (1, 1, 7, -5, 700), (1, 1, 7, -6, 1200),
    (1, 1, 7, -1, 99999), (1, 1, 7, -2, 55555), (1, 1, 7, -3, 44444), (1, 1, 7, -7, 0), (1, 1, 7, -8, 0),
    -- Another drive, another cash box, another shift, no shift at all.
    (1, 2, 7, -4, 1), (2, 3, 7, -5, 1), (1, 1, 6, -6, 1), (1, 1, NULL, -4, 1),
    -- Shift 9: a cash correction and the fixations.
    (1, 1, 9, -1, 500), (1, 1, 9, -2, 400), (1, 1, 9, -3, 300), (1, 1, 9, -7, 0), (1, 1, 9, -8, 0);
  INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,
                        shift_number, amount_cash)
    SELECT box, fd, 1, '{}', code, 't', 0, sh, amount FROM temp.cash_documents;

  -- Shift 8: one incoming receipt of 100000 and one incoming return of 30000.
  INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,
                        shift_number, operation_type_id, amount_cash, amount_total)
    VALUES (1, 1, 1, '{}', 3, 't', 0, 8, 1, 100000, 100000), (1, 1, 1, '{}', 3, 't', 0, 8, 2, 30000, 30000);
)sql";

// The receipts of one operation type: `count` rows whose bases add up to `bases`.
OperationSumReport receipts(std::uint32_t count, std::uint64_t bases) {
  // Every one of the `count` rows holds its base + k in column k, so the column's sum is the sum
  // of the bases plus count * k. For example, receipts(2, 3000) gives cashSum 3002, which is 1001
  // + 2001.
  const auto column = [&](std::uint64_t k) { return bases + count * k; };
  // k is the column's place in the fixture's list of amount columns. That is why tax20Sum takes 8
  // and tax20120Sum takes 11, although both are listed last.
  return {.receiptCount = count,
          .cashSum = column(1),
          .ecashSum = column(2),
          .prepaidSum = column(3),
          .creditSum = column(4),
          .provisionSum = column(5),
          .totalSum = column(6),
          .tax18Sum = column(7),
          .tax10Sum = column(9),
          .tax18118Sum = column(10),
          .tax10110Sum = column(12),
          .tax0Sum = column(13),
          .taxFreeSum = column(14),
          .tax20Sum = column(8),
          .tax20120Sum = column(11)};
}

OperationCorrectionSumReport corrections(std::uint32_t self, std::uint32_t order, std::uint64_t bases) {
  // Self and order corrections add into the same amount columns, so the column sums use their
  // total.
  const std::uint32_t count = self + order;
  // For example, corrections(1, 1, 6000 + 7000) gives cashSum 13002, which is 6001 + 7001.
  const auto column = [&](std::uint64_t k) { return bases + count * k; };
  return {.selfCorrectionCount = self,
          .orderCorrectionCount = order,
          .cashSum = column(1),
          .ecashSum = column(2),
          .prepaidSum = column(3),
          .creditSum = column(4),
          .provisionSum = column(5),
          .totalSum = column(6),
          .tax18CorrectionSum = column(7),
          .tax10CorrectionSum = column(9),
          .tax18118CorrectionSum = column(10),
          .tax10110CorrectionSum = column(12),
          .tax0CorrectionSum = column(13),
          .taxFreeCorrectionSum = column(14),
          .tax20CorrectionSum = column(8),
          .tax20120CorrectionSum = column(11)};
}

// Every figure present and 0, "cash" as given.
ShiftCounters zeros(std::int64_t cash) {
  // Built from receipts(0, 0) and corrections(0, 0, 0), so every optional sub-record is present
  // and holds zeros, just as from_row always fills them.
  return {.fiscal = {.receiptCount = 0,
                     .sellOper = receipts(0, 0),
                     .sellReturnOper = receipts(0, 0),
                     .buyOper = receipts(0, 0),
                     .buyReturnOper = receipts(0, 0),
                     .receiptCorrection = CorrectionSumReport{.receiptCorrectionCount = 0,
                                                              .sellCorrection = corrections(0, 0, 0),
                                                              .buyCorrection = corrections(0, 0, 0)}},
          .not_fiscal = {.depositCount = 0,
                         .depositAmount = 0,
                         .withdrawalCount = 0,
                         .withdrawalAmount = 0,
                         .encashmentCount = 0,
                         .encashmentAmount = 0,
                         .proceeds = 0,
                         .cash = cash}};
}

// The records as JSON, for readable differences.
std::string text(const ShiftCounters& counters) {
  // Compared before the == check so that a mismatch is shown as two readable lines of JSON.
  std::string out;
  counters.fiscal.serialize(out);
  out += '\n';
  counters.not_fiscal.serialize(out);
  return out;
}

class ShiftCountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test opens a fresh database in its own temporary directory. The ASSERTs end SetUp, and
    // with it the test, when opening or filling the database fails.
    auto opened = storage::open(dir.path());
    ASSERT_TRUE(opened.has_value());
    // Held in an optional because a Connection only comes out of storage::open.
    conn.emplace(std::move(*opened));
    auto filled = conn->execute_batch(kFixture);
    ASSERT_TRUE(filled.has_value()) << filled.error().text();
  }

  ShiftCounters load(std::uint32_t shift, std::int64_t cashbox = 1, std::int64_t drive = 1) {
    auto counters = load_shift_counters(*conn, cashbox, drive, shift);
    // A failure is recorded but not fatal. The caller then gets an empty ShiftCounters and its own
    // comparisons fail as well.
    EXPECT_TRUE(counters.has_value()) << counters.error().text();
    return counters ? *counters : ShiftCounters{};
  }

  // Declared before conn, so conn is destroyed first and the database is closed before the
  // directory goes.
  storage::test::TempDir dir;
  std::optional<storage::Connection> conn;
};

TEST_F(ShiftCountersTest, EveryFigureOfAShiftComesFromItsOwnDocuments) {
  ShiftCounters expected = zeros(kCash);
  // Codes 3 and 4 both count as receipts, giving 5 in all, with two of them of type 1. Corrections
  // of types 2 and 4 are left out, so 4 of the 6 correction rows count. Rows of another drive,
  // cash box or shift, or with no shift, add nothing.
  expected.fiscal = FiscalDriveSumReport{
      .receiptCount = 5,
      .sellOper = receipts(2, 1000 + 2000),
      .sellReturnOper = receipts(1, 3000),
      .buyOper = receipts(1, 4000),
      .buyReturnOper = receipts(1, 5000),
      .receiptCorrection = CorrectionSumReport{.receiptCorrectionCount = 4,
                                               .sellCorrection = corrections(1, 1, 6000 + 7000),
                                               .buyCorrection = corrections(1, 1, 8000 + 9000)},
  };
  // The two deposits give 1000 + 2500 = 3500. The rows of codes -1, -2, -3, -7 and -8 enter no
  // count and no amount.
  expected.not_fiscal = NotFiscalSumReport{.depositCount = 2,
                                           .depositAmount = 3500,
                                           .withdrawalCount = 1,
                                           .withdrawalAmount = 700,
                                           .encashmentCount = 1,
                                           .encashmentAmount = 1200,
                                           // Totals (base + 6): incoming and outgo return added,
                                           // incoming return and outgo subtracted.
                                           .proceeds = 1006 + 2006 - 3006 - 4006 + 5006,
                                           .cash = kCash};
  const auto counters = load(7);
  EXPECT_EQ(text(counters), text(expected));
  EXPECT_EQ(counters, expected);
}

TEST_F(ShiftCountersTest, ProceedsAreSalesLessReturns) {
  // Shift 8 holds one sale of 100000 and one sale return of 30000, so proceeds are 100000 − 30000
  // = 70000.
  const auto counters = load(8);
  ASSERT_TRUE(counters.fiscal.sellOper && counters.fiscal.sellReturnOper);
  EXPECT_EQ(counters.fiscal.receiptCount, 2u);
  EXPECT_EQ(counters.fiscal.sellOper->totalSum, 100000u);
  EXPECT_EQ(counters.fiscal.sellReturnOper->totalSum, 30000u);
  EXPECT_EQ(counters.not_fiscal.proceeds, 70000);
}

TEST_F(ShiftCountersTest, CorrectionsOfReturnsAndOtherCashKindsCountNowhere) {
  // Shift 9 holds correction receipts of operation types 2 and 4, a cash correction, both
  // fixations and both reports: only the balance shows.
  const auto counters = load(9);
  // Only cash comes through, and it is the box's balance.
  EXPECT_EQ(text(counters), text(zeros(kCash)));
  EXPECT_EQ(counters, zeros(kCash));
}

TEST_F(ShiftCountersTest, AShiftWithoutDocumentsIsAllZerosCashIncluded) {
  // The cash box holds cash, but the shift has no stored document.
  const auto counters = load(99);
  // The balance is 0 here, although cash box 1 holds 123400.
  EXPECT_EQ(text(counters), text(zeros(0)));
  EXPECT_EQ(counters, zeros(0));
  // The same for a shift number of another cash box's drive.
  EXPECT_EQ(load(7, 1, 3), zeros(0));
}

TEST_F(ShiftCountersTest, AnotherCashBoxCountsItsOwnShift) {
  // Cash box 2, drive 3: one receipt with base 30000 and one withdrawal row. Its balance of 7
  // shows in cash.
  const auto counters = load(7, 2, 3);
  ASSERT_TRUE(counters.fiscal.sellOper);
  EXPECT_EQ(counters.fiscal.receiptCount, 1u);
  EXPECT_EQ(*counters.fiscal.sellOper, receipts(1, 30000));
  EXPECT_EQ(counters.not_fiscal.withdrawalCount, 1u);
  EXPECT_EQ(counters.not_fiscal.cash, 7);
}

TEST_F(ShiftCountersTest, SeesTheOpenTransactionOfItsConnection) {
  // BEGIN DEFERRED leaves the transaction open on conn, and load uses that same connection, so the
  // uncommitted encashment of 800 is counted.
  const auto begun = conn->execute_batch(
      "BEGIN DEFERRED; INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, "
      "date_timestamp, shift_number, amount_cash) VALUES (1, 1, 1, '{}', -6, 't', 0, 12, 800);");
  ASSERT_TRUE(begun.has_value()) << begun.error().text();
  const auto inside = load(12);
  EXPECT_EQ(inside.not_fiscal.encashmentCount, 1u);
  EXPECT_EQ(inside.not_fiscal.encashmentAmount, 800);
  // After the rollback shift 12 has no documents, so it is all zeros, with 0 for cash as well.
  ASSERT_TRUE(conn->execute_batch("ROLLBACK;").has_value());
  EXPECT_EQ(load(12), zeros(0));
}

TEST_F(ShiftCountersTest, AQueryFailureIsReturnedUnchanged) {
  // A text among the amounts makes the sum a real number, which no counter accepts.
  const auto broken =
      conn->execute_batch("UPDATE document SET amount_cash = 'lots' WHERE shift_number = 7 AND code_id = -4;");
  ASSERT_TRUE(broken.has_value()) << broken.error().text();
  const auto failed = load_shift_counters(*conn, 1, 1, 7);
  ASSERT_FALSE(failed.has_value());
  // The same query called directly fails with the same text. So the error passes through
  // load_shift_counters unchanged, and from_row is never reached.
  const auto direct = storage::counters::queries::shift_counters(*conn, 1, 1, 7);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(failed.error().text(), direct.error().text());
  EXPECT_EQ(failed.error().text(), "Invalid column type Real at index: 101, name: deposit_amount");
}

}  // namespace backend::not_fiscal::counters_test
