// The FFD 1.05 report templates: registration and re-registration reports, shift opening and
// closing, the state of settlements and the closing of the fiscal drive.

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

// The keys every report template needs.
const char* const kCommon = R"({
  "user": "ООО Ромашка", "userInn": "7700000000", "dateTime": "2021-03-04T05:06:07",
  "kktRegId": "0000000001012345", "retailAddress": "г. Москва, ул. Тверская, 1", "retailPlace": "Магазин",
  "fiscalDocumentNumber": 1, "fiscalDriveNumber": "9999078900000001", "fiscalSign": 123456789})";

// Layers two patches over kCommon in order, so a key in patch overrides the same key in
// base_patch. The default "{}" leaves the document unchanged. Merge-patch rules apply, so a null
// value would remove a key.
std::string doc_with(const char* base_patch, const char* patch = "{}") {
  json doc = json::parse(kCommon);
  doc.merge_patch(json::parse(base_patch));
  doc.merge_patch(json::parse(patch));
  return doc.dump();
}

// Every report starts with the organisation and its INN under the title.
const Lines kUser = {"~|~ООО Ромашка", "~|~ИНН 7700000000"};
// fiscalSign 123456789 prints as "0123456789", padded with zeros to ten digits.
// fiscalDocumentNumber prints unpadded.
const Lines kReportClosing = Lines{"ФД ~>~1", "ФН ~>~9999078900000001", "ФП ~>~0123456789"} + empty_lines(5);

// ---------------------------------------------------------------------------------------------
// Registration report and report on changed registration parameters.

const char* const kRegistration = R"({"code": 1, "kktNumber": "0499000001"})";

// The taxation line prints even when taxationTypes is absent, with an empty value. It is followed
// by the short date and the registration number.
const Lines kRegistrationHead = Lines{"СНО ~>~", "04.03.21 05:06", "РН ККТ ~>~0000000001012345"};
// The machine serial number, address and place follow the optional flag lines.
const Lines kRegistrationTail = {"ЗН ККТ ~>~0499000001", "г. Москва, ул. Тверская, 1", "МЕСТО РАСЧЕТОВ ~>~Магазин"};

// Every optional key of the registration report is set to a printing value. documentKktVersion and
// documentFdVersion 2 both print "1.05", fdKeyResource 400 prints "400 ДН.", and paymentAgentTypes
// [2, 3] prints a single joined line.
const char* const kRegistrationAllSet = R"({"taxationTypes": [0, 1, 5], "offlineMode": true,
    "printInMachineSign": true, "bsoSign": true, "encryptionSign": true, "autoMode": true, "internetSign": true,
    "machineNumber": "A-17", "exciseDutyProductSign": true, "serviceSign": true, "gamblingSign": true,
    "lotterySign": true, "paymentAgentTypes": [2, 3], "operator": "Кассир Петрова",
    "fnsSiteUrl": "www.nalog.gov.ru", "sellerEmail": "shop@example.ru", "ofdInn": "7704211201",
    "ofdName": "ОФД-Я", "kktVersion": "3.0.1", "documentKktVersion": 2, "documentFdVersion": 2,
    "fdKeyResource": 400, "fiscalReportsLeft": 11})";

