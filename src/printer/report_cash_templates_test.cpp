// The templates printed by name: the counter macros of "sumReport.ptl", the X and Z reports, the
// four cash documents, the archive document and the 1C text document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/template_test_support.hpp"

namespace {

using nlohmann::json;
using printer::template_test::empty_lines;
using printer::template_test::FailureCase;
using printer::template_test::missing_key_failures;
using printer::template_test::run_cases;
using printer::template_test::run_failures;
using printer::template_test::operator+;
using template_engine::ErrorKind;
using Lines = std::vector<std::string_view>;

// Parses both JSON texts, applies the patch to the base with nlohmann's merge_patch (JSON Merge
// Patch, RFC 7386), and returns the compact dump. Objects merge key by key, and later keys replace
// earlier ones. A null in the patch removes that key from the result instead of storing null.
// json::parse throws on malformed input, so a typo in a literal aborts the test instead of
// producing a wrong case.
std::string merged(const char* base, const char* patch) {
  json doc = json::parse(base);
  doc.merge_patch(json::parse(patch));
  return doc.dump();
}

// ---------------------------------------------------------------------------------------------
// X and Z reports, and through them the counter macros.

const char* const kReport = R"({"user": "ООО Ромашка", "userInn": "7700000000", "dateTime": "2021-03-04T05:06:07",
    "shiftNumber": 7, "kktRegId": "0000000001012345", "fiscalDriveNumber": "9999078900000001"})";

// The report date "2021-03-04T05:06:07" prints as "04.03.21 05:06": day, month and two-digit year,
// then hours and minutes, with the seconds dropped.
const Lines kReportHead = {"~|~ООО Ромашка", "~|~ИНН 7700000000", "04.03.21 05:06", "СМЕНА ~>~7",
                           "РН ККТ ~>~0000000001012345"};
// Every report ends with the fiscal drive number followed by five empty lines. Lines are joined
// with the support header's operator+.
const Lines kReportEnd = Lines{"ФН ~>~9999078900000001"} + empty_lines(5);

// Builds one set of cases for both the X and Z reports, so the two templates are held to an
// identical layout and differ only in the title passed in. Amounts are in kopecks: totalSum 1
// prints "0.01" and depositAmount 1000 prints "10.00". With the bso flag set, "ВСЕГО ЧЕКОВ"
// becomes "ВСЕГО БСО" and "КОЛ. ЧЕКОВ" becomes "КОЛ. БСО".
std::vector<printer::template_test::Case> report_cases(std::string_view title) {
  // The title line goes before the organisation lines, and every case except the cashier one
  // shares this head.
  const Lines head = Lines{title} + kReportHead;
  // When both counter blocks are absent or empty objects, they still leave two empty lines between
  // the head and the end. The cashier line is inserted between the INN and the date, and an empty
  // operator string prints nothing. A cash block holding only zeros still prints its title and
  // both lines as "0.00".
  return {
      {"neither counter block: two empty lines", kReport, "{}", head + Lines{"", ""} + kReportEnd},
      {"null blocks count as absent",
       merged(kReport, R"({"fiscalSumReport": null, "notFiscalSumReport": null, "operator": ""})"), "{}",
       head + Lines{"", ""} + kReportEnd},
      {"the cashier", merged(kReport, R"({"operator": "Кассир Петрова"})"), "{}",
       Lines{title, "~|~ООО Ромашка", "~|~ИНН 7700000000", "КАССИР ~>~Кассир Петрова", "04.03.21 05:06",
             "СМЕНА ~>~7", "РН ККТ ~>~0000000001012345", "", ""} +
           kReportEnd},
      {"only the fiscal counters", merged(kReport, R"({"fiscalSumReport": {"receiptCount": 3}})"), "{}",
       head + Lines{"", "~|~Счетчики итогов ФН", "", "ВСЕГО ЧЕКОВ ~>~3", ""} + kReportEnd},
      {"only the cash counters", merged(kReport, R"({"notFiscalSumReport": {"proceeds": 0, "cash": 0}})"), "{}",
       head + Lines{"", "", "~|~Наличность", "ВЫРУЧКА ~>~0.00", "НАЛИЧНОСТЬ ~>~0.00"} + kReportEnd},
      {"empty counter objects are not set",
       merged(kReport, R"({"fiscalSumReport": {}, "notFiscalSumReport": {}})"), "{}",
       head + Lines{"", ""} + kReportEnd},
      {"both blocks for strict reporting forms",
       merged(kReport, R"({"fiscalSumReport": {"receiptCount": 3, "sellOper": {"receiptCount": 3, "totalSum": 1}},
                           "notFiscalSumReport": {"depositCount": 1, "depositAmount": 1000}})"),
       R"({"bso": true, "nds20": true})",
       head + Lines{"",
                    "~|~Счетчики итогов ФН",
                    "",
                    "ВСЕГО БСО ~>~3",
                    "",
                    "КОЛ. БСО ПРИХ. ~>~3",
                    "СУММА ПРИХ. всего ~>~0.01",
                    "",
                    "~|~Наличность",
                    "ВНЕСЕНИЙ ~>~1",
                    "СУММА ВНЕСЕНИЙ ~>~10.00"} +
           kReportEnd},
  };
}

