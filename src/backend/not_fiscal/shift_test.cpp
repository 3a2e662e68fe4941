// The cash around a shift against the emulated register and a real database: the shift-closing
// transaction (its rows, the balance, the counters read inside it, its rollback), the settings
// that steer it, what the closing prints, the opening fixation, and both reached through the
// fiscal shift operations.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/fiscal/write.hpp"
#include "backend/not_fiscal/shift_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::not_fiscal::shift_closing_testing {

using namespace shift_testing;
namespace ft = backend::fiscal::testing;

// The header the closing gives the transaction: every field but the code.
NotFiscalHeader closing_header() {
  // The code field stays unset here; the transaction gives each row its own code, as the checks on
  // the stored fixation's header code bear out.
  NotFiscalHeader h;
  h.version = 1;
  h.date_time = "2024-05-06T20:00:00";
  h.fiscal_drive_number = "9999078900012345";
  h.kkt_reg_id = "0000000001054223";
  h.user = std::string(kUser);
  // kShift is the shift number the row and printout checks read back as 3.
  h.shift_number = kShift;
  return h;
}

// cash is the balance the caller read before queuing the job, and keep is what an automatic
// encashment leaves in the drawer; the stored amounts follow the balance found inside the
// transaction, not this cash.
ShiftClosingJob job_of(std::int64_t cash, std::uint64_t keep, bool auto_encashment, bool z_report) {
  ShiftClosingJob job;
  // The rows check reads these ids back as cash box 1, drive 1 and coworker 2.
  job.ids = SessionIds{1, 1, kCashier};
  job.keep = keep;
  job.cash = cash;
  job.header = closing_header();
  job.auto_encashment = auto_encashment;
  job.z_report = z_report;
  return job;
}

// The transaction as one job of the database thread, every statement it runs traced into `sql`.
std::expected<ShiftClosingDocuments, storage::Error> run_closing(ShiftBackend& tb, const ShiftClosingJob& job,
                                                                 std::vector<std::string>* sql = nullptr) {
  // run_blocking hands the lambda to the database thread and waits for its result, so the trace
  // and the transaction run on the one connection that job is given.
  return tb.backend.storage.run_blocking([&](storage::Connection& conn) {
    if (sql) {
      // For SQLITE_TRACE_STMT the fourth callback argument is the statement's SQL text, and the
      // context pointer is the caller's vector; the callback's return value is ignored by SQLite.
      sqlite3_trace_v2(
          conn.handle(), SQLITE_TRACE_STMT,
          [](unsigned, void* out, void*, void* text) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(static_cast<const char*>(text));
            return 0;
          },
          sql);
    }
    auto stored = store_in_transaction(conn, job);
    // Mask 0 removes the callback right after the transaction, so later statements on the shared
    // connection never write into a vector that may be gone by then.
    if (sql) sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
    return stored;
  });
}

bool reads_counters(const std::vector<std::string>& sql) {
  // True when any traced statement's text contains "deposit_count"; the tests use this to tell
  // whether the Z report's counters were read.
  return std::ranges::any_of(sql, [](const std::string& s) { return s.find("deposit_count") != std::string::npos; });
}

// ---------------------------------------------------------------------------------------------
// The shift-closing transaction.