// The flag lines follow the order of the keys above. The cashier line comes after the serial
// number here, while shift reports print it right after the INN.
const Lines kRegistrationAllSetLines = {"СНО ~>~ОСН, УСН доход, Патент",
                                        "04.03.21 05:06",
                                        "РН ККТ ~>~0000000001012345",
                                        "АВТОНОМН. РЕЖИМ",
                                        "ПРИНТЕР В АВТОМАТЕ",
                                        "АС БСО",
                                        "ШФД",
                                        "АВТОМАТ. РЕЖИМ",
                                        "ККТ ДЛЯ ИНТЕРНЕТ",
                                        "АВТОМАТ ~>~A-17",
                                        "ПОДАКЦИЗНЫЕ ТОВАРЫ",
                                        "ККТ ДЛЯ УСЛУГ",
                                        "ПРОВЕДЕНИЕ АЗАРТНОЙ ИГРЫ",
                                        "ПРОВЕДЕНИЕ ЛОТЕРЕИ",
                                        "~<~ПЛ. АГЕНТ, ПЛ. СУБАГЕНТ",
                                        "ЗН ККТ ~>~0499000001",
                                        "КАССИР ~>~Кассир Петрова",
                                        "г. Москва, ул. Тверская, 1",
                                        "МЕСТО РАСЧЕТОВ ~>~Магазин",
                                        "САЙТ ФНС ~>~www.nalog.gov.ru",
                                        "ЭЛ. АДР. ОТПРАВИТЕЛЯ ~>~shop@example.ru",
                                        "ИНН ОФД ~>~7704211201",
                                        "ОФД ~>~ОФД-Я",
                                        "ВЕР. ККТ ~>~3.0.1",
                                        "ФФД ККТ ~>~1.05",
                                        "ФФД ФН ~>~1.05",
                                        "РЕСУРС КЛЮЧЕЙ ~>~400 ДН.",
                                        "Оставшихся перерегистраций ~>~11"};

// Present but false, zero or empty: flags and texts that must be set print nothing, values that
// must only be present print.
const char* const kRegistrationAllEmpty = R"({"taxationTypes": [], "offlineMode": false,
    "printInMachineSign": false, "bsoSign": false, "encryptionSign": false, "autoMode": false,
    "internetSign": false, "machineNumber": "", "exciseDutyProductSign": false, "serviceSign": false,
    "gamblingSign": false, "lotterySign": false, "paymentAgentTypes": [], "operator": "", "fnsSiteUrl": "",
    "sellerEmail": "", "ofdInn": "", "ofdName": "", "kktVersion": "", "documentKktVersion": 0,
    "documentFdVersion": 9, "fdKeyResource": 0, "fiscalReportsLeft": 0})";

// Flags and texts drop out when false or empty. Both versions (0 and 9) keep their labels with
// empty values, and the key resource and remaining re-registrations print 0.
const Lines kRegistrationAllEmptyLines = kRegistrationHead + kRegistrationTail +
                                         Lines{"ФФД ККТ ~>~", "ФФД ФН ~>~", "РЕСУРС КЛЮЧЕЙ ~>~0 ДН.",
                                               "Оставшихся перерегистраций ~>~0"};

// Checks the registration report: the minimal document, every line set, every line present but
// empty, and a taxation list with an unknown code.
TEST(FiscalReportTemplate, Lines) {
  const Lines title = {"~|~ОТЧЕТ О РЕГИСТРАЦИИ"};
  // taxationTypes [3, 9, 4] prints "ЕНВД, , ЕСХН". Code 9 has no words and leaves an empty item
  // between the separators, while list order is kept.
  run_cases("fiscalReport.ptl",
            {
                {"only the needed keys", doc_with(kRegistration), "{}",
                 title + kUser + kRegistrationHead + kRegistrationTail + kReportClosing},
                {"every line set", doc_with(kRegistration, kRegistrationAllSet), "{}",
                 title + kUser + kRegistrationAllSetLines + kReportClosing},
                {"present but false, zero or empty", doc_with(kRegistration, kRegistrationAllEmpty),
                 R"({"bso": true, "nds20": true})", title + kUser + kRegistrationAllEmptyLines + kReportClosing},
                {"a taxation code without words", doc_with(kRegistration, R"({"taxationTypes": [3, 9, 4]})"), "{}",
                 title + kUser + Lines{"СНО ~>~ЕНВД, , ЕСХН", "04.03.21 05:06", "РН ККТ ~>~0000000001012345"} +
                     kRegistrationTail + kReportClosing},
            },
            "fiscalReport");
  // All ten required keys come from kCommon plus kktNumber. code is set in the document but is not
  // in the list.
  run_failures("fiscalReport.ptl",
               missing_key_failures(doc_with(kRegistration),
                                    {"user", "userInn", "dateTime", "kktRegId", "kktNumber", "retailAddress",
                                     "retailPlace", "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign"}));
}