// Runs the shared cases against the X report, then the error cases: one per required key, plus a
// date the template's date filter must reject.
TEST(XReportTemplate, Lines) {
  run_cases("xReport.ptl", report_cases("~|~ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ БЕЗ ГАШЕНИЯ"));
  // The list names each of the six keys in kReport. If the template starts to require another key,
  // the fixtures and this list must both grow.
  std::vector<FailureCase> failures =
      missing_key_failures(kReport, {"user", "userInn", "dateTime", "shiftNumber", "kktRegId", "fiscalDriveNumber"});
  // Month 13 and day 45 are out of range, so rendering must fail with ErrorKind::filter rather
  // than print a garbled date.
  failures.push_back({"a date the filter cannot read", merged(kReport, R"({"dateTime": "2021-13-45"})"),
                      ErrorKind::filter});
  // All failure cases run against the same template as the line cases above.
  run_failures("xReport.ptl", failures);
}

// Uses the same cases as the X report with only the title changed. The Z test checks only missing
// keys and has no unreadable-date case.
TEST(ZReportTemplate, Lines) {
  run_cases("zReport.ptl", report_cases("~|~ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ С ГАШЕНИЕМ"));
  run_failures("zReport.ptl", missing_key_failures(kReport, {"user", "userInn", "dateTime", "shiftNumber", "kktRegId",
                                                             "fiscalDriveNumber"}));
}

