// The drawer balance after receipts and correction receipts of both versions: the sign of the
// operation, the receipts that move no cash, and the changes that cannot be booked.

#include "backend/fiscal/drawer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::fiscal::drawer_testing {

using namespace backend::fiscal::testing;
using util::log::LogCapture;

// The largest sum cash_change accepts; kI64Max + 1 is the first one it refuses.
constexpr std::uint64_t kI64Max = std::numeric_limits<std::int64_t>::max();
// A trigger that aborts every update of the cashbox table with "drawer locked", so any case that
// reaches add_cash fails visibly and leaves the balance as it was.
constexpr char kFailingUpdate[] =
    "CREATE TRIGGER no_cash BEFORE UPDATE ON cashbox BEGIN SELECT RAISE(FAIL, 'drawer locked'); END;";

TEST(DrawerChange, TheOperationTypeSignsTheCashSum) {
  struct Case {
    std::optional<std::uint32_t> type;
    std::optional<std::uint64_t> sum;
    std::optional<std::int64_t> change;  // absent: no change
  };
  // Each row is type, sum and expected change. The last two rows check the range edge, where both
  // signs of the int64 maximum come out exact.
  const Case cases[] = {
      {1, 150, 150},
      {4, 150, 150},
      {2, 150, -150},
      {3, 150, -150},
      {std::nullopt, 150, std::nullopt},
      {0, 150, std::nullopt},
      {5, 150, std::nullopt},
      {7, 150, std::nullopt},
      {1, 0, std::nullopt},
      {3, std::nullopt, std::nullopt},
      {1, kI64Max, static_cast<std::int64_t>(kI64Max)},
      {3, kI64Max, -static_cast<std::int64_t>(kI64Max)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.type) + " " + ::testing::PrintToString(c.sum));
    auto change = cash_change(c.type, c.sum);
    // Every row here must succeed: an absent change is a value, not an error.
    ASSERT_TRUE(change) << change.error();
    EXPECT_EQ(*change, c.change);
  }
}

TEST(DrawerChange, ASumBeyondTheSignedRangeCannotBeAChange) {
  for (const std::uint32_t type : {1u, 2u}) {
    // One adding and one subtracting type are tried, which shows the refusal comes before the sign
    // is applied.
    for (const std::uint64_t sum : {kI64Max + 1, std::numeric_limits<std::uint64_t>::max()}) {
      auto change = cash_change(type, sum);
      ASSERT_FALSE(change);
      EXPECT_EQ(change.error(), "cash sum " + std::to_string(sum) + " is out of range");
    }
  }
}