// Counters with one line of every kind, and the lines they print with the given wording.
const char* const kCounters = R"({"receiptCount": 12,
    "sellOper": {"receiptCount": 10, "cashSum": 100000, "totalSum": 150000, "tax20Sum": 25000},
    "sellReturnOper": {"receiptCount": 0, "cashSum": 0},
    "receiptCorrection": {"receiptCorrectionCount": 2, "sellCorrection": {"selfCorrectionCount": 2, "cashSum": 500}}})";

// Expected lines for kCounters under either wording: only the argument "БСО" switches "ВСЕГО
// ЧЕКОВ", "КОЛ. ЧЕКОВ" and "ЧЕКОВ КОРРЕКЦИИ" to their strict-form versions. cashSum 100000 prints
// "1000.00" and 500 prints "5.00". The zero-valued sellReturnOper prints no counter lines.
Lines counter_lines(std::string_view receipts) {
  if (receipts == "БСО") {
    return {"",        "ВСЕГО БСО ~>~12",   "", "КОЛ. БСО ПРИХ. ~>~10", "СУММА ПРИХ. НАЛИЧН. ~>~1000.00",
            "СУММА ПРИХ. всего ~>~1500.00", "СУММА НДС 20% ПРИХ. ~>~250.00", "", "", "БСО КОРРЕКЦИИ ~>~2", "",
            "КОЛ. КОРР. ПРИХ. САМОСТ. ~>~2", "СУММА ПРИХ. НАЛИЧН. ~>~5.00"};
  }
  // Any other argument gives the receipt wording, which is used with no bso flag.
  return {"",        "ВСЕГО ЧЕКОВ ~>~12",   "", "КОЛ. ЧЕКОВ ПРИХ. ~>~10", "СУММА ПРИХ. НАЛИЧН. ~>~1000.00",
          "СУММА ПРИХ. всего ~>~1500.00", "СУММА НДС 20% ПРИХ. ~>~250.00", "", "", "ЧЕКОВ КОРРЕКЦИИ ~>~2", "",
          "КОЛ. КОРР. ПРИХ. САМОСТ. ~>~2", "СУММА ПРИХ. НАЛИЧН. ~>~5.00"};
}