// Every counter of every group with a distinct value, zeros, and both wordings.
TEST(SumReportTemplate, EveryCounter) {
  // Each counter of a receipt operation gets its own value from 1 to 15, so every printed line can
  // be traced to its key. All of them are kopecks except receiptCount, e.g. cashSum 2 prints
  // "0.02".
  const char* const operation = R"({"receiptCount": 1, "cashSum": 2, "ecashSum": 3, "prepaidSum": 4,
      "creditSum": 5, "provisionSum": 6, "totalSum": 7, "tax18Sum": 8, "tax10Sum": 9, "tax18118Sum": 10,
      "tax10110Sum": 11, "tax0Sum": 12, "taxFreeSum": 13, "tax20Sum": 14, "tax20120Sum": 15})";
  // Correction counters get values 1 to 16. The two correction counts print as plain numbers and
  // the rest print as kopecks.
  const char* const correction = R"({"selfCorrectionCount": 1, "orderCorrectionCount": 2, "cashSum": 3,
      "ecashSum": 4, "prepaidSum": 5, "creditSum": 6, "provisionSum": 7, "totalSum": 8, "tax18CorrectionSum": 9,
      "tax10CorrectionSum": 10, "tax18118CorrectionSum": 11, "tax10110CorrectionSum": 12, "tax0CorrectionSum": 13,
      "taxFreeCorrectionSum": 14, "tax20CorrectionSum": 15, "tax20120CorrectionSum": 16})";
  // The top-level receiptCount and receiptCorrectionCount are both 0 here, and both still print
  // ("ВСЕГО ЧЕКОВ ~>~0", "ЧЕКОВ КОРРЕКЦИИ ~>~0"). The zeros test below shows that zero counters
  // inside a group print nothing.
  json counters = {{"receiptCount", 0},
                   {"sellOper", json::parse(operation)},
                   {"sellReturnOper", json::parse(operation)},
                   {"buyOper", json::parse(operation)},
                   {"buyReturnOper", json::parse(operation)},
                   {"receiptCorrection",
                    {{"receiptCorrectionCount", 0},
                     {"sellCorrection", json::parse(correction)},
                     {"buyCorrection", json::parse(correction)}}}};
  // Both blocks are assigned onto a parsed copy of kReport, so the head and end lines match
  // kReportHead and kReportEnd.
  json doc = json::parse(kReport);
  doc["fiscalSumReport"] = counters;
  // proceeds is negative to show the sign survives the kopeck conversion: -400 prints "-4.00".
  doc["notFiscalSumReport"] = json::parse(R"({"depositCount": 1, "depositAmount": 100, "withdrawalCount": 2,
      "withdrawalAmount": 200, "encashmentCount": 3, "encashmentAmount": 300, "proceeds": -400, "cash": 500})");

  // Appends one receipt-operation group: an empty line, then fifteen lines in template order. That
  // order is 18%, 20%, 10%, then the 18/118, 20/120 and 10/110 lines, so it differs from the key
  // order in the data. The three payment lines (advance, credit, other form) carry no operation
  // name.
  const auto operation_lines = [](std::string_view op, std::vector<std::string>& out) {
    const std::string o(op);
    out.push_back("");
    // A braced list deduces a single element type, so the literals without the operation name are
    // wrapped in std::string to match the concatenated elements.
    for (const std::string& line :
         {"КОЛ. ЧЕКОВ " + o + " ~>~1", "СУММА " + o + " НАЛИЧН. ~>~0.02", "СУММА " + o + " БЕЗНАЛИЧ. ~>~0.03",
          std::string("СУММА ПРЕДВАРИТЕЛЬНЫХ ОПЛАТ (АВАНСОВ) ~>~0.04"),
          std::string("СУММА ПОСЛЕДУЮЩИХ ОПЛАТ (КРЕДИТОВ) ~>~0.05"), std::string("СУММА ИНОЙ ФОРМОЙ ОПЛАТЫ ~>~0.06"),
          "СУММА " + o + " всего ~>~0.07", "СУММА НДС 18% " + o + " ~>~0.08", "СУММА НДС 20% " + o + " ~>~0.14",
          "СУММА НДС 10% " + o + " ~>~0.09", "СУМ. НДС РАСЧ. 18/118 " + o + " ~>~0.10",
          "СУМ. НДС РАСЧ. 20/120 " + o + " ~>~0.15", "СУМ. НДС РАСЧ. 10/110 " + o + " ~>~0.11",
          "ОБОРОТ С НДС 0% " + o + " ~>~0.12", "ОБОРОТ БЕЗ НДС " + o + " ~>~0.13"}) {
      // Each expected line is copied into out, which the caller owns.
      out.push_back(line);
    }
  };
  // Appends one correction group: an empty line, then sixteen lines with the same tax ordering as
  // the operation groups, each tax line prefixed "КОР.".
  const auto correction_lines = [](std::string_view op, std::vector<std::string>& out) {
    const std::string o(op);
    out.push_back("");
    // The same std::string wrapping keeps the braced list of one type.
    for (const std::string& line :
         {"КОЛ. КОРР. " + o + " САМОСТ. ~>~1", "КОЛ. КОРР. " + o + " ПО ПРЕДПИС. ~>~2",
          "СУММА " + o + " НАЛИЧН. ~>~0.03", "СУММА " + o + " БЕЗНАЛИЧ. ~>~0.04",
          std::string("СУММА ПРЕДВАРИТЕЛЬНЫХ ОПЛАТ (АВАНСОВ) ~>~0.05"),
          std::string("СУММА ПОСЛЕДУЮЩИХ ОПЛАТ (КРЕДИТОВ) ~>~0.06"), std::string("СУММА ИНОЙ ФОРМОЙ ОПЛАТЫ ~>~0.07"),
          "СУММА " + o + " всего ~>~0.08", "СУММА КОР. НДС 18% " + o + " ~>~0.09",
          "СУММА КОР. НДС 20% " + o + " ~>~0.15", "СУММА КОР. НДС 10% " + o + " ~>~0.10",
          "СУММА КОР. НДС РАСЧ. 18/118 " + o + " ~>~0.11", "СУММА КОР. НДС РАСЧ. 20/120 " + o + " ~>~0.16",
          "СУММА КОР. НДС РАСЧ. 10/110 " + o + " ~>~0.12", "КОР. ОБОРОТА С НДС0% " + o + " ~>~0.13",
          "КОР. ОБОРОТА БЕЗ НДС " + o + " ~>~0.14"}) {
      // Lines are appended in place after whatever the caller has already collected.
      out.push_back(line);
    }
  };
  // expected holds std::string so the lambdas can append concatenated lines. It is copied from the
  // head first, and the title is then inserted before it.
  std::vector<std::string> expected(kReportHead.begin(), kReportHead.end());
  expected.insert(expected.begin(), "~|~ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ БЕЗ ГАШЕНИЯ");
  // The fiscal block opens with an empty line, its title, another empty line and the total receipt
  // count.
  for (const char* line : {"", "~|~Счетчики итогов ФН", "", "ВСЕГО ЧЕКОВ ~>~0"}) expected.push_back(line);
  // The four operation groups appear in this order: sale, sale return, purchase, purchase return.
  operation_lines("ПРИХ.", expected);
  operation_lines("ВОЗВР. ПРИХ.", expected);
  operation_lines("РАСХ.", expected);
  operation_lines("ВОЗВР. РАСХ.", expected);
  // The correction section opens with an empty line and its count, followed by the sale and
  // purchase correction groups.
  expected.push_back("");
  expected.push_back("ЧЕКОВ КОРРЕКЦИИ ~>~0");
  correction_lines("ПРИХ.", expected);
  correction_lines("РАСХ.", expected);
  // The cash block runs deposits, withdrawals and encashments, each as a count then an amount (100
  // prints "1.00"), then proceeds and cash. kReportEnd is written out line by line here because
  // expected is a vector of std::string.
  for (const char* line : {"", "~|~Наличность", "ВНЕСЕНИЙ ~>~1", "СУММА ВНЕСЕНИЙ ~>~1.00", "ИЗЪЯТИЙ ~>~2",
                           "СУММА ИЗЪЯТИЙ ~>~2.00", "ИНКАССАЦИЙ ~>~3", "СУММА ИНКАССАЦИЙ ~>~3.00", "ВЫРУЧКА ~>~-4.00",
                           "НАЛИЧНОСТЬ ~>~5.00", "ФН ~>~9999078900000001", "", "", "", "", ""}) {
    expected.push_back(line);
  }
  // The string_view vector points into expected, which stays alive until run_cases returns.
  run_cases("xReport.ptl", {{"every counter", doc.dump(), R"({"nds20": true})",
                             std::vector<std::string_view>(expected.begin(), expected.end())}});
}

