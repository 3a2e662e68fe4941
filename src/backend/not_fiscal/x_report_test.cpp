// The X report against the emulated register and a real database: the refusals, the stored row,
// the counters it carries and the lines the register's printer received.

#include <memory>
#include <string>
#include <vector>

#include "backend/not_fiscal/shift_test_support.hpp"

namespace backend::not_fiscal::x_report_testing {

using namespace shift_testing;

// On failure this records a non-fatal failure and returns an empty Stored, so the calling test
// goes on and fails on its own expectations.
Stored<XReport> x_report(ShiftBackend& tb, bool print) {
  auto made = TestBackend::run(print_x_report(tb.backend, print));
  if (!made) {
    ADD_FAILURE() << made.error();
    return {};
  }
  return std::move(*made);
}

// Each refusal case comes with its own shift state and sign-in. The reply must match exactly, and
// neither a document row nor a printed line may appear.
TEST(NotFiscalXReport, NeedsAnOpenShiftAConnectionAndACashier) {
  for (const auto& c : shift_refusals()) {
    SCOPED_TRACE(c.name);
    ShiftBackend tb(register_state(c.shift_open), 5000, kkt_emulator::CommandTable::standard(), c.signed_in);
    // An empty SessionStore replaces the session, so the backend has no session ids to find.
    if (!c.connected) tb.backend.session = std::make_shared<SessionStore>();
    const auto made = TestBackend::run(print_x_report(tb.backend, true));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().to_reply(), c.refusal);
    EXPECT_EQ(tb.rows("SELECT count(*) FROM document"), Lines{"0"});
    EXPECT_TRUE(tb.printed().empty());
  }
}

TEST(NotFiscalXReport, IsStoredWithTheShiftsCountersAndNotPrintedUnlessAsked) {
  ShiftBackend tb(register_state(), 0);
  ASSERT_TRUE(TestBackend::run(deposit_cash(tb.backend, 100000, std::nullopt, std::nullopt, false)));
  ASSERT_TRUE(TestBackend::run(withdraw_cash(tb.backend, 30000, std::nullopt, std::nullopt, false)));

  const auto first = x_report(tb, false);
  // When printing is not asked for, the printed outcome stays a success and the printer receives
  // nothing.
  EXPECT_TRUE(first.printed);
  EXPECT_TRUE(tb.printed().empty());
  EXPECT_EQ(first.document.header.code, kXReportCode);
  EXPECT_EQ(first.document.header.shift_number, kShift);
  // One deposit of 100000 and one withdrawal of 30000 leave cash of 100000 − 30000 = 70000, with
  // no encashment and no proceeds.
  EXPECT_EQ(first.document.not_fiscal_sum_report,
            (docs_parser::NotFiscalSumReport{1, 100000, 1, 30000, 0, 0, 0, 70000}));
  ASSERT_TRUE(first.document.fiscal_sum_report);
  EXPECT_EQ(first.document.fiscal_sum_report->receiptCount, 0u);

  // Nothing happened in between: the second report counts the same (reports enter no counter).
  const auto second = x_report(tb, false);
  EXPECT_EQ(second.document.fiscal_sum_report, first.document.fiscal_sum_report);
  EXPECT_EQ(second.document.not_fiscal_sum_report, first.document.not_fiscal_sum_report);

  // Both reports are stored as -7 rows with amount 0, shift 3, cashbox 1, drive 1 and coworker 2.
  EXPECT_EQ(tb.rows("SELECT code_id, amount_cash, shift_number, cashbox_id, fiscal_drive_id, coworker_id FROM document "
                    "WHERE code_id = -7 ORDER BY id"),
            (Lines{"-7|0|3|1|1|2", "-7|0|3|1|1|2"}));
  // The first row's data column is byte for byte the JSON of the returned document.
  EXPECT_EQ(tb.rows("SELECT data FROM document WHERE code_id = -7 ORDER BY id LIMIT 1"),
            Lines{NotFiscalDocument{first.document}.to_json()});
}