// Checks the re-registration report with the registration cases plus change reasons and a totals
// block.
TEST(FiscalReportCorrectionTemplate, Lines) {
  const Lines title = {"~|~ОТЧЕТ ОБ ИЗМЕНЕНИИ ПАРАМЕТРОВ РЕГИСТРАЦИИ"};
  // Wraps kCounters as the fiscalDriveSumReports value of a patch.
  const std::string with_counters = std::string(R"({"fiscalDriveSumReports": )") + kCounters + "}";
  // correctionReasonCode 2 prints "Замена ОФД" first. Then each item of correctionReasonCodeEx
  // prints its own reason line (1 gives "Замена ФН", 3 gives "Изменение реквизитов"), and an empty
  // line follows. correctionReasonCodes prints bit positions counted from 1, so [0, 4, 31] gives
  // "1, 5, 32". A zero reason, an empty list and an empty counters object print nothing, including
  // the counters title.
  run_cases(
      "fiscalReportCorrection.ptl",
      {
          {"only the needed keys", doc_with(R"({"code": 11, "kktNumber": "0499000001"})"), "{}",
           title + kUser + kRegistrationHead + kRegistrationTail + kReportClosing},
          {"every registration line set", doc_with(R"({"code": 11, "kktNumber": "0499000001"})", kRegistrationAllSet),
           "{}", title + kUser + kRegistrationAllSetLines + kReportClosing},
          {"present but false, zero or empty",
           doc_with(R"({"code": 11, "kktNumber": "0499000001"})", kRegistrationAllEmpty), "{}",
           title + kUser + kRegistrationAllEmptyLines + kReportClosing},
          {"the last reason, then every reason, then an empty line",
           doc_with(R"({"code": 11, "kktNumber": "0499000001"})",
                    R"({"correctionReasonCode": 2, "correctionReasonCodeEx": [1, 3]})"),
           "{}",
           title + kUser + kRegistrationHead + kRegistrationTail +
               Lines{"ИЗМ. СВЕД. О ККТ ~>~Замена ОФД", "ИЗМ. СВЕД. О ККТ ~>~Замена ФН",
                     "ИЗМ. СВЕД. О ККТ ~>~Изменение реквизитов", ""} +
               kReportClosing},
          {"zero and empty reasons print nothing",
           doc_with(R"({"code": 11, "kktNumber": "0499000001"})",
                    R"({"correctionReasonCode": 0, "correctionReasonCodeEx": [], "fiscalDriveSumReports": {}})"),
           "{}", title + kUser + kRegistrationHead + kRegistrationTail + kReportClosing},
          {"totals counters", doc_with(R"({"code": 11, "kktNumber": "0499000001"})", with_counters.c_str()),
           R"({"bso": true})",
           title + kUser + kRegistrationHead + kRegistrationTail + Lines{"~|~Счетчики итогов ФН"} +
               counter_lines("БСО") + kReportClosing},
          {"reason bits are printed from 1",
           doc_with(R"({"code": 11, "kktNumber": "0499000001"})", R"({"correctionReasonCodes": [0, 4, 31]})"), "{}",
           title + kUser + kRegistrationHead + kRegistrationTail + Lines{"ИЗМ. СВЕД. О ККТ ~>~1, 5, 32"} + kReportClosing,
           /*direct_only=*/true},
      },
      "fiscalReportCorrection");
  // The required keys match the registration report's.
  run_failures("fiscalReportCorrection.ptl",
               missing_key_failures(doc_with(R"({"code": 11, "kktNumber": "0499000001"})"),
                                    {"user", "userInn", "dateTime", "kktRegId", "kktNumber", "retailAddress",
                                     "retailPlace", "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign"}));
}

// ---------------------------------------------------------------------------------------------
// Shift opening and closing, closing of the fiscal drive.

const char* const kShift = R"({"shiftNumber": 7})";
// Shift reports put the address and place before the date, then the shift and the registration
// number.
const Lines kShiftHead = {"г. Москва, ул. Тверская, 1", "МЕСТО РАСЧЕТОВ ~>~Магазин", "04.03.21 05:06", "СМЕНА ~>~7",
                          "РН ККТ ~>~0000000001012345"};

// Checks the shift-opening report: the minimal document, every line set, and every line present
// but empty.
TEST(OpenShiftTemplate, Lines) {
  const Lines title = {"~|~ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ"};
  // The four warning signs each print a fixed line. operatorMessages [1, 2, 7] prints one joined
  // line in list order, with an empty item for 2. documentKktVersion 3 prints "1.1", while 0 keeps
  // the label with an empty value. An empty kktVersion prints nothing.
  run_cases(
      "openShift.ptl",
      {
          {"only the needed keys", doc_with(kShift), "{}", title + kUser + kShiftHead + kReportClosing},
          {"every line set",
           doc_with(kShift, R"({"operator": "Кассир Петрова", "ofdResponseTimeoutSign": true,
                                "fiscalDriveReplaceRequiredSign": true, "fiscalDriveMemoryExceededSign": true,
                                "fiscalDriveExhaustionSign": true, "operatorMessages": [1, 2, 7],
                                "kktVersion": "3.0.1", "documentKktVersion": 3})"),
           "{}",
           title + kUser + Lines{"КАССИР ~>~Кассир Петрова"} + kShiftHead +
               Lines{"ОФД НЕ ОТВЕЧАЕТ", "РЕСУРС ФН МЕНЕЕ 3 ДНЕЙ", "ПАМЯТЬ ФН ЗАПОЛНЕНА", "РЕСУРС ФН МЕНЕЕ 30 ДНЕЙ",
                     "~<~ОШИБКА ФЛК, , ОФД АННУЛИРОВАН", "ВЕР. ККТ ~>~3.0.1", "ФФД ККТ ~>~1.1"} +
               kReportClosing},
          {"present but false, zero or empty",
           doc_with(kShift, R"({"operator": "", "ofdResponseTimeoutSign": false,
                                "fiscalDriveReplaceRequiredSign": false, "fiscalDriveMemoryExceededSign": false,
                                "fiscalDriveExhaustionSign": false, "operatorMessages": [], "kktVersion": "",
                                "documentKktVersion": 0})"),
           R"({"bso": true})", title + kUser + kShiftHead + Lines{"ФФД ККТ ~>~"} + kReportClosing},
      },
      "openShift");
  // The list holds the nine kCommon keys plus shiftNumber.
  run_failures("openShift.ptl",
               missing_key_failures(doc_with(kShift), {"user", "userInn", "retailAddress", "retailPlace", "dateTime",
                                                       "shiftNumber", "kktRegId", "fiscalDocumentNumber",
                                                       "fiscalDriveNumber", "fiscalSign"}));
}