// Shows which zero or empty counters drop out and which keep only their spacing, under the bso
// wording.
TEST(SumReportTemplate, ZerosAndTheStrictFormWording) {
  // sellOper holds only zeros and buyOper is empty, and each still adds one empty line. The
  // correction count 4 and the order count 3 print, while the zero self-correction count does not.
  // buyCorrection with totalSum 0 leaves only its empty line. In the cash block, depositAmount -5
  // prints nothing next to a zero depositCount.
  const char* const zeros = R"({"fiscalSumReport": {"sellOper": {"receiptCount": 0, "cashSum": 0, "totalSum": 0},
      "buyOper": {}, "receiptCorrection": {"receiptCorrectionCount": 4,
      "sellCorrection": {"selfCorrectionCount": 0, "orderCorrectionCount": 3}, "buyCorrection": {"totalSum": 0}}},
      "notFiscalSumReport": {"depositCount": 0, "depositAmount": -5, "withdrawalCount": 0, "withdrawalAmount": 0,
      "encashmentCount": 0, "encashmentAmount": 0}})";
  // After the fiscal title the expected lines are: a blank, blank lines for sellOper, buyOper and
  // the correction section, then the correction count. Under the cash title no lines appear,
  // because the zero counts and amounts all drop out and proceeds and cash are absent.
  run_cases("xReport.ptl",
            {
                {"zero counters print only their groups' empty lines", merged(kReport, zeros), R"({"bso": true})",
                 Lines{"~|~ОТЧЕТ О СОСТОЯНИИ СЧЕТЧИКОВ ККТ БЕЗ ГАШЕНИЯ"} + kReportHead +
                     Lines{"", "~|~Счетчики итогов ФН", "", "", "", "", "БСО КОРРЕКЦИИ ~>~4", "",
                           "КОЛ. КОРР. ПРИХ. ПО ПРЕДПИС. ~>~3", "", "", "~|~Наличность"} +
                     kReportEnd},
            });
}

