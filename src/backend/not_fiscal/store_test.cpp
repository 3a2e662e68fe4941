// Storing non-fiscal documents in a real database: the row column by column, the date-time stamp,
// the order of the checks and the drive made current, and the cash documents' one job: the
// balance and the row change together or not at all (a refused drive number, a failing insert,
// a balance leaving the 64-bit range, two withdrawals racing for the same cash).

#include "backend/not_fiscal/store.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "backend/document/save.hpp"
#include "backend/not_fiscal/cash_test_support.hpp"
#include "backend/not_fiscal/operations.hpp"

namespace backend::not_fiscal::store_test {

using namespace cash_testing;

// The balance edges of the signed 64-bit range, used to push an Add or a Take just past them.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// The number register_state's drive already has, so saving with it leaves drive row 1 current and
// adds no drive row.
const std::string kDrive = "9999078900012345";

// An X report (no cash) with the given header fields.
NotFiscalDocument x_report(std::optional<std::string> drive, std::optional<std::int32_t> code,
                           std::optional<std::string> date_time) {
  // Header fields left empty make prepare_row refuse at the matching check, so each case of
  // TheChecksInTheirOrder chooses its refusal by which optionals it leaves null.
  XReport x;
  x.header.fiscal_drive_number = std::move(drive);
  x.header.code = code;
  x.header.date_time = std::move(date_time);
  return NotFiscalDocument{x};
}

// Runs save_document to its result; it stores with the default BalanceChange, so the balance never
// moves here.
Result<void> save(CashBackend& tb, const NotFiscalDocument& document) {
  return TestBackend::run(save_document(tb.backend, document));
}

// Starting from 50, a deposit of 1500 must leave 1550 and one row whose only sum is amount_cash;
// the other sums are 0 and the format, number, operation, correction and reference columns are
// NULL.
TEST(NotFiscalStore, ADepositRowColumnByColumn) {
  CashBackend tb(register_state(), 50);
  auto stored = TestBackend::run(deposit_cash(tb.backend, 1500, "Размен", std::nullopt, false));
  ASSERT_TRUE(stored) << stored.error();
  const auto& header = stored->document.header;
  ASSERT_TRUE(header.date_time);
  const auto stamp = std::to_string(backend::document::date_timestamp(*header.date_time));
  // A well-formed date-time gives a non-zero stamp; zero would mean the text was not read as a
  // time (see TheStampIsTheTextReadAsUtcAndZeroForAnyOtherText).
  EXPECT_NE(stamp, "0");
  EXPECT_EQ(tb.rows("SELECT cashbox_id, fiscal_drive_id, coworker_id, ffd, sent, fiscal_document_number, code_id, "
                    "date_time, date_timestamp, shift_number, operation_type_id, correction_type_id, amount_cash, "
                    "amount_electronic, amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, "
                    "amount_nds20, amount_nds10, amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, "
                    "amount_nds_calc_0, amount_without_nds, reference_number FROM document"),
            std::vector<std::string>{"1|1|2|NULL|NULL|NULL|-4|" + *header.date_time + "|" + stamp +
                                     "|3|NULL|NULL|1500|0|0|0|0|0|0|0|0|0|0|0|0|0|NULL"});
  // The data column holds exactly the canonical JSON of the stored document.
  EXPECT_EQ(tb.stored(), std::vector<std::string>{NotFiscalDocument{DepositCash(stored->document)}.to_json()});
  EXPECT_EQ(tb.cash(), 1550);
}

TEST(NotFiscalStore, ReportsAndAFixationWithoutAmountStoreAmountZeroAndNoShiftAsNull) {
  CashBackend tb;
  OpenShiftFixationCash fixation;
  // The aggregate sets code -2, version 1, the date-time and kDrive, leaving the amount empty; the
  // expected JSON shows that empty amount as null and the row's amount_cash as 0.
  fixation.header = {-2, 1, "2024-03-05T12:00:00", kDrive};
  ASSERT_TRUE(save(tb, NotFiscalDocument{fixation}));
  ASSERT_TRUE(save(tb, x_report(kDrive, -7, "2024-03-05T12:00:01")));
  // Neither header sets a shift number, so shift_number is NULL for both rows.
  EXPECT_EQ(tb.rows("SELECT code_id, amount_cash, shift_number, data FROM document ORDER BY id"),
            (std::vector<std::string>{
                R"(-2|0|NULL|{"openShiftFixationCash":{"code":-2,"version":1,"dateTime":"2024-03-05T12:00:00","fiscalDriveNumber":"9999078900012345","amount":null}})",
                R"(-7|0|NULL|{"xReport":{"code":-7,"dateTime":"2024-03-05T12:00:01","fiscalDriveNumber":"9999078900012345"}})"}));
}

// Only "%Y-%m-%dT%H:%M:%S" read as UTC gives a stamp: one day past the epoch is 86400, and
// 2024-03-05 00:00 UTC (1709596800) plus 12 hours (43200) is 1709640000. An impossible day, an
// offset, a Z, fractions, another field order, a space or empty text all give 0, yet the row is
// still stored.
TEST(NotFiscalStore, TheStampIsTheTextReadAsUtcAndZeroForAnyOtherText) {
  const std::pair<std::string, std::string> cases[] = {
      {"1970-01-02T00:00:00", "86400"},
      {"2024-03-05T12:00:00", "1709640000"},
      {"2024-02-30T10:00:00", "0"},
      {"2024-03-05T12:00:00+03:00", "0"},
      {"2024-03-05T12:00:00Z", "0"},
      {"2024-03-05T12:00:00.5", "0"},
      {"05.03.2024T12:00:00", "0"},
      {"05-03-2024T12:00:00", "0"},
      {"2024-03-05 12:00:00", "0"},
      {"", "0"},
  };
  // One backend serves every case, so each check reads only the newest row.
  CashBackend tb;
  for (const auto& [text, stamp] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(save(tb, x_report(kDrive, -7, text)));
    EXPECT_EQ(tb.rows("SELECT date_time || '|' || date_timestamp FROM document ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{text + "|" + stamp});
  }
}

// The checks in their order; after the drive lookup, a refusal keeps the drive made current.
TEST(NotFiscalStore, TheChecksInTheirOrder) {
  struct Case {
    std::string name;
    NotFiscalDocument document;
    bool connected;
    bool signed_in;
    ErrorReply refusal;
    bool drive_made_current;  // the drive "NEW" became the current one
  };
  // The first case is also disconnected and signed out, yet the refusal is the drive number's,
  // which proves that check runs first. Without a connection the refusal comes before any "NEW"
  // drive row exists; from the signed-in check on, the drive is already created and current.
  const std::vector<Case> cases = {
      {"no drive number before anything", x_report(std::nullopt, std::nullopt, std::nullopt), false, false,
       business("Не определен номер ФН"), false},
      {"no connection", x_report("NEW", -7, "2024-03-05T12:00:00"), false, true, business(kNotConnected), false},
      {"nobody signed in", x_report("NEW", -7, "2024-03-05T12:00:00"), true, false,
       {11, std::string(kNotSignedIn), std::nullopt}, true},
      {"no code before no date-time", x_report("NEW", std::nullopt, std::nullopt), true, true,
       business("Не определен код документа"), true},
      {"no date-time", x_report("NEW", -7, std::nullopt), true, true, business("Не определено время документа"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument decides whether the cashier is signed in for this case.
    CashBackend tb(register_state(), 0, c.signed_in);
    // A fresh SessionStore stands for no connection to the register.
    if (!c.connected) tb.backend.session = std::make_shared<SessionStore>();
    auto saved = save(tb, c.document);
    ASSERT_FALSE(saved);
    EXPECT_EQ(reply_of(saved.error()), c.refusal);
    EXPECT_EQ(tb.documents(), 0);
    // Making "NEW" current clears the flag of row 1 and adds row 2 as the current drive; otherwise
    // the table keeps only row 1.
    const std::vector<std::string> drives =
        c.drive_made_current ? std::vector<std::string>{"1|9999078900012345|0", "2|NEW|1"}
                             : std::vector<std::string>{"1|9999078900012345|1"};
    EXPECT_EQ(tb.rows("SELECT id, number, current FROM fiscal_drive ORDER BY id"), drives);
    // The session's current drive is read only when connected, since current() has no value
    // without a connection.
    if (c.connected) {
      EXPECT_EQ(tb.backend.session->current()->fiscal_drive_id, c.drive_made_current ? 2 : 1);
    }
  }
}

TEST(NotFiscalStore, ADocumentNamingAnotherDriveIsStoredUnderItAndItBecomesCurrent) {
  CashBackend tb;
  // A header naming an unknown drive number creates row 2, which becomes current, and the document
  // is filed under drive 2 with cash box 1 and cashier 2.
  ASSERT_TRUE(save(tb, x_report("9999078900099999", -7, "2024-03-05T12:00:00")));
  EXPECT_EQ(tb.rows("SELECT id, number, current FROM fiscal_drive ORDER BY id"),
            (std::vector<std::string>{"1|9999078900012345|0", "2|9999078900099999|1"}));
  EXPECT_EQ(tb.rows("SELECT cashbox_id, fiscal_drive_id, coworker_id FROM document"), std::vector<std::string>{"1|2|2"});
  EXPECT_EQ(tb.backend.session->current()->fiscal_drive_id, 2);
}

// ---------------------------------------------------------------------------------------------
// The balance and the row: both or neither.

using CashRun = std::function<Result<void>(Backend, std::int64_t amount)>;
// `name` is the kind's JSON tag, which ABalanceLeavingTheSignedRangeIsRefusedAndNothingStored
// looks up.
struct CashKindRun {
  std::string name;
  CashRun run;
};
// The four cash operations, each run to its result with its stored value dropped; depositCash must
// stay first because the edge check uses index 0.
const std::vector<CashKindRun>& cash_kinds() {
  static const std::vector<CashKindRun> list = {
      {"depositCash",
       [](Backend b, std::int64_t a) -> Result<void> {
         auto r = TestBackend::run(deposit_cash(b, a, std::nullopt, std::nullopt, true));
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"withdrawalCash",
       [](Backend b, std::int64_t a) -> Result<void> {
         auto r = TestBackend::run(withdraw_cash(b, a, std::nullopt, std::nullopt, true));
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"encashment",
       [](Backend b, std::int64_t a) -> Result<void> {
         auto r = TestBackend::run(encash(b, a, std::nullopt, std::nullopt, true));
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"correctionCash",
       [](Backend b, std::int64_t a) -> Result<void> {
         auto r = TestBackend::run(correct_cash(b, a, std::nullopt, std::nullopt, true));
         if (!r) return std::unexpected(r.error());
         return {};
       }},
  };
  return list;
}

// Blanks in the register's drive number are refused by prepare_row before the job runs, so the
// balance, the document table, the drive table and the printer stay untouched.
TEST(NotFiscalCashJob, ARegisterReportingNoDriveNumberMovesNoCash) {
  for (const auto& k : cash_kinds()) {
    SCOPED_TRACE(k.name);
    auto state = register_state();
    state.fs.number = "";  // the drive's number field all blanks
    CashBackend tb(state, 1000);
    auto r = k.run(tb.backend, 300);
    ASSERT_FALSE(r);
    EXPECT_EQ(reply_of(r.error()), business("Не определен номер ФН"));
    EXPECT_EQ(tb.cash(), 1000);
    EXPECT_EQ(tb.documents(), 0);
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM fiscal_drive"), 1) << "no drive row for an empty number";
    EXPECT_FALSE(tb.printed_anything());
  }
}

TEST(NotFiscalCashJob, AFailingInsertLeavesBalanceAndTableUnchanged) {
  for (const auto& k : cash_kinds()) {
    SCOPED_TRACE(k.name);
    CashBackend tb(register_state(), 1000);
    // The trigger aborts the insert, which store_with_balance runs after the balance change; the
    // rollback must restore 1000.
    tb.exec("CREATE TRIGGER refuse_documents BEFORE INSERT ON document BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    auto r = k.run(tb.backend, 300);
    ASSERT_FALSE(r);
    // A database failure is reported with code 1 and the trigger's message as the detail.
    EXPECT_EQ(reply_of(r.error()), (ErrorReply{1, "Ошибка БД", "refused by test"}));
    EXPECT_EQ(tb.cash(), 1000);
    EXPECT_EQ(tb.documents(), 0);
    EXPECT_FALSE(tb.printed_anything());
  }
}

TEST(NotFiscalCashJob, ABalanceLeavingTheSignedRangeIsRefusedAndNothingStored) {
  struct Case {
    std::string kind;
    std::int64_t balance;
    std::int64_t amount;
  };
  // Deposits add `amount` as it is: kMax + 1 and kMin - 1 overflow. A withdrawal or encashment of
  // -1 passes the shortage check and its negation of 1 overflows kMax. Withdrawing kMin from 0
  // passes the shortage check too (0 ≥ kMin), but 0 - kMin has no 64-bit value.
  const Case cases[] = {
      {"depositCash", kMax, 1},
      {"depositCash", kMin, -1},
      {"withdrawalCash", kMax, -1},
      {"encashment", kMax, -1},
      {"withdrawalCash", 0, kMin},  // minus the smallest amount does not exist
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + std::to_string(c.amount) + " on " + std::to_string(c.balance));
    CashBackend tb(register_state(), c.balance);
    auto r = std::ranges::find(cash_kinds(), c.kind, &CashKindRun::name)->run(tb.backend, c.amount);
    ASSERT_FALSE(r);
    EXPECT_EQ(reply_of(r.error()),
              (ErrorReply{30, "Сумма наличных в кассе выходит за допустимые пределы", std::nullopt}));
    EXPECT_EQ(tb.cash(), c.balance);
    EXPECT_EQ(tb.documents(), 0);
    EXPECT_FALSE(tb.printed_anything());
  }
  // The edge itself is reachable.
  CashBackend tb(register_state(), kMax - 1);
  // kMax - 1 + 1 lands exactly on kMax, which the overflow check accepts.
  ASSERT_TRUE(cash_kinds()[0].run(tb.backend, 1));
  EXPECT_EQ(tb.cash(), kMax);
}

// The balance is read again inside the job that lowers it.
TEST(NotFiscalCashJob, TheJobRefusesAWithdrawalTheBalanceNoLongerCovers) {
  CashBackend tb(register_state(), 500);
  store::PreparedRow row;
  // The cash box, the drive and the signed-in cashier of register_state, set by hand because
  // prepare_row is skipped.
  row.ids = {1, 1, kCashier};
  row.header.code = kWithdrawalCashCode;
  row.header.date_time = "2024-03-05T12:00:00";
  row.json = R"({"withdrawalCash":{"amount":600}})";
  row.amount = 600;
  const store::BalanceChange take{store::BalanceChange::Kind::Take, 600, kWithdrawalShortage};
  // Called directly, the job reports the shortage as a successful DbResult holding
  // Refusal::Shortage, not as a database error.
  auto refused = tb.backend.storage.run_blocking(
      [&](storage::Connection& conn) { return store::store_with_balance(conn, row, take); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, store::Refusal::Shortage);
  // store_row turns the same refusal into a business error carrying the `shortage` text.
  auto as_error = TestBackend::run(store::store_row(tb.backend, row, take));
  ASSERT_FALSE(as_error);
  EXPECT_EQ(reply_of(as_error.error()), business(kWithdrawalShortage));
  EXPECT_EQ(tb.cash(), 500);
  EXPECT_EQ(tb.documents(), 0);
  // The transaction dropped without a commit rolls back, so the connection is free for the next
  // job.
  EXPECT_FALSE(tb.backend.storage.run_blocking([](storage::Connection& conn) -> storage::DbResult<bool> {
    return conn.in_transaction();
  }).value()) << "the refused job left no transaction open";

  // Taking exactly the balance is allowed, because the refusal needs the balance to be strictly
  // smaller; 500 - 500 leaves 0.
  row.amount = 500;
  const store::BalanceChange exact{store::BalanceChange::Kind::Take, 500, kWithdrawalShortage};
  ASSERT_TRUE(TestBackend::run(store::store_row(tb.backend, row, exact)));
  EXPECT_EQ(tb.cash(), 0);
  EXPECT_EQ(tb.documents(), 1);
}

// A REST withdrawal and a 1C one (which takes no service lock) started together: one of them
// finds the cash gone.
TEST(NotFiscalCashJob, TwoWithdrawalsStartedTogetherNeverOverdraw) {
  // Several rounds give the two coroutines more than one chance to interleave.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    CashBackend tb(register_state(), 1000);
    // Each optional stays empty until its coroutine finishes; the ASSERT after io.run() checks
    // that both did.
    std::optional<Result<Stored<WithdrawalCash>>> rest;
    std::optional<Result<PrintOutcome>> one_c;
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          rest = co_await withdraw_cash(tb.backend, 600, std::nullopt, std::nullopt, false);
        },
        boost::asio::detached);
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { one_c = co_await cash_outcome(tb.backend, 600); },
        boost::asio::detached);
    // Both coroutines run on this single io_context thread. Each asks for 600 of 1000, so
    // whichever job runs second reads 400 and is refused.
    io.run();
    ASSERT_TRUE(rest && one_c);
    EXPECT_NE(rest->has_value(), one_c->has_value()) << "exactly one is refused";
    // The error of whichever operation was refused.
    const auto& refusal = rest->has_value() ? one_c->error() : rest->error();
    EXPECT_EQ(reply_of(refusal), business(kWithdrawalShortage));
    EXPECT_EQ(tb.documents(), 1);
    EXPECT_EQ(tb.cash(), 400);
  }
}

}  // namespace backend::not_fiscal::store_test