// Checks the shift-closing report: counts, pending documents, signs, counter blocks and key
// resource.
TEST(CloseShiftTemplate, Lines) {
  const Lines title = {"~|~ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ"};
  const char* const quantities = R"({"shiftNumber": 7, "receiptsQuantity": 10, "documentsQuantity": 12})";
  // These two lines print for every close-shift case that lacks the bso flag.
  const Lines checks = {"ЧЕКОВ ЗА СМЕНУ ~>~10", "ФД ЗА СМЕНУ ~>~12"};
  // With bso, only the receipt count's wording changes. A pending date "2021-03-01T10:00:00"
  // prints the date only, "01.03.21". A zero pending count, or a count without a date, prints
  // "00.00.00". A date with no count prints nothing and is not read, so "x" passes. The shift
  // counters print under their own title, the drive counters with receiptCount 0 print their
  // total, and fdKeyResource prints even at 0.
  run_cases(
      "closeShift.ptl",
      {
          {"only the needed keys", doc_with(quantities), "{}", title + kUser + kShiftHead + checks + kReportClosing},
          {"strict reporting forms", doc_with(quantities), R"({"bso": true})",
           title + kUser + kShiftHead + Lines{"БСО ЗА СМЕНУ ~>~10", "ФД ЗА СМЕНУ ~>~12"} + kReportClosing},
          {"documents not transmitted since a date",
           doc_with(quantities, R"({"notTransmittedDocumentsQuantity": 3,
                                    "notTransmittedDocumentDateTime": "2021-03-01T10:00:00"})"),
           "{}",
           title + kUser + kShiftHead + checks +
               Lines{"НЕПЕРЕДАННЫХ ФД ~>~3", "ФД НЕ ПЕРЕДАНЫ С ~>~01.03.21"} + kReportClosing},
          {"no documents pending prints a zero date",
           doc_with(quantities, R"({"notTransmittedDocumentsQuantity": 0,
                                    "notTransmittedDocumentDateTime": "2021-03-01T10:00:00"})"),
           "{}",
           title + kUser + kShiftHead + checks + Lines{"НЕПЕРЕДАННЫХ ФД ~>~0", "ФД НЕ ПЕРЕДАНЫ С ~>~00.00.00"} +
               kReportClosing},
          {"pending documents without a date",
           doc_with(quantities, R"({"notTransmittedDocumentsQuantity": 2})"), "{}",
           title + kUser + kShiftHead + checks + Lines{"НЕПЕРЕДАННЫХ ФД ~>~2", "ФД НЕ ПЕРЕДАНЫ С ~>~00.00.00"} +
               kReportClosing},
          {"a date alone prints nothing", doc_with(quantities, R"({"notTransmittedDocumentDateTime": "x"})"), "{}",
           title + kUser + kShiftHead + checks + kReportClosing},
          {"signs, messages, counters and key resource",
           doc_with(quantities, (std::string(R"({"operator": "Кассир Петрова", "ofdResponseTimeoutSign": true,
                                    "fiscalDriveReplaceRequiredSign": true, "fiscalDriveMemoryExceededSign": true,
                                    "fiscalDriveExhaustionSign": true, "operatorMessages": [6], "fdKeyResource": 30,
                                    "shiftSumReports": )") +
                                 kCounters + R"(, "fiscalDriveSumReports": {"receiptCount": 0}})")
                                    .c_str()),
           "{}",
           title + kUser + Lines{"КАССИР ~>~Кассир Петрова"} + kShiftHead + checks +
               Lines{"ОФД НЕ ОТВЕЧАЕТ", "РЕСУРС ФН МЕНЕЕ 3 ДНЕЙ", "ПАМЯТЬ ФН ЗАПОЛНЕНА", "РЕСУРС ФН МЕНЕЕ 30 ДНЕЙ",
                     "~<~ТРЕБ. НАСТР. ККТ", "~|~Счетчики итогов смены"} +
               counter_lines("ЧЕКОВ") + Lines{"~|~Счетчики итогов ФН", "", "ВСЕГО ЧЕКОВ ~>~0", "РЕСУРС КЛЮЧЕЙ ~>~30 ДН."} +
               kReportClosing},
          {"present but false, zero or empty",
           doc_with(quantities, R"({"operator": "", "ofdResponseTimeoutSign": false, "operatorMessages": [],
                                    "shiftSumReports": {}, "fiscalDriveSumReports": {}, "fdKeyResource": 0})"),
           "{}", title + kUser + kShiftHead + checks + Lines{"РЕСУРС КЛЮЧЕЙ ~>~0 ДН."} + kReportClosing},
      },
      "closeShift");
  // The list holds the nine kCommon keys plus shiftNumber and the two quantities.
  std::vector<FailureCase> failures = missing_key_failures(
      doc_with(quantities), {"user", "userInn", "retailAddress", "retailPlace", "dateTime", "shiftNumber", "kktRegId",
                             "receiptsQuantity", "documentsQuantity", "fiscalDocumentNumber", "fiscalDriveNumber",
                             "fiscalSign"});
  // With a pending count of 1 the date is read, so a word instead of a date must fail with
  // ErrorKind::filter.
  failures.push_back({"a pending date the filter cannot read",
                      doc_with(quantities, R"({"notTransmittedDocumentsQuantity": 1,
                                               "notTransmittedDocumentDateTime": "вчера"})"),
                      ErrorKind::filter});
  // The missing-key cases and the unreadable-date case run together against closeShift.ptl.
  run_failures("closeShift.ptl", failures);
}