// ---------------------------------------------------------------------------------------------
// Cash documents.

const char* const kCash = R"({"user": "ООО Ромашка", "userInn": "7700000000", "dateTime": "2021-03-04T05:06:07",
    "kktRegId": "0000000001012345", "fiscalDriveNumber": "9999078900000001"})";
// Cash documents print the organisation and INN without a date or shift in the head.
const Lines kCashHead = {"~|~ООО Ромашка", "~|~ИНН 7700000000"};
// Unlike the reports, the registration number and the fiscal drive number both come at the end of
// a cash document.
const Lines kCashEnd = Lines{"РН ККТ ~>~0000000001012345", "ФН ~>~9999078900000001"} + empty_lines(5);

// One of the four cash-document templates that share a single layout, with the wording that
// differs between them.
struct CashDocument {
  const char* name;
  std::string_view title;
  std::string_view amount_line;       // for an amount of 12345
  std::string_view zero_amount_line;  // for an amount of 0
  // False only for correctionCash.ptl, whose expected lines never contain a "СМЕНА" line.
  bool shift_line;
};

// Checks all four cash templates with the same three cases and the same required keys, varying
// only the title, amount wording and shift line.
TEST(CashDocumentTemplates, Lines) {
  const CashDocument documents[] = {
      {"depositCash.ptl", "~|~ВНЕСЕНИЕ", "ВНЕСЕНИЕ ~>~123.45", "ВНЕСЕНИЕ ~>~0.00", true},
      {"withdrawalCash.ptl", "~|~ИЗЪЯТИЕ", "ИЗЪЯТИЕ ~>~123.45", "ИЗЪЯТИЕ ~>~0.00", true},
      {"encashment.ptl", "~|~ИНКАССАЦИЯ", "ИНКАССАЦИЯ ~>~123.45", "ИНКАССАЦИЯ ~>~0.00", true},
      {"correctionCash.ptl", "~|~КОРРЕКЦИЯ НАЛИЧНЫХ", "КОРРЕКЦИЯ ~>~123.45", "КОРРЕКЦИЯ ~>~0.00", false},
  };
  // Loops over every document so that a layout change must hold for all four templates.
  for (const CashDocument& document : documents) {
    // Labels any failure with the template file, since all four share the assertions in this loop.
    SCOPED_TRACE(document.name);
    const Lines head = Lines{document.title} + kCashHead;
    // The shift line is expected only when shiftNumber is present and the template prints it.
    const Lines shift = document.shift_line ? Lines{"СМЕНА ~>~7"} : Lines{};
    // With only the required keys, the body is just the date, with no shift, reason, comment or
    // amount. amount 12345 prints "123.45". When present but empty, the reason and comment still
    // print their headers followed by an empty line, the operator prints nothing, shiftNumber 0
    // prints "СМЕНА ~>~0" and amount 0 prints "0.00".
    run_cases(
        document.name,
        {
            {"only the needed keys", kCash, "{}", head + Lines{"04.03.21 05:06"} + kCashEnd},
            {"every line",
             merged(kCash, R"({"operator": "Кассир Петрова", "shiftNumber": 7, "reason": "Размен",
                               "comment": "Утро", "amount": 12345})"),
             R"({"bso": true, "nds20": true})",
             head + Lines{"КАССИР ~>~Кассир Петрова", "04.03.21 05:06"} + shift +
                 Lines{"ОСНОВАНИЕ:", "Размен", "КОММЕНТАРИЙ:", "Утро", document.amount_line} + kCashEnd},
            {"present but empty or zero",
             merged(kCash, R"({"operator": "", "shiftNumber": 0, "reason": "", "comment": "", "amount": 0})"), "{}",
             head + Lines{"04.03.21 05:06"} + (document.shift_line ? Lines{"СМЕНА ~>~0"} : Lines{}) +
                 Lines{"ОСНОВАНИЕ:", "", "КОММЕНТАРИЙ:", "", document.zero_amount_line} + kCashEnd},
        });
    // shiftNumber, operator, reason, comment and amount are not in the required list. The "only
    // the needed keys" case above renders without any of them.
    run_failures(document.name,
                 missing_key_failures(kCash, {"user", "userInn", "dateTime", "kktRegId", "fiscalDriveNumber"}));
  }
}