TEST(NotFiscalShiftClosingTransaction, StoresTheFixationTheEncashmentAndTheZReport) {
  // One closing per case, starting from a drawer holding cash; rows lists each stored document in
  // insertion order, and balance is the drawer afterwards.
  struct Case {
    std::string name;
    std::int64_t cash;
    std::uint64_t keep;
    bool auto_encashment;
    bool z_report;
    Lines rows;  // code_id|amount_cash
    std::int64_t balance;
  };
  // Worked case: 1000 keeping 300 stores the fixation of 1000, an encashment of 1000 - 300 = 700
  // and a Z report, leaving 300. With cash at or below keep, zero or negative, no -6 row appears
  // and the balance is untouched. The Z report row's amount_cash is 0 in every case.
  const std::vector<Case> cases = {
      {"1000 keeping 300", 1000, 300, true, true, {"-3|1000", "-6|700", "-8|0"}, 300},
      {"1500000 keeping 500000", 1500000, 500000, true, true, {"-3|1500000", "-6|1000000", "-8|0"}, 500000},
      {"as much as is kept", 300, 300, true, true, {"-3|300", "-8|0"}, 300},
      {"less than is kept", 200, 300, true, true, {"-3|200", "-8|0"}, 200},
      {"an empty drawer", 0, 0, true, true, {"-3|0", "-8|0"}, 0},
      {"a negative balance", -50, 0, true, true, {"-3|-50", "-8|0"}, -50},
      {"no automatic encashment", 1000, 300, false, true, {"-3|1000", "-8|0"}, 1000},
      {"no Z report", 1000, 300, true, false, {"-3|1000", "-6|700"}, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database per case, so the row lists never carry rows over from another case.
    ShiftBackend tb(register_state(), c.cash);
    std::vector<std::string> sql;
    const auto stored = run_closing(tb, job_of(c.cash, c.keep, c.auto_encashment, c.z_report), &sql);
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(tb.codes_and_amounts(), c.rows);
    EXPECT_EQ(tb.cash(), c.balance);
    // Every row carries the closing's header with its own code, and the session's ids.
    EXPECT_EQ(tb.rows("SELECT DISTINCT date_time, date_timestamp, shift_number, cashbox_id, fiscal_drive_id, "
                      "coworker_id FROM document"),
              Lines{"2024-05-06T20:00:00|1715025600|3|1|1|2"});

    // The fixation records the whole drawer, a negative one such as -50 included.
    EXPECT_EQ(stored->fixation.amount, c.cash);
    EXPECT_EQ(stored->fixation.header.code, kCloseShiftFixationCashCode);
    EXPECT_EQ(tb.body_of(kCloseShiftFixationCashCode)["amount"], c.cash);
    // An encashment exists exactly when a -6 row was stored: three rows with a Z report, two
    // without one.
    EXPECT_EQ(stored->encashment.has_value(), c.rows.size() == 3 || (!c.z_report && c.rows.size() == 2));
    if (stored->encashment) {
      // The amount is cast to compare with the signed balance: 1000 - 300 gives 700.
      EXPECT_EQ(static_cast<std::int64_t>(stored->encashment->amount), c.cash - c.balance);
      // The automatic encashment has neither reason nor comment, which the printout test also
      // relies on.
      EXPECT_FALSE(stored->encashment->reason);
      EXPECT_FALSE(stored->encashment->comment);
      EXPECT_EQ(tb.rows("SELECT data FROM document WHERE code_id = -6"),
                Lines{NotFiscalDocument{*stored->encashment}.to_json()});
    }
    // The Z report's counters are read inside the transaction only when it is made.
    EXPECT_EQ(stored->z_report.has_value(), c.z_report);
    // The trace shows the counters are queried only when the Z report is made, and only inside the
    // transaction's statements.
    EXPECT_EQ(reads_counters(sql), c.z_report);
    if (stored->z_report) {
      EXPECT_EQ(tb.rows("SELECT data FROM document WHERE code_id = -8"),
                Lines{NotFiscalDocument{*stored->z_report}.to_json()});
      ASSERT_TRUE(stored->z_report->not_fiscal_sum_report);
      const auto& counted = *stored->z_report->not_fiscal_sum_report;
      // The Z report counts the encashment made in the same transaction, so its counters already
      // include it and its cash is the balance left.
      EXPECT_EQ(counted.encashmentCount, stored->encashment ? 1u : 0u);
      EXPECT_EQ(counted.encashmentAmount, c.cash - c.balance);
      EXPECT_EQ(counted.cash, c.balance);
    }
  }
}

// Two earlier rows in shift 3: a deposit of 200000 and an encashment of 100000. The closing
// encashes 1500000 - 500000 = 1000000, so the counters show 2 encashments totalling 100000 +
// 1000000 = 1100000 and cash 500000.
TEST(NotFiscalShiftClosingTransaction, TheZReportCountsTheShiftWithItsEncashment) {
  // The worked example: 1500000 in the drawer, 500000 kept, a deposit earlier in the shift.
  ShiftBackend tb(register_state(), 1500000);
  // Direct inserts leave cashbox.cash alone, so the drawer still holds 1500000 when the job runs.
  tb.exec("INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp, "
          "shift_number, amount_cash) VALUES (1, 1, 2, '{}', -4, '2024-05-06T10:00:00', 0, 3, 200000),"
          " (1, 1, 2, '{}', -6, '2024-05-06T11:00:00', 0, 3, 100000)");
  const auto stored = run_closing(tb, job_of(1500000, 500000, true, true));
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(tb.body_of(kZReportCode)["notFiscalSumReport"],
            nlohmann::json::parse(R"({"depositCount":1,"depositAmount":200000,"withdrawalCount":0,)"
                                  R"("withdrawalAmount":0,"encashmentCount":2,"encashmentAmount":1100000,)"
                                  R"("proceeds":0,"cash":500000})"));
  EXPECT_EQ(tb.cash(), 500000);
}

TEST(NotFiscalShiftClosingTransaction, AFailingZReportInsertLeavesNothing) {
  ShiftBackend tb(register_state(), 1000);
  // The trigger aborts only the Z report insert, the last of the three, which makes the
  // transaction fail after the fixation and encashment were written.
  tb.exec("CREATE TRIGGER refuse_z BEFORE INSERT ON document WHEN NEW.code_id = -8 "
          "BEGIN SELECT RAISE(ABORT, 'z report refused'); END;");
  const auto stored = run_closing(tb, job_of(1000, 300, true, true));
  ASSERT_FALSE(stored);
  // The error text carries the message given to RAISE.
  EXPECT_NE(stored.error().text().find("z report refused"), std::string::npos) << stored.error().text();
  // No rows and an unchanged balance show the two earlier inserts and the cash update were rolled
  // back together.
  EXPECT_EQ(tb.codes_and_amounts(), Lines{});
  EXPECT_EQ(tb.cash(), 1000);
  // The connection is out of the transaction: the next job stores normally.
  tb.exec("DROP TRIGGER refuse_z");
  // Had the failed job left the transaction open, this job could not store a fresh, complete set
  // of three rows on the same connection.
  ASSERT_TRUE(run_closing(tb, job_of(1000, 300, true, true)));
  EXPECT_EQ(tb.codes_and_amounts(), (Lines{"-3|1000", "-6|700", "-8|0"}));
}

TEST(NotFiscalShiftClosingTransaction, UsesTheBalanceAsItStandsInsideTheTransaction) {
  // The caller read 1000; a withdrawal of 600 was stored before the job's turn.
  ShiftBackend tb(register_state(), 400);
  ASSERT_TRUE(run_closing(tb, job_of(1000, 0, true, true)));
  // The fixation records 400 and, keeping 0, the encashment takes 400, leaving 0, so nothing is
  // encashed beyond what the drawer holds.
  EXPECT_EQ(tb.codes_and_amounts(), (Lines{"-3|400", "-6|400", "-8|0"}));
  EXPECT_EQ(tb.cash(), 0);
}

// ---------------------------------------------------------------------------------------------
// The shift closing on the register.

Result<void> close_documents(ShiftBackend& tb, bool print) { return TestBackend::run(close_shift(tb.backend, print)); }

// The three settings drive close_shift with a drawer of 250000 and no printing.
TEST(NotFiscalShiftClosing, TheSettingsSteerTheEncashmentAndTheZReport) {
  constexpr std::string_view kUnset = "(unset)";
  struct Case {
    std::string_view encashment;
    std::string_view keep;
    std::string_view z_report;
    Lines rows;
  };
  // Read off the cases: automatic encashment is off unless set to exactly "true" ("TRUE", "1" and
  // "yes" leave it off). Keep defaults to 0, accepts a leading "+", and "-100" or "10.5" act as 0.
  // The Z report is made when its setting is unset or "true", but "TRUE" and "false" both leave it
  // out.
  const std::vector<Case> cases = {
      {kUnset, kUnset, kUnset, {"-3|250000", "-8|0"}},  // the defaults
      {"true", kUnset, kUnset, {"-3|250000", "-6|250000", "-8|0"}},
      {"true", "0", "true", {"-3|250000", "-6|250000", "-8|0"}},
      {"true", "100000", "true", {"-3|250000", "-6|150000", "-8|0"}},
      {"true", "+100000", "true", {"-3|250000", "-6|150000", "-8|0"}},
      {"TRUE", "0", "true", {"-3|250000", "-8|0"}},
      {"1", "0", "true", {"-3|250000", "-8|0"}},
      {"yes", "0", "true", {"-3|250000", "-8|0"}},
      {"true", "-100", "true", {"-3|250000", "-6|250000", "-8|0"}},
      {"true", "10.5", "true", {"-3|250000", "-6|250000", "-8|0"}},
      {"true", "0", "false", {"-3|250000", "-6|250000"}},
      {"true", "0", "TRUE", {"-3|250000", "-6|250000"}},
      {kUnset, kUnset, "false", {"-3|250000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encashment) + " / " + std::string(c.keep) + " / " + std::string(c.z_report));
    ShiftBackend tb(register_state(), 250000);
    // Unset settings get no row at all, so the defaults are those applied when the key is absent.
    if (c.encashment != kUnset) tb.setting("storage_documents_auto_encashment", c.encashment);
    if (c.keep != kUnset) tb.setting("storage_documents_auto_encashment_keep", c.keep);
    if (c.z_report != kUnset) tb.setting("storage_documents_auto_z_report", c.z_report);
    const auto closed = close_documents(tb, false);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(tb.codes_and_amounts(), c.rows);
    // With print false nothing reaches the printer, even when an encashment and a Z report are
    // stored.
    EXPECT_TRUE(tb.printed().empty());
  }
}

TEST(NotFiscalShiftClosing, AKeptAmountBeyondTheSignedRangeKeepsEverything) {
  struct Case {
    std::string keep;
    Lines rows;
  };
  // Each of these huge keeps leaves nothing to encash from 1000, and neither 2^64 - 1 nor 2^63
  // turns into a negative keep that would encash more than the drawer holds; 300 is the ordinary
  // case for contrast.
  const std::vector<Case> cases = {
      {"18446744073709551615", {"-3|1000", "-8|0"}},  // 2^64 - 1
      {"9223372036854775808", {"-3|1000", "-8|0"}},   // 2^63
      {"9223372036854775807", {"-3|1000", "-8|0"}},   // 2^63 - 1
      {"300", {"-3|1000", "-6|700", "-8|0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    ShiftBackend tb(register_state(), 1000);
    tb.setting("storage_documents_auto_encashment", "true");
    tb.setting("storage_documents_auto_encashment_keep", c.keep);
    ASSERT_TRUE(close_documents(tb, false));
    EXPECT_EQ(tb.codes_and_amounts(), c.rows);
    // The balance is 300 only when the encashment row was stored, and stays 1000 otherwise.
    EXPECT_EQ(tb.cash(), c.rows.size() == 3 ? 300 : 1000);
  }
}

TEST(NotFiscalShiftClosing, NeedsAnOpenShiftAConnectionACashierAndTheDrivesNumber) {
  // Each refusal case leaves the shift closed, the cashier signed out, the connection dropped or
  // the drive's number unknown, and names the reply it expects.
  for (const auto& c : shift_refusals()) {
    SCOPED_TRACE(c.name);
    ShiftBackend tb(register_state(c.shift_open), 1000, kkt_emulator::CommandTable::standard(), c.signed_in);
    tb.setting("storage_documents_auto_encashment", "true");
    // A fresh SessionStore replaces the backend's session, which stands for a lost connection.
    if (!c.connected) tb.backend.session = std::make_shared<SessionStore>();
    const auto closed = close_documents(tb, true);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().to_reply(), c.refusal);
    // Even with printing asked for, a refused closing stores nothing, moves no cash and prints
    // nothing.
    EXPECT_EQ(tb.codes_and_amounts(), Lines{});
    EXPECT_EQ(tb.cash(), 1000);
    EXPECT_TRUE(tb.printed().empty());
  }
}

TEST(NotFiscalShiftClosing, AFailingTransactionIsAStorageErrorAndKeepsTheShiftOpen) {
  // A version-2 register whose shift is already open.
  ShiftBackend tb(ft::register_state(2, true), 1000);
  tb.setting("storage_documents_auto_encashment", "true");
  tb.exec("CREATE TRIGGER refuse_z BEFORE INSERT ON document WHEN NEW.code_id = -8 "
          "BEGIN SELECT RAISE(ABORT, 'z report refused'); END;");
  const auto closed = close_documents(tb, false);
  ASSERT_FALSE(closed);
  // A failed transaction becomes reply code 1, with the trigger's message as its details.
  EXPECT_EQ(closed.error().to_reply(), (ErrorReply{1, "Ошибка БД", "z report refused"}));
  EXPECT_EQ(tb.codes_and_amounts(), Lines{});
  EXPECT_EQ(tb.cash(), 1000);

  // Through the fiscal closing: its error, and the drive is never asked to close the shift.
  const auto reply = TestBackend::run(
      backend::fiscal::write_document(tb.backend, ft::body_of(ft::d2::Document(ft::shift_report<ft::d2::CloseShift>())), false));
  EXPECT_EQ(reply, R"({"status":"error","code":1,"reason":"Ошибка БД","details":"z report refused"})");
  EXPECT_TRUE(tb.kkt.state().fs.shift_open);
  EXPECT_EQ(std::ranges::count(tb.kkt.commands(), kt::kStartShiftClosing), 0);
}

// 250000 keeping 50000 encashes 200000, printed as "2000.00", so printed amounts are in
// hundredths; the 50000 left prints as "500.00".
TEST(NotFiscalShiftClosing, PrintsTheEncashmentAndTheZReport) {
  ShiftBackend tb(register_state(), 250000);
  tb.setting("storage_documents_auto_encashment", "true");
  tb.setting("storage_documents_auto_encashment_keep", "50000");
  ASSERT_TRUE(close_documents(tb, true));
  // Time, drive and registration id are read back from the stored encashment, so the expected
  // lines follow whatever the header held.
  const auto header = tb.body_of(kEncashmentCode);
  const auto time = printed_time(header["dateTime"].get<std::string>());
  const auto drive = header["fiscalDriveNumber"].get<std::string>();
  const auto reg_id = header["kktRegId"].get<std::string>();

  // The encashment form without reason and comment.
  EXPECT_EQ(printout_of(tb, "ИНКАССАЦИЯ"), (Lines{
                                                   "ИНКАССАЦИЯ",
                                                   "ООО Ромашка",
                                                   "ИНН 7707083893",
                                                   line("КАССИР", "Петров Иван Сергеевич"),
                                                   time,
                                                   line("СМЕНА", "3"),
                                                   line("ИНКАССАЦИЯ", "2000.00"),
                                                   line("РН ККТ", reg_id),
                                                   line("ФН", drive),
                                                   "",
                                                   "",
                                                   "",
                                                   "",
                                                   "",
                                               }));
  // The Z report after it, counting it.
  const auto z = printout_of(tb, "ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ");
  // Only the Z report's first eight lines are fixed; its middle part is checked by single lines.
  ASSERT_GE(z.size(), 8u);
  EXPECT_EQ(Lines(z.begin(), z.begin() + 8), (Lines{
                                                 "ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ",
                                                 "С ГАШЕНИЕМ",
                                                 "ООО Ромашка",
                                                 "ИНН 7707083893",
                                                 line("КАССИР", "Петров Иван Сергеевич"),
                                                 time,
                                                 line("СМЕНА", "3"),
                                                 line("РН ККТ", reg_id),
                                             }));
  EXPECT_TRUE(print_testing::has_line_with(z, "ВСЕГО ЧЕКОВ"));
  // From the cash section to the end, the Z report shows this closing's one encashment and the
  // balance it left, then five blank lines as the encashment form does.
  const auto cash = std::ranges::find(z, "Наличность");
  ASSERT_NE(cash, z.end());
  EXPECT_EQ(Lines(cash, z.end()), (Lines{
                                      "Наличность",
                                      line("ИНКАССАЦИЙ", "1"),
                                      line("СУММА ИНКАССАЦИЙ", "2000.00"),
                                      line("ВЫРУЧКА", "0.00"),
                                      line("НАЛИЧНОСТЬ", "500.00"),
                                      line("ФН", drive),
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                  }));
  // The encashment first, then the Z report: nothing else.
  const auto all = printouts(tb);
  // Exactly two printouts, the encashment before the Z report.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].front(), "ИНКАССАЦИЯ");
  EXPECT_EQ(all[1].front(), "ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ");
}

TEST(NotFiscalShiftClosing, AStrictReportingRegisterPrintsFormsInTheZReport) {
  // A strict-reporting register with an empty drawer and no encashment setting, so only the Z
  // report prints.
  ShiftBackend tb(register_state(/*shift_open=*/true, /*bso=*/true), 0);
  ASSERT_TRUE(close_documents(tb, true));
  const auto z = printout_of(tb, "ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ");
  EXPECT_TRUE(print_testing::has_line_with(z, "ВСЕГО БСО"));
  // Its counters use the forms' wording, and no line containing "ЧЕКОВ" is left over from the
  // receipt wording.
  EXPECT_FALSE(print_testing::has_line_with(z, "ЧЕКОВ"));
  EXPECT_FALSE(print_testing::has_line_with(tb.printed(), "ИНКАССАЦИЯ"));
}

TEST(NotFiscalShiftClosing, APrinterFailingAtTheEncashmentStillPrintsTheZReportAndClosesTheShift) {
  // The printer refuses the encashment form only, while the shift is closed through the fiscal
  // write_document with printing on.
  ShiftBackend tb(ft::register_state(2, true), 250000, printer_refusing("ИНКАССАЦИЯ"));
  tb.setting("storage_documents_auto_encashment", "true");
  const auto reply = TestBackend::run(backend::fiscal::write_document(
      tb.backend, ft::body_of(ft::d2::Document(ft::shift_report<ft::d2::CloseShift>())), true));
  // The reply stays ok and the drive closes the shift, although one form failed to print.
  EXPECT_NE(reply.find(R"("status":"ok")"), std::string::npos) << reply;
  EXPECT_FALSE(tb.kkt.state().fs.shift_open);
  // All three cash documents are stored, the encashment taking the whole 250000 since keep is
  // unset.
  EXPECT_EQ(tb.rows("SELECT code_id, amount_cash FROM document WHERE code_id < 0 ORDER BY id"),
            (Lines{"-3|250000", "-6|250000", "-8|0"}));
  const auto printed = tb.printed();
  EXPECT_FALSE(print_testing::has_line_with(printed, "ИНКАССАЦИЯ"));
  EXPECT_TRUE(print_testing::has_line_with(printed, "С ГАШЕНИЕМ"));
  // The Z report prints with its encashment counters, even though the encashment form itself did
  // not.
  EXPECT_TRUE(print_testing::has_line_with(printed, "СУММА ИНКАССАЦИЙ"));
}

// A withdrawal and a shift closing started together: whichever runs first, the balance never
// goes below zero and what left the drawer is what the rows say.
TEST(NotFiscalShiftClosing, AWithdrawalRacingAShiftClosingNeverLeavesANegativeBalance) {
  // Keep 0 and no Z report, so each closing's encashment takes whatever remains in the drawer.
  ShiftBackend tb(register_state(), 1000);
  tb.setting("storage_documents_auto_encashment", "true");
  tb.setting("storage_documents_auto_encashment_keep", "0");
  tb.setting("storage_documents_auto_z_report", "false");
  int withdrawals = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Each round starts again from no documents and 1000 in the drawer.
    tb.exec("DELETE FROM document; UPDATE cashbox SET cash = 1000 WHERE id = 1;");
    std::atomic<int> ready{0};
    // Each optional is written by one thread and read only after both joins.
    std::optional<Result<Stored<WithdrawalCash>>> withdrawn;
    std::optional<Result<void>> closed;
    // Each thread bumps the counter and spins until both have, so the two calls start as close
    // together as the threads allow.
    const auto start_together = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread withdrawing([&] {
      start_together();
      withdrawn = TestBackend::run(withdraw_cash(tb.backend, 600, std::nullopt, std::nullopt, false));
    });
    std::thread closing([&] {
      start_together();
      closed = TestBackend::run(close_shift(tb.backend, false));
    });
    withdrawing.join();
    closing.join();
    ASSERT_TRUE(*closed) << closed->error();
    // Withdrawal first: 600 leaves, and the encashment takes the remaining 400. Closing first: the
    // encashment takes 1000, and the withdrawal of 600 is refused as a shortage.
    if (*withdrawn) {
      ++withdrawals;
    } else {
      EXPECT_EQ(withdrawn->error().to_reply(), business(kWithdrawalShortage));
    }
    const auto balance = tb.cash();
    EXPECT_GE(balance, 0);
    // The drawer equals 1000 minus everything the -5 and -6 rows took out, whichever order the two
    // ran in.
    EXPECT_EQ(balance, 1000 - tb.scalar("SELECT coalesce(sum(amount_cash), 0) FROM document WHERE code_id IN (-5, -6)"));
    EXPECT_EQ(balance, 0);  // the encashment takes whatever the withdrawal left
  }
  // The count of rounds the withdrawal won is only recorded, since either order is correct.
  RecordProperty("withdrawals_first", withdrawals);
}

// ---------------------------------------------------------------------------------------------
// The opening fixation.

TEST(NotFiscalOpeningFixation, RecordsTheBalanceOfTheOpenShift) {
  ShiftBackend tb(register_state(), 12345);
  // open_shift_cash stores a -2 fixation of the whole drawer in the open shift (3) and prints
  // nothing.
  const auto stored = TestBackend::run(open_shift_cash(tb.backend));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->amount, 12345);
  EXPECT_EQ(stored->header.code, kOpenShiftFixationCashCode);
  EXPECT_EQ(tb.rows("SELECT code_id, amount_cash, shift_number, data FROM document"),
            Lines{"-2|12345|3|" + NotFiscalDocument{*stored}.to_json()});
  EXPECT_TRUE(tb.printed().empty());

  // With the shift closed it refuses with kShiftMustBeOpen and stores no row.
  ShiftBackend closed(register_state(/*shift_open=*/false), 12345);
  const auto refused = TestBackend::run(open_shift_cash(closed.backend));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_reply(), business(kShiftMustBeOpen));
  EXPECT_EQ(closed.codes_and_amounts(), Lines{});
}

// ---------------------------------------------------------------------------------------------
// Through the fiscal shift operations of both versions.

// The fiscal operations' service object with the service's own step rows, its cashier one of the
// cash box's coworkers (as the start-up sign-in leaves them), and `cash` in the drawer.
class CashFiscalBackend : public ft::FiscalBackend {
 public:
  // Links coworker 1 to cash box 1, standing for the start-up sign-in, and sets the drawer;
  // without the standard step rows the fiscal operations would not run the cash steps.
  explicit CashFiscalBackend(kkt_emulator::State state, std::int64_t cash = 0) : FiscalBackend(std::move(state)) {
    backend.steps = std::make_shared<const fiscal::StepRows>(fiscal::standard_steps());
    exec("INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, 1);"
         "UPDATE cashbox SET cash = " + std::to_string(cash) + " WHERE id = 1;");
  }
  std::string open(std::uint8_t ffd) {
    // Version 2 goes through the d2 document and write2; any other value goes through d4 and
    // write4.
    return ffd == 2 ? write2(ft::body_of(ft::d2::Document(ft::shift_report<ft::d2::OpenShift>())))
                    : write4(ft::body_of(ft::d4::Document(ft::shift_report<ft::d4::OpenShift>())));
  }
  std::string close(std::uint8_t ffd) {
    return ffd == 2 ? write2(ft::body_of(ft::d2::Document(ft::shift_report<ft::d2::CloseShift>())))
                    : write4(ft::body_of(ft::d4::Document(ft::shift_report<ft::d4::CloseShift>())));
  }
};

TEST(NotFiscalShiftSteps, TheShiftOperationsOfBothVersionsStoreTheCashDocuments) {
  // Both document versions must store the same cash rows.
  for (const std::uint8_t ffd : {2, 4}) {
    SCOPED_TRACE(ffd);
    CashFiscalBackend tb(ft::register_state(ffd, false), 70000);
    tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_documents_auto_encashment', 'true'),"
            " (1, 'storage_documents_auto_encashment_keep', '20000')");
    // Opening moves the register to shift 4, the shift every row below carries.
    const auto opening = tb.open(ffd);
    EXPECT_NE(opening.find(R"("status":"ok")"), std::string::npos) << opening;
    const auto closing = tb.close(ffd);
    EXPECT_NE(closing.find(R"("status":"ok")"), std::string::npos) << closing;
    // The opening report, its fixation; the shift's end stored before the closing report.
    EXPECT_EQ(tb.rows("SELECT code_id, amount_cash, shift_number FROM document ORDER BY id"),
              (Lines{"2|0|4", "-2|70000|4", "-3|70000|4", "-6|50000|4", "-8|0|4", "5|0|4"}));
    EXPECT_EQ(tb.cash(), 20000);
    EXPECT_FALSE(tb.kkt.state().fs.shift_open);
  }
}