TEST(CloseArchiveTemplate, Lines) {
  const Lines title = {"~|~ОТЧЕТ О ЗАКРЫТИИ ФН"};
  // Adds a cashier and the shared counters, which print with the receipt wording under the fiscal
  // drive title.
  const std::string with_counters = std::string(R"({"operator": "Кассир", "fiscalDriveSumReports": )") + kCounters + "}";
  // An empty counters object prints nothing even with the bso flag, so no title is left hanging.
  run_cases("closeArchive.ptl",
            {
                {"only the needed keys", doc_with(kShift), "{}", title + kUser + kShiftHead + kReportClosing},
                {"cashier and counters", doc_with(kShift, with_counters.c_str()), "{}",
                 title + kUser + Lines{"КАССИР ~>~Кассир"} + kShiftHead + Lines{"~|~Счетчики итогов ФН"} +
                     counter_lines("ЧЕКОВ") + kReportClosing},
                {"empty counters print nothing", doc_with(kShift, R"({"fiscalDriveSumReports": {}})"),
                 R"({"bso": true})", title + kUser + kShiftHead + kReportClosing},
            },
            "closeArchive");
  // The list holds the nine kCommon keys plus shiftNumber.
  run_failures("closeArchive.ptl",
               missing_key_failures(doc_with(kShift), {"user", "userInn", "retailAddress", "retailPlace", "dateTime",
                                                       "shiftNumber", "kktRegId", "fiscalDocumentNumber",
                                                       "fiscalDriveNumber", "fiscalSign"}));
}