// ---------------------------------------------------------------------------------------------
// Archive document and 1C text document.

const char* const kArchive = R"({"code": 3, "dateTime": "2021-03-04T05:06:07", "fiscalDocumentNumber": 17,
    "fiscalSign": 4000000001})";

// Archive documents print a title chosen by document code, the raw date, the document number and
// the fiscal sign, then optional lines.
TEST(ArchiveDocumentTemplate, Lines) {
  // The archive date prints exactly as given ("2021-03-04T05:06:07") and is not reformatted the
  // way report dates are.
  const Lines body = {"2021-03-04T05:06:07", "ФД ~>~17", "ФП ~>~4000000001"};
  // In the full case, taxationTypes [0, 2] prints "ОСН, УСН доход - расход". correctionReasonCode
  // 4 prints the words "Изменение настроек ККТ", and correctionReasonCodes [0, 2] prints "1, 3".
  // operationType 2 prints "ВОЗВРАТ ПРИХОДА" and totalSum 12345 prints "123.45". In the empty
  // case, the taxation and both reason lines keep their labels with empty values. A zero pending
  // count drops the date line even though a date is given. operationType 0 prints an empty line,
  // and an empty confirmation object prints nothing.
  std::vector<printer::template_test::Case> cases = {
      {"every line",
       merged(kArchive, R"({"taxationTypes": [0, 2], "encryptionSign": true, "offlineMode": true, "autoMode": true,
           "serviceSign": true, "bsoSign": true, "internetSign": true, "exciseDutyProductSign": true,
           "gamblingSign": true, "lotterySign": true, "printInMachineSign": true, "ofdInn": "7704211201",
           "correctionReasonCode": 4, "correctionReasonCodes": [0, 2], "shiftNumber": 7,
           "notTransmittedDocumentsQuantity": 2, "notTransmittedDocumentDateTime": "2021-03-01T10:00",
           "operationType": 2, "totalSum": 12345,
           "operatorConfirmation": {"ofdDateTime": "2021-03-04T05:07", "ofdFiscalSign": "ABC123"}})"),
       "{}",
       Lines{"", "~|~КАССОВЫЙ ЧЕК"} + body +
           Lines{"СНО ~>~ОСН, УСН доход - расход", "ШФД", "АВТОНОМН. РЕЖИМ", "АВТОМАТ. РЕЖИМ", "ККТ ДЛЯ УСЛУГ", "АС БСО",
                 "ККТ ДЛЯ ИНТЕРНЕТ", "ПОДАКЦИЗНЫЕ ТОВАРЫ", "ПРОВЕДЕНИЕ АЗАРТНОЙ ИГРЫ", "ПРОВЕДЕНИЕ ЛОТЕРЕИ",
                 "ПРИНТЕР В АВТОМАТЕ", "ИНН ОФД ~>~7704211201", "ИЗМ. СВЕД. О ККТ ~>~Изменение настроек ККТ",
                 "ИЗМ. СВЕД. О ККТ ~>~1, 3", "СМЕНА ~>~7", "НЕПЕРЕДАННЫХ ФД ~>~2",
                 "ФД НЕ ПЕРЕДАНЫ С ~>~2021-03-01T10:00", "ВОЗВРАТ ПРИХОДА", "ИТОГ ~>~123.45",
                 "ПОДТВЕРЖДЕНИЕ ОФД ~>~2021-03-04T05:07", "ABC123"} +
           empty_lines(5)},
      {"present but false, zero or empty",
       merged(kArchive, R"({"taxationTypes": [], "encryptionSign": false, "offlineMode": false, "ofdInn": "",
           "correctionReasonCode": 0, "correctionReasonCodes": [], "shiftNumber": 0,
           "notTransmittedDocumentsQuantity": 0, "notTransmittedDocumentDateTime": "2021-03-01T10:00",
           "operationType": 0, "totalSum": 0, "operatorConfirmation": {}})"),
       "{}",
       Lines{"", "~|~КАССОВЫЙ ЧЕК"} + body +
           Lines{"СНО ~>~", "ИЗМ. СВЕД. О ККТ ~>~", "ИЗМ. СВЕД. О ККТ ~>~", "СМЕНА ~>~0", "НЕПЕРЕДАННЫХ ФД ~>~0", "",
                 "ИТОГ ~>~0.00"} +
           empty_lines(5)},
      {"a null confirmation prints nothing", merged(kArchive, R"({"operatorConfirmation": null})"), "{}",
       Lines{"", "~|~КАССОВЫЙ ЧЕК"} + body + empty_lines(5)},
      {"a code without a title", merged(kArchive, R"({"code": 7})"), "{}", Lines{""} + body + empty_lines(5)},
  };
  // Maps each document code to its title. Code 7, used above, has no entry and prints only the
  // leading empty line.
  const std::pair<int, std::string_view> titles[] = {
      {1, "~|~ОТЧЕТ О РЕГИСТРАЦИИ"},
      {11, "~|~ОТЧЕТ ОБ ИЗМЕНЕНИИ ПАРАМЕТРОВ РЕГИСТРАЦИИ"},
      {2, "~|~ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ"},
      {21, "~|~ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ"},
      {3, "~|~КАССОВЫЙ ЧЕК"},
      {31, "~|~КАССОВЫЙ ЧЕК КОРРЕКЦИИ"},
      {4, "~|~БСО"},
      {41, "~|~БСО КОРРЕКЦИИ"},
      {5, "~|~ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ"},
      {6, "~|~ОТЧЕТ О ЗАКРЫТИИ ФН"},
  };
  // Adds one case per code, reusing kArchive with only "code" replaced.
  for (const auto& [code, title] : titles) {
    json doc = json::parse(kArchive);
    doc["code"] = code;
    // Each case name carries its code, e.g. "code 31", so a failing title is easy to find.
    cases.push_back({"code " + std::to_string(code), doc.dump(), "{}", Lines{"", title} + body + empty_lines(5)});
  }
  // The title cases are appended to the hand-written ones, and all run in a single call.
  run_cases("archiveDocument.ptl", cases);
  // Only the four keys in kArchive are treated as required. Every optional line in the full case
  // can be absent.
  run_failures("archiveDocument.ptl",
               missing_key_failures(kArchive, {"code", "dateTime", "fiscalDocumentNumber", "fiscalSign"}));
}