TEST(NotFiscalShiftSteps, AFailingOpeningFixationIsOnlyTheCallersWarning) {
  for (const std::uint8_t ffd : {2, 4}) {
    SCOPED_TRACE(ffd);
    // The signed-in cashier is no longer one of the cash box's: no header can name them.
    CashFiscalBackend tb(ft::register_state(ffd, false));
    // With no cashbox_coworker row, the fixation's header query finds no coworker.
    tb.exec("DELETE FROM cashbox_coworker");
    util::log::LogCapture log(util::log::Level::info);
    const auto reply = tb.open(ffd);
    // The reply is the ordinary ok reply for the stored opening report: the fixation's failure
    // does not reach the caller.
    EXPECT_EQ(reply, ft::ok_reply(tb.stored_data()));
    EXPECT_TRUE(tb.kkt.state().fs.shift_open);
    EXPECT_EQ(tb.rows("SELECT code_id FROM document"), Lines{"2"});
    // An FFD 1.2 opening first updates the drive's keys: this register names no key server.
    Lines warnings{"warning [backend::fiscal] Query returned no rows"};
    // The key server warning comes first, since the keys update runs before the fixation.
    if (ffd == 4) warnings.insert(warnings.begin(), "warning [backend::marking::keys] Адрес сервера обновления ключей не известен.");
    EXPECT_EQ(log.lines("warning"), warnings) << log.text();
  }
}