// ---------------------------------------------------------------------------------------------
// State of settlements.

TEST(CurrentStateReportTemplate, Lines) {
  // Checks the settlements report: a shift and pending documents, offline mode, zero values, and
  // two counter blocks.
  const Lines title = {"~|~ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ"};
  // Here the date follows the address and place, and the registration number comes last after the
  // optional lines.
  const Lines place = {"г. Москва, ул. Тверская, 1", "МЕСТО РАСЧЕТОВ ~>~Магазин", "04.03.21 05:06"};
  const Lines reg = {"РН ККТ ~>~0000000001012345"};
  // The first pending document number, the pending count and the date since which documents are
  // pending.
  const char* const pending = R"({"notTransmittedDocumentNumber": 5, "notTransmittedDocumentsQuantity": 2,
                                  "notTransmittedDocumentDateTime": "2021-03-01T10:00:00"})";
  // Both counter blocks are set, and each prints under the same "~|~Счетчики итогов ФН" title.
  const std::string two_counters = std::string(R"({"fiscalDriveSumReports": )") + kCounters +
                                   R"(, "notTransmittedDocumentsSumReports": {"receiptCount": 2}})";
  // offlineMode true prints "АВТОНОМН. РЕЖИМ" and drops every pending line, whatever values they
  // hold. With offlineMode false, a zero pending count prints its line and the "00.00.00" date. A
  // zero first-pending number prints nothing, and shiftNumber 0 still prints "СМЕНА ~>~0". The
  // second counter block prints only the total, "ВСЕГО БСО ~>~2".
  run_cases(
      "currentStateReport.ptl",
      {
          {"only the needed keys", doc_with(R"({"code": 21})"), "{}", title + kUser + place + reg + kReportClosing},
          {"a shift and pending documents", doc_with(R"({"shiftNumber": 7})", pending), "{}",
           title + kUser + place +
               Lines{"СМЕНА ~>~7", "ПЕРВЫЙ НЕПЕРЕДАННЫЙ ФД ~>~5", "НЕПЕРЕДАННЫХ ФД ~>~2",
                     "ФД НЕ ПЕРЕДАНЫ С ~>~01.03.21"} +
               reg + kReportClosing},
          {"offline: no pending lines whatever they hold",
           doc_with(R"({"offlineMode": true})", pending), "{}",
           title + kUser + place + Lines{"АВТОНОМН. РЕЖИМ"} + reg + kReportClosing},
          {"nothing pending", doc_with(R"({"offlineMode": false, "shiftNumber": 0})",
                                        R"({"notTransmittedDocumentNumber": 0, "notTransmittedDocumentsQuantity": 0})"),
           "{}",
           title + kUser + place +
               Lines{"СМЕНА ~>~0", "НЕПЕРЕДАННЫХ ФД ~>~0", "ФД НЕ ПЕРЕДАНЫ С ~>~00.00.00"} + reg + kReportClosing},
          {"both counter blocks under the same title", doc_with(R"({"code": 21})", two_counters.c_str()),
           R"({"bso": true})",
           title + kUser + place + reg + Lines{"~|~Счетчики итогов ФН"} + counter_lines("БСО") +
               Lines{"~|~Счетчики итогов ФН", "", "ВСЕГО БСО ~>~2"} + kReportClosing},
      },
      "currentStateReport");
  // The nine required keys are those of kCommon. code is in the document but is not in the list,
  // and neither is shiftNumber.
  run_failures("currentStateReport.ptl",
               missing_key_failures(doc_with(R"({"code": 21})"),
                                    {"user", "userInn", "retailAddress", "retailPlace", "dateTime", "kktRegId",
                                     "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign"}));
}

}  // namespace