// A text document prints one leading empty line, then each row, then five empty lines.
TEST(TextDocumentTemplate, Lines) {
  // A row with text prints the text even when it also has a kind, and "~" in the text is doubled
  // ("a~b" becomes "a~~b"). A row with a kind and a value prints as a barcode line
  // "~|C[KIND]~value". A row with neither text nor kind prints nothing, and empty text prints an
  // empty line.
  run_cases("1c/text.ptl",
            {
                {"a text and a QR code", R"({"rows": [{"text": "A"}, {"kind": "QR", "value": "B"}]})", "{}",
                 Lines{"", "A", "~|C[QR]~B"} + empty_lines(5)},
                {"no rows", R"({"rows": []})", "{}", Lines{""} + empty_lines(5)},
                {"rows of every kind, a row of neither prints nothing",
                 R"({"rows": [{"text": ""}, {"kind": "EAN13", "value": "4600000000008"}, {"value": "x"},
                              {"text": "a~b", "kind": "QR"}, {"kind": "CODE39", "value": "ABC"},
                              {"kind": "EAN8", "value": "46000003"}]})",
                 "{}",
                 Lines{"", "", "~|C[EAN13]~4600000000008", "a~~b", "~|C[CODE39]~ABC", "~|C[EAN8]~46000003"} +
                     empty_lines(5)},
            });
  // A missing rows key, or a barcode row without a value, must fail with ErrorKind::absent_value.
  run_failures("1c/text.ptl", {{"no rows key", "{}", ErrorKind::absent_value},
                               {"a barcode without data", R"({"rows": [{"kind": "QR"}]})", ErrorKind::absent_value}});
  // A kind the markup does not know renders, but does not parse.
  auto text = printer::template_test::render("1c/text.ptl", json::parse(R"({"rows": [{"kind": "PDF417", "value": "x"}]})"),
                                             json::object());
  // ASSERT stops the test here if rendering failed, so the dereference on the next line only runs
  // on a rendered text.
  ASSERT_TRUE(text.has_value());
  // The rendered text must be rejected by printer::parser::parse, which returns an empty result
  // for PDF417.
  EXPECT_FALSE(printer::parser::parse(*text).has_value());
}

}  // namespace