TEST(NotFiscalShiftSteps, TheOpeningFixationFollowsAnOpeningWhoseReportWasNotStored) {
  CashFiscalBackend tb(ft::register_state(2, false), 500);
  // Only the opening report's insert is refused; the fixation's -2 insert is not.
  tb.exec("CREATE TRIGGER refuse_opening BEFORE INSERT ON document WHEN NEW.code_id = 2 "
          "BEGIN SELECT RAISE(ABORT, 'opening refused'); END;");
  // The drive opened the shift; its report could not be stored (the reply still carries it).
  const auto reply = tb.open(2);
  EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  EXPECT_TRUE(tb.kkt.state().fs.shift_open);
  // The fixation is stored all the same, recording the 500 in the drawer.
  EXPECT_EQ(tb.rows("SELECT code_id, amount_cash FROM document"), Lines{"-2|500"});
}


// A closing killed after it stored the shift's end and before the drive closed the shift (its
// documents stored by the step alone), then retried: one set of closing documents for the shift,
// and the drawer where one uninterrupted closing leaves it. With nothing stored in between the
// earlier set stands; a receipt in between makes it out of date, and it is replaced.
TEST(NotFiscalShiftSteps, ARetriedClosingStoresOneSetOfClosingDocuments) {
  // close_shift called directly stores the closing's cash documents without closing the drive's
  // shift, which stands for a closing killed midway; the fiscal close then retries it.
  const struct {
    const char* name;
    bool receipt_between;
    Lines rows;  // code, amount, shift of every row after the opening's two
  } cases[] = {
      {"nothing in between", false, {"-3|70000|4", "-6|50000|4", "-8|0|4", "5|0|4"}},
      {"a receipt in between", true, {"3|150|4", "-3|70150|4", "-6|50150|4", "-8|0|4", "5|0|4"}},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t ffd : {2, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", FFD " + std::to_string(ffd));
      CashFiscalBackend tb(ft::register_state(ffd, false), 70000);
      tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_documents_auto_encashment', 'true'),"
              " (1, 'storage_documents_auto_encashment_keep', '20000'), (1, 'storage_documents_auto_z_report', 'true')");
      ASSERT_NE(tb.open(ffd).find(R"("status":"ok")"), std::string::npos);
      ASSERT_TRUE(TestBackend::run(close_shift(tb.backend, false)));
      // The interrupted closing has already moved the drawer to the kept 20000.
      EXPECT_EQ(tb.cash(), 20000);
      if (c.receipt_between) {
        const auto sold = ffd == 2 ? tb.write2(ft::body_of(ft::d2::Document(ft::receipt2())))
                                   : tb.write4(ft::body_of(ft::d4::Document(ft::receipt4())));
        ASSERT_NE(sold.find(R"("status":"ok")"), std::string::npos) << sold;
      }
      const auto closing = tb.close(ffd);
      EXPECT_NE(closing.find(R"("status":"ok")"), std::string::npos) << closing;
      // The opening's report and fixation are left out; each case lists the rest in id order.
      EXPECT_EQ(tb.rows("SELECT code_id, amount_cash, shift_number FROM document WHERE code_id NOT IN (2, -2) ORDER BY id"),
                c.rows);
      // 20000 both times, the drawer's state after one uninterrupted closing.
      EXPECT_EQ(tb.cash(), 20000);
      EXPECT_FALSE(tb.kkt.state().fs.shift_open);
    }
  }
}

}  // namespace backend::not_fiscal::shift_closing_testing