// A receipt that moves no cash runs no database job: the failing update would show otherwise.
// (The register refuses a receipt without an operation type or with one outside 1 to 4, so those
// reach the drawer only from other callers of the booking.)
TEST(DrawerBooking, NoChangeRunsNoJobAndARefusedSumBooksNothing) {
  // The balance is set before the trigger exists, since the trigger would refuse this update as
  // well.
  FiscalBackend tb(register_state(2, true));
  tb.exec("UPDATE cashbox SET cash = 700;");
  tb.exec(kFailingUpdate);
  struct Case {
    std::optional<std::uint32_t> type;
    std::optional<std::uint64_t> sum;
    std::optional<std::string> error;
  };
  // The rows with no expected error show that no job ran, or the trigger would have failed it. The
  // 150 Приход row shows a job does run when there is a change, and the last row is refused before
  // any job.
  const Case cases[] = {
      {1, 0, std::nullopt},
      {1, std::nullopt, std::nullopt},
      {std::nullopt, 150, std::nullopt},
      {7, 150, std::nullopt},
      {1, 150, "drawer locked"},
      {2, kI64Max + 1, "cash sum 9223372036854775808 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.type) + " " + ::testing::PrintToString(c.sum));
    auto booked = TestBackend::run(book_receipt_cash(tb.backend, 1, c.type, c.sum));
    // Compares the error text, or none on success, with the row's expectation.
    EXPECT_EQ(booked ? std::nullopt : std::optional(booked.error().text()), c.error);
    // The balance stays 700 after every row: the no-change rows run nothing and the others are
    // refused whole.
    EXPECT_EQ(tb.cash(), 700);
  }
}

TEST(DrawerReceipts, EachKindOfBothVersionsMovesTheDrawerBySign) {
  struct Case {
    std::string name;
    std::uint8_t ffd;
    std::function<std::string()> body;
    std::int64_t change;
  };
  // Each case writes a whole document through the register and expects the drawer to move by the
  // signed sum. The two receipts built with a third argument of 0 expect no change at all.
  const std::vector<Case> cases = {
      {"FFD 1.05 receipt, Приход", 2, [] { return body_of(d2::Document(receipt2(1, 10000))); }, 10000},
      {"FFD 1.05 receipt, Расход", 2, [] { return body_of(d2::Document(receipt2(3, 10000))); }, -10000},
      {"FFD 1.05 correction, Возврат прихода", 2, [] { return body_of(d2::Document(correction2(2, 500))); }, -500},
      {"FFD 1.05 correction, Возврат расхода", 2, [] { return body_of(d2::Document(correction2(4, 500))); }, 500},
      {"FFD 1.2 receipt, Возврат прихода", 4, [] { return body_of(d4::Document(receipt4(2, 15000))); }, -15000},
      {"FFD 1.2 receipt, Возврат расхода", 4, [] { return body_of(d4::Document(receipt4(4, 15000))); }, 15000},
      {"FFD 1.2 correction, Приход", 4, [] { return body_of(d4::Document(correction4(1, 300))); }, 300},
      {"FFD 1.2 correction, Расход", 4, [] { return body_of(d4::Document(correction4(3, 300))); }, -300},
      {"FFD 1.05 receipt paid electronically", 2, [] { return body_of(d2::Document(receipt2(1, 150, 0))); }, 0},
      {"FFD 1.2 receipt paid electronically", 4, [] { return body_of(d4::Document(receipt4(1, 150, 0))); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend for each case, so balances and documents do not carry over between cases.
    FiscalBackend tb(register_state(c.ffd, true));
    tb.exec("UPDATE cashbox SET cash = 50000;");
    const auto reply = c.ffd == 2 ? tb.write2(c.body()) : tb.write4(c.body());
    // The reply is the ordinary success whatever the drawer did.
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_EQ(tb.cash(), 50000 + c.change);
  }
}

// The receipt is registered and stored whatever happens to the drawer; the failure is on record.
TEST(DrawerReceipts, AFailedOrOverflowingUpdateIsLoggedAndTheBalanceKept) {
  struct Case {
    std::string name;
    std::uint8_t ffd;
    std::string setup;
    std::string reason;
  };
  // 9223372036854775707 is 100 below the int64 maximum, so adding the receipt's 150 would pass it.
  // The expected reason is then "cash balance out of range".
  const std::vector<Case> cases = {
      {"FFD 1.05, a failing update", 2, kFailingUpdate, "drawer locked"},
      {"FFD 1.2, a failing update", 4, kFailingUpdate, "drawer locked"},
      {"FFD 1.05, beyond the largest balance", 2, "UPDATE cashbox SET cash = 9223372036854775707;",
       "cash balance out of range"},
      {"FFD 1.2, beyond the largest balance", 4, "UPDATE cashbox SET cash = 9223372036854775707;",
       "cash balance out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalBackend tb(register_state(c.ffd, true));
    tb.exec(c.setup);
    // Read after the setup and before the write, so the one comparison holds for both setups.
    const auto before = tb.cash();
    LogCapture log(util::log::Level::info);
    const auto reply = c.ffd == 2 ? tb.write2(body_of(d2::Document(receipt2(1, 150))))
                                  : tb.write4(body_of(d4::Document(receipt4(1, 150))));
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    // The document is stored once even though its drawer update failed.
    EXPECT_EQ(tb.documents(), 1);
    EXPECT_EQ(tb.cash(), before);
    // Exactly one error line, carrying the reason and fiscal document 11, the number these writes
    // get back.
    EXPECT_EQ(log.lines("error"), std::vector<std::string>{"error [backend::fiscal] cannot correct cash: " + c.reason +
                                                            " (fiscal document 11)"});
  }
}

}  // namespace backend::fiscal::drawer_testing