TEST(NotFiscalXReport, PrintsTheCountersOfTheShift) {
  ShiftBackend tb(register_state(), 0);
  ASSERT_TRUE(TestBackend::run(deposit_cash(tb.backend, 100000, std::nullopt, std::nullopt, false)));
  ASSERT_TRUE(TestBackend::run(withdraw_cash(tb.backend, 30000, std::nullopt, std::nullopt, false)));
  ASSERT_TRUE(TestBackend::run(encash(tb.backend, 20000, std::nullopt, std::nullopt, false)));

  const auto report = x_report(tb, true);
  ASSERT_TRUE(report.printed) << report.printed.error();
  const auto& header = report.document.header;
  const Lines expected = {
      "ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ",
      "БЕЗ ГАШЕНИЯ",
      "ООО Ромашка",
      "ИНН 7707083893",
      line("КАССИР", "Петров Иван Сергеевич"),
      printed_time(*header.date_time),
      line("СМЕНА", "3"),
      line("РН ККТ", *header.kkt_reg_id),
  };
  const auto printed = tb.printed();
  ASSERT_GE(printed.size(), expected.size());
  // The first eight lines must match exactly; the time line is formatted from the stored header's
  // date_time.
  EXPECT_EQ(Lines(printed.begin(), printed.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_TRUE(print_testing::has_line_with(printed, "Счетчики итогов ФН"));
  EXPECT_TRUE(print_testing::has_line_with(printed, "ВСЕГО ЧЕКОВ"));
  // This register is not a strict-reporting one, so no БСО line is printed.
  EXPECT_FALSE(print_testing::has_line_with(printed, "БСО"));

  // The cash block to the end of the printout: every line of the six above 0, then the drive's
  // number and five empty lines.
  const auto cash = std::ranges::find(printed, "Наличность");
  ASSERT_NE(cash, printed.end());
  // Amounts print divided by 100: 100000 → 1000.00, 30000 → 300.00, 20000 → 200.00, and the cash
  // is 100000 − 30000 − 20000 = 50000 → 500.00.
  EXPECT_EQ(Lines(cash, printed.end()), (Lines{
                                            "Наличность",
                                            line("ВНЕСЕНИЙ", "1"),
                                            line("СУММА ВНЕСЕНИЙ", "1000.00"),
                                            line("ИЗЪЯТИЙ", "1"),
                                            line("СУММА ИЗЪЯТИЙ", "300.00"),
                                            line("ИНКАССАЦИЙ", "1"),
                                            line("СУММА ИНКАССАЦИЙ", "200.00"),
                                            line("ВЫРУЧКА", "0.00"),
                                            line("НАЛИЧНОСТЬ", "500.00"),
                                            line("ФН", *header.fiscal_drive_number),
                                            "",
                                            "",
                                            "",
                                            "",
                                            "",
                                        }));
}

TEST(NotFiscalXReport, AShiftWithoutCashDocumentsPrintsOnlyProceedsAndCash) {
  ShiftBackend tb(register_state(/*shift_open=*/true, /*bso=*/true), 5000);
  const auto report = x_report(tb, true);
  ASSERT_TRUE(report.printed) << report.printed.error();
  const auto printed = tb.printed();
  // A register for strict-reporting forms counts forms, not receipts.
  EXPECT_TRUE(print_testing::has_line_with(printed, "ВСЕГО БСО"));
  // No receipt counter is printed on such a register.
  EXPECT_FALSE(print_testing::has_line_with(printed, "ЧЕКОВ"));
  const auto cash = std::ranges::find(printed, "Наличность");
  ASSERT_NE(cash, printed.end());
  // The shift has no stored document yet: "cash" is 0 whatever the drawer holds.
  EXPECT_EQ(Lines(cash, cash + 4), (Lines{"Наличность", line("ВЫРУЧКА", "0.00"), line("НАЛИЧНОСТЬ", "0.00"),
                                          line("ФН", *report.document.header.fiscal_drive_number)}));
}

TEST(NotFiscalXReport, APrinterFailureKeepsTheStoredReport) {
  // The report is saved before it is printed, so the refused line leaves the -7 row stored while
  // printed carries error 100.
  ShiftBackend tb(register_state(), 0, printer_refusing("ГАШЕНИЯ"));
  const auto made = TestBackend::run(print_x_report(tb.backend, true));
  ASSERT_TRUE(made) << made.error();
  ASSERT_FALSE(made->printed);
  // The register's answer to the refused line (out of paper) is the printing outcome.
  EXPECT_EQ(made->printed.error().to_reply(), (ErrorReply{100, "Ошибка принтера (2)", std::nullopt}));
  EXPECT_EQ(tb.rows("SELECT code_id FROM document"), Lines{"-7"});
}

}  // namespace backend::not_fiscal::x_report_testing
