// The cash documents over the emulated register and a real database: the header from the
// register and the cashier, the order of the checks, the balance and the row changed together or
// not at all, what is printed, and the 1C entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "backend/not_fiscal/cash_test_support.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "backend/print/print.hpp"
#include "backend/print/print_test_support.hpp"

namespace backend::not_fiscal::cash_test {

using namespace cash_testing;
using print_testing::has_line_with;
using print_testing::registry_of;

using Reason = std::optional<std::string>;

// One cash operation as the tests run it: the stored document's JSON and printing outcome, or
// the error.
struct Outcome {
  // The JSON of the stored document as NotFiscalDocument renders it, or the error the operation
  // returned.
  Result<std::string> document;
  // Kept apart from the document because a printing failure leaves the stored document and the
  // balance in place.
  PrintOutcome printed;
};
using Operation = std::function<Outcome(Backend, std::int64_t amount, Reason, Reason, bool print)>;

template <class Doc>
Outcome outcome_of(Result<Stored<Doc>> r) {
  // On failure the printing outcome is value-initialized and means nothing; tests check document
  // first.
  if (!r) return {std::unexpected(r.error()), {}};
  return {NotFiscalDocument{r->document}.to_json(), r->printed};
}

// The cash operation `op` run to its outcome.
template <auto op>
Outcome run_operation(Backend b, std::int64_t a, Reason r, Reason c, bool p) {
  // The template parameter lets the four operations, which share one signature, become plain
  // functions of the Operation type.
  return outcome_of(TestBackend::run(op(b, a, r, c, p)));
}

// One cash document kind: its JSON key, the header code expected for it, the title expected on the
// first printed line, and its runner.
struct Kind {
  std::string name;
  std::int32_t code;
  std::string title;
  Operation run;
};

const std::vector<Kind>& kinds() {
  // The codes -1, -4, -5 and -6 are the header codes the documents are expected to carry. The list
  // is built once and shared by every test.
  static const std::vector<Kind> list = {
      {"correctionCash", -1, "КОРРЕКЦИЯ НАЛИЧНЫХ", run_operation<correct_cash>},
      {"depositCash", -4, "ВНЕСЕНИЕ", run_operation<deposit_cash>},
      {"withdrawalCash", -5, "ИЗЪЯТИЕ", run_operation<withdraw_cash>},
      {"encashment", -6, "ИНКАССАЦИЯ", run_operation<encash>},
  };
  return list;
}

const Kind& kind(std::string_view name) {
  for (const auto& k : kinds()) {
    if (k.name == name) return k;
  }
  // An unknown name is a mistake in a test itself, so it aborts instead of failing an assertion.
  std::abort();
}

// The header as the service fills it for cash box 1's cashier on the emulated register.
std::string header_json(std::int32_t code, const std::string& date_time, bool shift_open = true) {
  // The expected header fields without braces, in the order the document's JSON writes them, since
  // tests compare whole strings. shiftNumber 3 is appended only when the shift is open.
  return "\"code\":" + std::to_string(code) + ",\"version\":1,\"dateTime\":\"" + date_time +
         "\",\"fiscalDriveNumber\":\"9999078900012345\",\"kktRegId\":\"" + std::string(kt::kFittingRegId) +
         "\",\"user\":\"" + std::string(kUser) + "\",\"userInn\":\"" + std::string(kUserInn) + "\",\"operator\":\"" +
         std::string(kCashierName) + "\",\"operatorInn\":\"" + std::string(kCashierInn) + "\"" +
         (shift_open ? ",\"shiftNumber\":3" : "");
}

// The dateTime the service wrote into a document's JSON.
std::string date_time_of(const std::string& json) {
  std::smatch m;
  // Gives an empty string when the key is missing, so the format check that follows fails visibly.
  if (!std::regex_search(json, m, std::regex("\"dateTime\":\"([^\"]*)\""))) return {};
  return m[1];
}

TEST(NotFiscalCash, EachKindStoresItsDocumentChangesTheBalanceAndPrintsItsForm) {
  struct Case {
    std::string kind;
    std::int64_t amount;
    std::int64_t balance_after;  // from 1000
  };
  // All cases start from 1000 and move 250. The correction sets the balance to 250, the deposit
  // raises it to 1250, and the withdrawal and encashment lower it to 750.
  const Case cases[] = {{"correctionCash", 250, 250}, {"depositCash", 250, 1250},
                        {"withdrawalCash", 250, 750}, {"encashment", 250, 750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto& k = kind(c.kind);
    // A fresh backend per case keeps balances, rows and printed lines from carrying over between
    // kinds.
    CashBackend tb(register_state(), 1000);
    auto out = k.run(tb.backend, c.amount, "Размен", "Смена Б", true);
    ASSERT_TRUE(out.document) << out.document.error();
    EXPECT_TRUE(out.printed) << out.printed.error();
    // The time is the moment of the call, so only its shape is checked before it is spliced into
    // the expected JSON.
    const auto date_time = date_time_of(*out.document);
    EXPECT_TRUE(std::regex_match(date_time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << date_time;
    EXPECT_EQ(*out.document, "{\"" + c.kind + "\":{" + header_json(k.code, date_time) +
                                 ",\"amount\":250,\"reason\":\"Размен\",\"comment\":\"Смена Б\"}}");
    // Exactly one row is stored, and its data equals the returned JSON, so the reply and the row
    // are the same document.
    EXPECT_EQ(tb.stored(), std::vector<std::string>{*out.document});
    EXPECT_EQ(tb.cash(), c.balance_after);

    const auto lines = tb.printed();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(k.title), std::string::npos) << lines.front();
    // The amount of 250 prints as 2.50. The other texts are the register's and the cashier's
    // details from the test setup.
    for (const auto* text : {"Ромашка", "7707083893", "Петров Иван Сергеевич", "ОСНОВАНИЕ:", "Размен", "КОММЕНТАРИЙ:",
                             "Смена Б", "2.50", "0000000001054223", "9999078900012345"}) {
      EXPECT_TRUE(has_line_with(lines, text)) << text;
    }
    // The correction's form has no shift line.
    EXPECT_EQ(has_line_with(lines, "СМЕНА"), c.kind != "correctionCash");
  }
}

// With print false every kind still stores one document and reports a successful printing outcome,
// yet nothing is printed.
TEST(NotFiscalCash, WithoutPrintingNothingReachesThePrinter) {
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.name);
    CashBackend tb(register_state(), 1000);
    auto out = k.run(tb.backend, 100, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(out.document) << out.document.error();
    EXPECT_TRUE(out.printed);
    EXPECT_FALSE(tb.printed_anything());
    EXPECT_EQ(tb.documents(), 1);
  }
}

// The cashier's name: last, first and middle name, each when present, one space between.
TEST(NotFiscalHeader, TheOperatorIsTheCashiersNamesInOrder) {
  struct Case {
    std::string set;  // SQL assignments for coworker 2
    std::string operator_json;
  };
  // Missing name parts are skipped without extra spaces. With all three missing the operator is an
  // empty string, not an absent key.
  const Case cases[] = {
      {"lastname = 'Петров', firstname = NULL, middlename = NULL", R"("operator":"Петров")"},
      {"lastname = NULL, firstname = NULL, middlename = NULL", R"("operator":"")"},
      {"lastname = NULL, firstname = 'Иван', middlename = 'Сергеевич'", R"("operator":"Иван Сергеевич")"},
      {"lastname = 'Петров', firstname = NULL, middlename = 'Сергеевич'", R"("operator":"Петров Сергеевич")"},
      {"lastname = 'Петров', firstname = 'Иван', middlename = 'Сергеевич'", R"("operator":"Петров Иван Сергеевич")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    CashBackend tb;
    tb.exec("UPDATE coworker SET " + c.set + " WHERE id = 2");
    auto out = kind("depositCash").run(tb.backend, 1, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(out.document) << out.document.error();
    // Matching up to the following operatorInn key pins where the value ends, so a stray trailing
    // space would fail.
    EXPECT_NE(out.document->find(c.operator_json + ",\"operatorInn\""), std::string::npos) << *out.document;
  }
}

// A NULL inn drops the operatorInn key entirely instead of writing an empty value.
TEST(NotFiscalHeader, ACashierWithoutInnHasNoOperatorInn) {
  CashBackend tb;
  tb.exec("UPDATE coworker SET inn = NULL WHERE id = 2");
  auto out = kind("depositCash").run(tb.backend, 1, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(out.document);
  EXPECT_EQ(out.document->find("operatorInn"), std::string::npos) << *out.document;
}

TEST(NotFiscalHeader, FieldsFromTheRegisterAndTheStrictReportingFlag) {
  // Both values of the strict-reporting flag give the same header; only found->bso follows the
  // register state.
  for (const bool bso : {false, true}) {
    CashBackend tb(register_state(true, bso));
    auto ids = session_ids(tb.backend);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (SessionIds{1, 1, kCashier}));
    auto found = TestBackend::run(find_operator(tb.backend, *ids));
    ASSERT_TRUE(found) << found.error();
    const auto& h = found->header;
    // find_operator leaves the code unset; each cash kind fills it in afterwards in make.
    EXPECT_FALSE(h.code);
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.fiscal_drive_number, "9999078900012345");
    EXPECT_EQ(h.kkt_reg_id, std::string(kt::kFittingRegId));
    EXPECT_EQ(h.user, std::string(kUser));
    EXPECT_EQ(h.user_inn, std::string(kUserInn));
    EXPECT_EQ(h.operator_name, std::string(kCashierName));
    EXPECT_EQ(h.operator_inn, std::string(kCashierInn));
    EXPECT_EQ(h.shift_number, kShift);
    EXPECT_EQ(found->bso, bso);
  }
}

TEST(NotFiscalHeader, ShiftNumberOnlyWhileTheRegisterReportsTheShiftOpen) {
  {
    SCOPED_TRACE("closed shift: the document is made, without a shift number");
    // A balance of 100 covers a withdrawal of 100, so the document is made with the shift closed.
    // Its row stores NULL for the shift, and no shift line is printed.
    CashBackend tb(register_state(false), 100);
    auto out = kind("withdrawalCash").run(tb.backend, 100, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(out.document) << out.document.error();
    EXPECT_EQ(out.document->find("shiftNumber"), std::string::npos);
    EXPECT_EQ(tb.rows("SELECT shift_number FROM document"), std::vector<std::string>{"NULL"});
    EXPECT_FALSE(has_line_with(tb.printed(), "СМЕНА"));
  }
  {
    SCOPED_TRACE("open, but the drive's shift read skipped (archive reading): 0");
    auto state = register_state(true);
    // With this life phase the shift is reported open, but the drive's shift read is skipped, so
    // the number is present as 0 rather than absent.
    state.fs.life_phase = 15;
    CashBackend tb(state);
    auto found = TestBackend::run(find_operator(tb.backend, SessionIds{1, 1, kCashier}));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->header.shift_number, 0u);
  }
}

TEST(NotFiscalHeader, ACashierNotLinkedToTheCashBoxIsADatabaseError) {
  CashBackend tb(register_state(), 500);
  // With every cashier link deleted, the operator lookup finds no row. Each kind then fails with
  // the database error before the balance, the documents or the printer are touched.
  tb.exec("DELETE FROM cashbox_coworker");
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto out = k.run(tb.backend, 100, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(out.document);
    EXPECT_EQ(reply_of(out.document.error()), (ErrorReply{1, "Ошибка БД", "Query returned no rows"}));
  }
  EXPECT_EQ(tb.cash(), 500);
  EXPECT_EQ(tb.documents(), 0);
  EXPECT_FALSE(tb.printed_anything());
}

// For both taking kinds 1001 against 1000 is refused and 1000 passes, leaving 0. The check refuses
// only a balance strictly below the amount.
TEST(NotFiscalCash, AWithdrawalOfTheWholeBalancePassesOneKopeckMoreIsRefused) {
  for (const auto* name : {"withdrawalCash", "encashment"}) {
    SCOPED_TRACE(name);
    const auto& k = kind(name);
    const auto shortage = std::string(name) == "withdrawalCash" ? kWithdrawalShortage : kEncashmentShortage;
    {
      CashBackend tb(register_state(), 1000);
      const auto requests = tb.register_requests();
      auto out = k.run(tb.backend, 1001, "r", "c", true);
      ASSERT_FALSE(out.document);
      EXPECT_EQ(reply_of(out.document.error()), business(shortage));
      EXPECT_EQ(tb.cash(), 1000);
      EXPECT_EQ(tb.documents(), 0);
      // The request count is unchanged, so the shortage is found without any request to the
      // register.
      EXPECT_EQ(tb.register_requests(), requests) << "refused before the register was asked";
    }
    {
      CashBackend tb(register_state(), 1000);
      auto out = k.run(tb.backend, 1000, std::nullopt, std::nullopt, true);
      ASSERT_TRUE(out.document) << out.document.error();
      EXPECT_EQ(tb.cash(), 0);
      EXPECT_EQ(tb.documents(), 1);
      EXPECT_TRUE(tb.printed_anything());
    }
  }
}

TEST(NotFiscalCash, TheAmountIsTakenUnchangedNegativeOnesIncluded) {
  struct Case {
    std::string kind;
    std::int64_t amount;
    std::int64_t balance_after;  // from 100
  };
  // From 100, a deposit of -30 gives 70, a withdrawal or encashment of -30 gives 130, and the
  // correction sets -30. The amount's sign is never checked.
  const Case cases[] = {{"depositCash", -30, 70},
                        {"withdrawalCash", -30, 130},
                        {"encashment", -30, 130},
                        {"correctionCash", -30, -30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CashBackend tb(register_state(), 100);
    auto out = kind(c.kind).run(tb.backend, c.amount, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(out.document) << out.document.error();
    EXPECT_EQ(tb.cash(), c.balance_after);
    // The record keeps the amount's 64 bits unsigned; the row holds the signed amount.
    EXPECT_NE(out.document->find("\"amount\":18446744073709551586"), std::string::npos) << *out.document;
    EXPECT_EQ(tb.scalar("SELECT amount_cash FROM document"), -30);
  }
}

TEST(NotFiscalCash, WithoutAConnectionEveryKindFailsBeforeTheRegisterIsAsked) {
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.name);
    CashBackend tb(register_state(), 0);
    // A fresh SessionStore has no connection, so each kind stops with the not-connected reply.
    // Even the taking kinds, which read the balance first, send no register request.
    tb.backend.session = std::make_shared<SessionStore>();
    const auto requests = tb.register_requests();
    auto out = k.run(tb.backend, 100, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(out.document);
    EXPECT_EQ(reply_of(out.document.error()), business(kNotConnected));
    EXPECT_EQ(tb.register_requests(), requests);
    EXPECT_EQ(tb.documents(), 0);
  }
}

// Signed out: too little cash is reported before the missing cashier; enough cash reaches the
// session check.
TEST(NotFiscalCash, SignedOutTheBalanceIsCheckedBeforeTheCashier) {
  for (const auto* name : {"withdrawalCash", "encashment"}) {
    SCOPED_TRACE(name);
    const auto shortage = std::string(name) == "withdrawalCash" ? kWithdrawalShortage : kEncashmentShortage;
    // Built with its last flag false, the backend has no signed-in cashier. 11 against 10 reports
    // the shortage, while 10 passes that check and then meets error 11 for the missing sign-in.
    CashBackend tb(register_state(), 10, false);
    auto out = kind(name).run(tb.backend, 11, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(out.document);
    EXPECT_EQ(reply_of(out.document.error()), business(shortage));
    out = kind(name).run(tb.backend, 10, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(out.document);
    EXPECT_EQ(reply_of(out.document.error()), (ErrorReply{11, std::string(kNotSignedIn), std::nullopt}));
  }
  // Deposit and correction check the session first, so they fail with no register request, and the
  // balance stays at 10.
  for (const auto* name : {"depositCash", "correctionCash"}) {
    SCOPED_TRACE(name);
    CashBackend tb(register_state(), 10, false);
    const auto requests = tb.register_requests();
    auto out = kind(name).run(tb.backend, 1, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(out.document);
    EXPECT_EQ(reply_of(out.document.error()), (ErrorReply{11, std::string(kNotSignedIn), std::nullopt}));
    EXPECT_EQ(tb.register_requests(), requests);
    EXPECT_EQ(tb.cash(), 10);
  }
}

TEST(NotFiscalCash, AFailingPrinterKeepsTheDocumentAndTheBalance) {
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto state = register_state();
    // Printer fault 3 makes printing fail after the database job has run. The document and the
    // changed balance remain, and the fault comes back in printed as a device error.
    state.printer.fault = 3;
    CashBackend tb(state, 1000);
    auto out = k.run(tb.backend, 400, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(out.document) << out.document.error();
    ASSERT_FALSE(out.printed);
    const auto* device = out.printed.error().get<kkt_device::DeviceError>();
    ASSERT_NE(device, nullptr) << out.printed.error();
    EXPECT_EQ(*device, kkt_device::DeviceError(kkt_commands::KktCommandError(kkt_commands::PrinterError{3})));
    EXPECT_EQ(tb.stored(), std::vector<std::string>{*out.document});
    // Only a change is checked: the correction sets 400 and the others move the balance from 1000,
    // so none ends at 1000.
    EXPECT_NE(tb.cash(), 1000);
  }
}

TEST(NotFiscalCash, TheRegisterUnreachableMeansNothingChanges) {
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.name);
    CashBackend tb(register_state(), 1000);
    // With the register disconnected every kind fails with the no-connection text, and neither the
    // balance nor the stored documents change.
    tb.kkt.disconnect();
    auto out = k.run(tb.backend, 400, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(out.document);
    EXPECT_EQ(reply_of(out.document.error()).reason, std::string(kkt_device::DeviceError::NoKktConnection::kText));
    EXPECT_EQ(tb.cash(), 1000);
    EXPECT_EQ(tb.documents(), 0);
  }
}

TEST(NotFiscalCash, TheOneCEntriesPrintADepositAndAWithdrawalWithoutReasonOrComment) {
  CashBackend tb(register_state(), 1000);
  // Starting from 1000, 1234 in and then 500 out give 2234 and 1734. A zero deposit is still
  // stored, as the third document.
  auto in = TestBackend::run(cash_income(tb.backend, 1234));
  ASSERT_TRUE(in) << in.error();
  EXPECT_TRUE(*in);
  EXPECT_EQ(tb.cash(), 2234);
  auto out = TestBackend::run(cash_outcome(tb.backend, 500));
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(*out);
  EXPECT_EQ(tb.cash(), 1734);
  auto zero = TestBackend::run(cash_income(tb.backend, 0));
  ASSERT_TRUE(zero) << zero.error();
  EXPECT_EQ(tb.rows("SELECT code_id, amount_cash FROM document ORDER BY id"),
            (std::vector<std::string>{"-4|1234", "-5|500", "-4|0"}));
  for (const auto& data : tb.stored()) {
    EXPECT_EQ(data.find("reason"), std::string::npos);
    EXPECT_EQ(data.find("comment"), std::string::npos);
  }
  const auto lines = tb.printed();
  // The entries print the ordinary deposit and withdrawal forms, and none has a reason section
  // because the entries pass no reason.
  EXPECT_EQ(std::ranges::count(lines, std::string("ВНЕСЕНИЕ")), 2);
  EXPECT_EQ(std::ranges::count(lines, std::string("ИЗЪЯТИЕ")), 1);
  EXPECT_FALSE(has_line_with(lines, "ОСНОВАНИЕ"));

  // 1735 exceeds the 1734 balance by one, so cash_outcome returns the shortage error, and no
  // fourth document is stored.
  auto refused = TestBackend::run(cash_outcome(tb.backend, 1735));
  ASSERT_FALSE(refused);
  EXPECT_EQ(reply_of(refused.error()), business(kWithdrawalShortage));
  EXPECT_EQ(tb.documents(), 3);

  // A failing printer is the outcome, not the error.
  auto state = register_state();
  // On a failing printer cash_income still succeeds: its PrintOutcome holds the failure, and the
  // deposit of 100 stands.
  state.printer.fault = 3;
  CashBackend failing(state, 0);
  auto printed = TestBackend::run(cash_income(failing.backend, 100));
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_FALSE(*printed);
  EXPECT_EQ(failing.cash(), 100);
}

// ---------------------------------------------------------------------------------------------
// The printing step.

// Prints whether `doc` holds each key, and the header and amount as the template sees them.
const std::string kProbe =
    "reason {% if doc.reason is defined %}{{ doc.reason }}{% else %}absent{% endif %}\n"
    "comment {% if doc.comment is defined %}{{ doc.comment }}{% else %}absent{% endif %}\n"
    "amount {{ doc.amount }}\n"
    "code {{ doc.code }} shift {% if doc.shiftNumber is defined %}{{ doc.shiftNumber }}{% else %}absent{% endif %}\n"
    "operator {{ doc.operator }}\n";

TEST(NotFiscalPrint, TheContextHoldsTheHeaderTheAmountAndOnlyThePresentTexts) {
  CashBackend tb;
  const auto templates = registry_of({{"probe.ptl", kProbe}});
  CashBody cash;
  cash.header.code = -4;
  cash.header.operator_name = "Петров";
  // The largest uint64 shows that the amount reaches the template unsigned and in full.
  cash.amount = 18446744073709551615u;
  Backend probe(templates, tb.backend.config, tb.kkt.device, tb.backend.storage);
  probe.session = tb.backend.session;
  auto ok = TestBackend::run(print::print_not_fiscal_document(probe, "probe.ptl", cash, std::nullopt, true));
  ASSERT_TRUE(ok) << ok.error();
  cash.reason = "Размен";
  cash.comment = "";
  cash.header.shift_number = 3;
  ok = TestBackend::run(print::print_not_fiscal_document(probe, "probe.ptl", cash, std::nullopt, true));
  ASSERT_TRUE(ok) << ok.error();
  const auto lines = tb.printed();
  // These two lines come from the first print, where reason and comment were unset, so their keys
  // are left out of the context.
  EXPECT_TRUE(has_line_with(lines, "reason absent"));
  EXPECT_TRUE(has_line_with(lines, "comment absent"));
  // The amount and the operator are the same in both prints, hence two lines each.
  EXPECT_EQ(std::ranges::count(lines, std::string("amount 18446744073709551615")), 2);
  EXPECT_EQ(std::ranges::count(lines, std::string("operator Петров")), 2);
  EXPECT_TRUE(has_line_with(lines, "code -4 shift absent"));
  EXPECT_TRUE(has_line_with(lines, "reason Размен"));
  EXPECT_TRUE(has_line_with(lines, "code -4 shift 3"));
}

TEST(NotFiscalPrint, NotAskedToPrintNothingIsReadOrSent) {
  CashBackend tb;
  // Print form settings that cannot be read: any print that reads them fails.
  tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'printer_settings', 'not json')");
  CashBody cash;
  cash.amount = 5;
  const auto requests = tb.register_requests();
  // With print false the call succeeds without reading the unreadable settings and without any
  // register request.
  auto skipped = TestBackend::run(print::print_not_fiscal_document(tb.backend, "depositCash.ptl", cash, std::nullopt, false));
  EXPECT_TRUE(skipped);
  EXPECT_EQ(tb.register_requests(), requests);
  auto read = TestBackend::run(print::print_not_fiscal_document(tb.backend, "depositCash.ptl", cash, std::nullopt, true));
  // With print true the settings are read and the call fails, still before any register request.
  EXPECT_FALSE(read) << "the settings are read when printing";
  EXPECT_EQ(tb.register_requests(), requests);
}

}  // namespace backend::not_fiscal::cash_test
