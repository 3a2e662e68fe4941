// "receipt.ptl" and "receiptCorrection.ptl": the printed lines for each condition of the header,
// the items, the sums and the closing lines, under both states of the print options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/template_test_support.hpp"

namespace {

using nlohmann::json;
using printer::template_test::Case;
using printer::template_test::empty_lines;
using printer::template_test::FailureCase;
using printer::template_test::run_cases;
using printer::template_test::run_failures;
using template_engine::ErrorKind;
using Lines = std::vector<std::string_view>;

// The keys every receipt needs.
const char* const kBase = R"({
  "code": 3, "user": "ООО Ромашка", "userInn": "7700000000", "dateTime": "2021-03-04T05:06:07",
  "operationType": 1, "kktRegId": "0000000001012345", "retailAddress": "г. Москва, ул. Тверская, 1",
  "retailPlace": "Магазин", "totalSum": 20000, "fiscalDocumentNumber": 3, "fiscalDriveNumber": "12",
  "fiscalSign": 45})";

// The base document with `patch` merged in (a null in the patch removes a key).
std::string receipt(const char* patch = "{}") {
  // Keys in the patch replace those of kBase and nested objects merge key by key, so one base
  // serves every case.
  json doc = json::parse(kBase);
  doc.merge_patch(json::parse(patch));
  return doc.dump();
}

// Receipts open with an empty line, then the centred (~|~) title, user and INN lines. Code 3 gives
// the title КАССОВЫЙ ЧЕК.
const Lines kTop = {"", "~|~КАССОВЫЙ ЧЕК", "~|~ООО Ромашка", "~|~ИНН 7700000000"};
// dateTime 2021-03-04T05:06:07 prints as 04.03.21 05:06, with a two-digit year and no seconds;
// operationType 1 prints as ПРИХОД.
const Lines kDateAndOperation = {"04.03.21 05:06", "ПРИХОД"};
// Text after ~>~ is the right part of a two-part line, which the formatter pads out to the paper
// width.
const Lines kRegister = {"РН ККТ ~>~0000000001012345"};
const Lines kPlace = {"г. Москва, ул. Тверская, 1", "МЕСТО РАСЧЕТОВ ~>~Магазин"};
// totalSum 20000 is in hundredths and prints as 200.00; ~HW~ makes the total double height and
// double width.
const Lines kTotal = {"~HW~ИТОГ ~>~200.00"};
// fiscalSign 45 is padded with zeros to ten digits, while the document and drive numbers print as
// given.
const Lines kReceiptClosing = {"ФД ~>~3", "ФН ~>~12", "ФП ~>~0000000045"};
// The centred QR data holds t= the date as yyyymmddThhmm, s= the total, fn= the drive number, i=
// the document number, fp= the unpadded fiscal sign and n= the operationType. So n follows that
// key, and is 4 in the phone case.
const Lines kQr = {"~|C[QR]~t=20210304T0506&s=200.00&fn=12&i=3&fp=45&n=1"};

// The receipt of the base document with `items` printed after the header and `after_total`
// after the total.
Lines receipt_lines(const Lines& items, const Lines& after_total = {}) {
  using printer::template_test::operator+;
  // The pieces join in print order: items right after the place lines, after_total between the
  // total and the closing fiscal lines, and five blank lines at the end.
  return kTop + kDateAndOperation + kRegister + kPlace + items + kTotal + after_total + kReceiptClosing + kQr +
         empty_lines(5);
}

// One goods item: the base document with {"items": [item]}.
std::string with_item(const char* item) {
  // items becomes a one-element array holding the parsed item, and the rest of kBase stays as it
  // is.
  json doc = json::parse(kBase);
  doc["items"] = json::array({json::parse(item)});
  return doc.dump();
}

// Optional header lines land in fixed places: buyer and buyer INN after the top, taxation and
// cashier after the operation, machine number after the register, and buyer contact after the
// place. Code 4 titles the receipt БСО.
TEST(ReceiptTemplate, Header) {
  using printer::template_test::operator+;
  run_cases("receipt.ptl",
            {
                {"only the needed keys", receipt(), "{}", receipt_lines({})},
                {"code 4 is a strict reporting form", receipt(R"({"code": 4})"), "{}",
                 Lines{"", "~|~БСО", "~|~ООО Ромашка", "~|~ИНН 7700000000"} + kDateAndOperation + kRegister +
                     kPlace + kTotal + kReceiptClosing + kQr + empty_lines(5)},
                {"every optional header line",
                 receipt(R"({"buyer": "Иванов И.И.", "buyerInn": "500100732259", "taxationType": 0,
                             "operator": "Кассир Петрова", "machineNumber": "A-17",
                             "buyerPhoneOrEmail": "buyer@example.ru"})"),
                 "{}",
                 kTop + Lines{"ПОКУПАТЕЛЬ ~>~Иванов И.И.", "ИНН ПОКУПАТЕЛЯ ~>~500100732259"} + kDateAndOperation +
                     Lines{"СНО ~>~ОСН", "КАССИР ~>~Кассир Петрова"} + kRegister + Lines{"АВТОМАТ ~>~A-17"} +
                     kPlace + Lines{"ЭЛ. АДР. ПОКУПАТЕЛЯ ~>~buyer@example.ru"} + kTotal + kReceiptClosing + kQr +
                     empty_lines(5)},
                {"empty texts: a set line is left out, a present one printed",
                 receipt(R"({"buyer": "", "buyerInn": "", "operator": "", "machineNumber": "",
                             "buyerPhoneOrEmail": "", "taxationType": 5})"),
                 "{}",
                 kTop + kDateAndOperation + Lines{"СНО ~>~Патент"} + kRegister + kPlace +
                     Lines{"ТЕЛ. ПОКУПАТЕЛЯ ~>~"} + kTotal + kReceiptClosing + kQr + empty_lines(5)},
                {"a phone number", receipt(R"({"buyerPhoneOrEmail": "+79990000000", "operationType": 4})"), "{}",
                 kTop + Lines{"04.03.21 05:06", "ВОЗВРАТ РАСХОДА"} + kRegister + kPlace +
                     Lines{"ТЕЛ. ПОКУПАТЕЛЯ ~>~+79990000000"} + kTotal + kReceiptClosing +
                     Lines{"~|C[QR]~t=20210304T0506&s=200.00&fn=12&i=3&fp=45&n=4"} + empty_lines(5)},
                {"a taxation code without words", receipt(R"({"taxationType": 6})"), "{}",
                 kTop + kDateAndOperation + Lines{"СНО ~>~"} + kRegister + kPlace + kTotal + kReceiptClosing + kQr +
                     empty_lines(5)},
            },
            "receipt");
}

// Sums are in hundredths, so 15000 prints as 150.00 and 3333 as 33.33. Cash received and change
// are indented four spaces under the cash line.
TEST(ReceiptTemplate, PaymentsAndVat) {
  const char* const all_sums = R"({"cashTotalSum": 15000, "cashReceived": 20000, "cashBack": 5000,
      "ecashTotalSum": 5000, "prepaidSum": 100, "creditSum": 200, "provisionSum": 300, "nds18": 3333,
      "nds10": 1000, "nds0": 400, "ndsNo": 500, "nds18118": 600, "nds10110": 700})";
  const Lines payments = {"НАЛИЧНЫМИ ~>~150.00",
                          "    ПОЛУЧЕНО ~>~200.00",
                          "    СДАЧА ~>~50.00",
                          "БЕЗНАЛИЧНЫМИ ~>~50.00",
                          "ПРЕДВАРИТЕЛЬНАЯ ОПЛАТА (АВАНС) ~>~1.00",
                          "ПОСЛЕДУЮЩАЯ ОПЛАТА (КРЕДИТ) ~>~2.00",
                          "ИНАЯ ФОРМА ОПЛАТЫ ~>~3.00"};
  using printer::template_test::operator+;
  // Only nds20 in the options switches nds18 and nds18118 to the 20% and 20/120 wording; the
  // {"bso": true} case keeps the 18% wording. Zero sums drop every payment and VAT line.
  run_cases("receipt.ptl",
            {
                {"with the 20 % wording", receipt(all_sums), R"({"nds20": true})",
                 receipt_lines({}, payments + Lines{"СУММА НДС 20% ~>~33.33", "СУММА НДС 10% ~>~10.00",
                                                    "СУММА С НДС 0% ~>~4.00", "СУММА БЕЗ НДС ~>~5.00",
                                                    "СУММА НДС 20/120 ~>~6.00", "СУММА НДС 10/110 ~>~7.00"})},
                {"with the 18 % wording", receipt(all_sums), R"({"bso": true})",
                 receipt_lines({}, payments + Lines{"СУММА НДС 18% ~>~33.33", "СУММА НДС 10% ~>~10.00",
                                                    "СУММА С НДС 0% ~>~4.00", "СУММА БЕЗ НДС ~>~5.00",
                                                    "СУММА НДС 18/118 ~>~6.00", "СУММА НДС 10/110 ~>~7.00"})},
                {"zero sums print nothing",
                 receipt(R"({"cashTotalSum": 0, "cashReceived": 0, "cashBack": 0, "ecashTotalSum": 0,
                             "prepaidSum": 0, "creditSum": 0, "provisionSum": 0, "nds18": 0, "nds10": 0,
                             "nds0": 0, "ndsNo": 0, "nds18118": 0, "nds10110": 0})"),
                 R"({"nds20": true})", receipt_lines({})},
            },
            "receipt");
}

TEST(ReceiptTemplate, AgentsProvidersAndProperties) {
  using printer::template_test::operator+;
  // Agent type codes are mapped to words and joined with ", ", and a code without words (9) leaves
  // an empty slot, as in [0, 9, 6]. Empty phone lists still print their lines with empty right
  // parts, and an empty type list prints an empty line. Empty texts and an empty properties list
  // print nothing, while each property prints as name = value, even with an empty value.
  run_cases(
      "receipt.ptl",
      {
          {"every line set",
           receipt(R"({"paymentAgentTypes": [2, 3], "operatorPhoneToTransfer": ["+71", "+72"],
                       "paymentAgentOperation": "Перевод", "paymentAgentPhone": ["+73"],
                       "operatorToReceivePhone": ["+74", "+75"], "operatorTransferName": "ООО Перевод",
                       "operatorTransferAddress": "Москва", "operatorTransferInn": "7700000001",
                       "providerPhone": ["+76"], "fnsSiteUrl": "www.nalog.gov.ru", "property": "Реквизит",
                       "properties": [{"name": "Стол", "value": "5"}, {"name": "Зал", "value": ""}]})"),
           "{}",
           receipt_lines({}, {"ПЛ. АГЕНТ, ПЛ. СУБАГЕНТ", "ТЛФ. ОП. ПЕРЕВОДА ~>~+71, +72", "ОП. АГЕНТА ~>~Перевод",
                              "ТЛФ. ПЛ. АГЕНТА ~>~+73", "ТЛФ. ОП. ПР. ПЛАТЕЖА ~>~+74, +75",
                              "ОПЕРАТОР ПЕРЕВОДА ~>~ООО Перевод", "АДР. ОП. ПЕРЕВОДА ~>~Москва",
                              "ИНН ОП. ПЕРЕВОДА ~>~7700000001", "ТЛФ. ПОСТ. ~>~+76", "САЙТ ФНС ~>~www.nalog.gov.ru",
                              "Реквизит", "Стол = 5", "Зал = "})},
          {"empty values: present lists print, unset texts do not",
           receipt(R"({"paymentAgentTypes": [], "operatorPhoneToTransfer": [], "paymentAgentOperation": "",
                       "paymentAgentPhone": [], "operatorToReceivePhone": [], "operatorTransferName": "",
                       "operatorTransferAddress": "", "operatorTransferInn": "", "providerPhone": [],
                       "fnsSiteUrl": "", "property": "", "properties": []})"),
           "{}",
           receipt_lines({}, {"", "ТЛФ. ОП. ПЕРЕВОДА ~>~", "ТЛФ. ПЛ. АГЕНТА ~>~", "ТЛФ. ОП. ПР. ПЛАТЕЖА ~>~",
                              "ТЛФ. ПОСТ. ~>~"})},
          {"an agent code without words leaves its place between the commas",
           receipt(R"({"paymentAgentTypes": [0, 9, 6]})"), "{}",
           receipt_lines({}, {"БАНК. ПЛ. АГЕНТ, , АГЕНТ"})},
      },
      "receipt");
}

// A row is either a text row, a barcode row (kind and value, printed centred with the kind in
// brackets) or a goods item. A tilde in a text row is doubled so that the parser reads it back as
// one tilde.
TEST(ReceiptTemplate, RowsOfEveryShape) {
  json doc = json::parse(kBase);
  doc["items"] = json::parse(R"([{"text": "Спасибо за покупку"}, {"kind": "EAN13", "value": "4600000000008"},
      {"name": "Молоко", "quantity": 2.0, "unit": "шт", "price": 10000, "sum": 20000}])");
  run_cases("receipt.ptl",
            {
                {"text, barcode and goods", doc.dump(), "{}",
                 receipt_lines({"Спасибо за покупку", "~|C[EAN13]~4600000000008", "Молоко", "2 шт * 100.00 = ~>~200.00"})},
                {"an empty item list prints nothing", receipt(R"({"items": []})"), "{}", receipt_lines({})},
                {"a tilde in a text row is data, not markup", receipt(R"({"items": [{"text": "~|~a~b"}]})"), "{}",
                 receipt_lines({"~~|~~a~~b"})},
            },
            "receipt");
}

// Quantities print without a trailing .0 (2.0 as 2, 1.5 as 1.5), the unit follows when given, and
// the price is in hundredths. Without a quantity the left part is empty, without a sum the right
// part is, and an empty name drops the name line.
TEST(ReceiptTemplate, GoodsItemLines) {
  // The name comes first, with [М] when mark is true. Payment and subject signs and the agent and
  // supplier lines come before the sum line, and the excise and property after it. paymentType 4
  // adds nothing, excise 250 prints as АКЦИЗ 2.50, excise 0 as 0.00, and an empty item property as
  // an empty line.
  run_cases(
      "receipt.ptl",
      {
          {"quantity with unit", with_item(R"({"name": "Молоко", "quantity": 2.0, "unit": "шт", "price": 10000,
                                                "sum": 20000})"),
           "{}", receipt_lines({"Молоко", "2 шт * 100.00 = ~>~200.00"})},
          {"fractional quantity without unit",
           with_item(R"({"name": "Сыр", "quantity": 1.5, "price": 10000, "sum": 15000})"), "{}",
           receipt_lines({"Сыр", "1.5 * 100.00 = ~>~150.00"})},
          {"no quantity: empty left part", with_item(R"({"name": "Услуга", "price": 10000, "sum": 10000})"), "{}",
           receipt_lines({"Услуга", "~>~100.00"})},
          {"no sum: empty right part", with_item(R"({"name": "Образец", "quantity": 1.0, "price": 0})"), "{}",
           receipt_lines({"Образец", "1 * 0.00 = ~>~"})},
          {"nothing but the sum line", with_item(R"({"name": ""})"), "{}", receipt_lines({"~>~"})},
          {"marked goods, payment and subject signs",
           with_item(R"({"name": "Обувь", "mark": true, "paymentType": 1, "productType": 2, "sum": 100})"), "{}",
           receipt_lines({"[М] Обувь", "ПРЕДОПЛАТА 100%", "ПОДАКЦИЗНЫЙ ТОВАР", "~>~1.00"})},
          {"full settlement is not printed, unmarked goods have no sign",
           with_item(R"({"name": "Хлеб", "mark": false, "paymentType": 4, "productType": 1, "sum": 100})"), "{}",
           receipt_lines({"Хлеб", "ТОВАР", "~>~1.00"})},
          {"every agent and supplier line",
           with_item(R"({"name": "Билет", "paymentAgentTypes": [4, 5],
                         "paymentAgentData": {"agentPhone": ["+71", "+72"], "agentOperation": "Оплата",
                           "paymentAgentPhone": ["+73"], "paymentProviderPhone": ["+74"],
                           "paymentProviderName": "Банк", "paymentProviderAddress": "Москва",
                           "paymentProviderInn": "7700000002"},
                         "providerData": {"providerPhone": ["+75", "+76"], "providerName": "ООО Поставщик"},
                         "providerInn": "7700000003", "originCountryCode": "643", "customsNumber": "10702070/1",
                         "sum": 100, "excise": 250, "property": "Доп. реквизит"})"),
           "{}",
           receipt_lines({"Билет", "ПОВЕРЕННЫЙ, КОМИССИОНЕР", "ТЛФ. ОП. ПЕРЕВОДА ~>~+71, +72", "ОП. АГЕНТА ~>~Оплата",
                          "ТЛФ. ПЛ. АГЕНТА ~>~+73", "ТЛФ. ОП. ПР. ПЛАТЕЖА ~>~+74", "ОПЕРАТОР ПЕРЕВОДА ~>~Банк",
                          "АДР. ОП. ПЕРЕВОДА ~>~Москва", "ИНН ОП. ПЕРЕВОДА ~>~7700000002", "ТЛФ. ПОСТ. ~>~+75, +76",
                          "ООО Поставщик", "ИНН ПОСТАВЩИКА ~>~7700000003", "КОД СТРАНЫ ~>~643",
                          "ДЕКЛАРАЦИЯ ~>~10702070/1", "~>~1.00", "АКЦИЗ ~>~2.50", "Доп. реквизит"})},
          {"empty agent and supplier values",
           with_item(R"({"name": "Билет", "paymentAgentTypes": [],
                         "paymentAgentData": {"agentPhone": [], "agentOperation": "", "paymentAgentPhone": [],
                           "paymentProviderPhone": [], "paymentProviderName": "",
                           "paymentProviderAddress": "", "paymentProviderInn": ""},
                         "providerData": {"providerPhone": [], "providerName": ""},
                         "providerInn": "", "originCountryCode": "", "customsNumber": "", "excise": 0,
                         "property": ""})"),
           "{}",
           receipt_lines({"Билет", "", "ТЛФ. ОП. ПЕРЕВОДА ~>~", "ОП. АГЕНТА ~>~", "ТЛФ. ПЛ. АГЕНТА ~>~",
                          "ОПЕРАТОР ПЕРЕВОДА ~>~", "АДР. ОП. ПЕРЕВОДА ~>~", "ИНН ОП. ПЕРЕВОДА ~>~",
                          "ТЛФ. ПОСТ. ~>~", "КОД СТРАНЫ ~>~", "ДЕКЛАРАЦИЯ ~>~", "~>~", "АКЦИЗ ~>~0.00", ""})},
          {"supplier data without a name or phone list",
           with_item(R"({"name": "Билет", "providerData": {"providerName": "ООО Поставщик"}})"), "{}",
           receipt_lines({"Билет", "ООО Поставщик", "~>~"})},
          {"a tilde in a goods name", with_item(R"({"name": "a~b", "sum": 100})"), "{}",
           receipt_lines({"a~~b", "~>~1.00"})},
      },
      "receipt");
}

// nds code 1 prints НДС 20% or НДС 18% depending on the nds20 option, 2 prints 10%, 3 prints
// 20/120 or 18/118, 4 prints 10/110, 5 prints 0% with no sum, and 6 prints nothing. With both a
// quantity and unitNds, the rate stands alone and is followed by quantity * unit VAT = sum, as in
// 2 шт * 16.67 = 33.33. Otherwise ndsSum goes on the rate line, and a zero or absent ndsSum leaves
// the rate with its trailing space.
TEST(ReceiptTemplate, GoodsVatLines) {
  // In the zero-sum case, quantity 1.0 comes without a price, so the sum line has no left part.
  run_cases(
      "receipt.ptl",
      {
          {"VAT per unit under the 20 % wording",
           with_item(R"({"name": "Молоко", "quantity": 2.0, "unit": "шт", "price": 10000, "sum": 20000, "nds": 1,
                         "ndsSum": 3333, "unitNds": 1667})"),
           R"({"nds20": true})",
           receipt_lines({"Молоко", "2 шт * 100.00 = ~>~200.00", "НДС 20% ", "2 шт * 16.67 = ~>~33.33"})},
          {"the same under the 18 % wording",
           with_item(R"({"name": "Молоко", "quantity": 2.0, "unit": "шт", "price": 10000, "sum": 20000, "nds": 1,
                         "ndsSum": 3333, "unitNds": 1667})"),
           "{}", receipt_lines({"Молоко", "2 шт * 100.00 = ~>~200.00", "НДС 18% ", "2 шт * 16.67 = ~>~33.33"})},
          {"VAT without a per-unit amount",
           with_item(R"({"name": "Кефир", "quantity": 1.0, "price": 5500, "sum": 5500, "nds": 2, "ndsSum": 500})"),
           "{}", receipt_lines({"Кефир", "1 * 55.00 = ~>~55.00", "НДС 10% ~>~5.00"})},
          {"VAT without a quantity",
           with_item(R"({"name": "Кефир", "price": 5500, "sum": 5500, "nds": 4, "ndsSum": 500, "unitNds": 500})"),
           "{}", receipt_lines({"Кефир", "~>~55.00", "НДС 10/110 ~>~5.00"})},
          {"a VAT sum of 0 prints the rate alone",
           with_item(R"({"name": "Кефир", "sum": 5500, "nds": 3, "ndsSum": 0, "quantity": 1.0, "unitNds": 0})"),
           R"({"nds20": true})", receipt_lines({"Кефир", "~>~55.00", "НДС 20/120 "})},
          {"the 18/118 rate without a VAT sum", with_item(R"({"name": "Кефир", "sum": 5500, "nds": 3})"), "{}",
           receipt_lines({"Кефир", "~>~55.00", "НДС 18/118 "})},
          {"0 %", with_item(R"({"name": "Экспорт", "sum": 5500, "nds": 5, "ndsSum": 100})"), "{}",
           receipt_lines({"Экспорт", "~>~55.00", "НДС 0%"})},
          {"no VAT", with_item(R"({"name": "Книга", "sum": 5500, "nds": 6, "ndsSum": 100})"), "{}",
           receipt_lines({"Книга", "~>~55.00"})},
      },
      "receipt");
}

// Each of the twelve keys of kBase is removed in turn and must fail as absent_value, and so must a
// property or a barcode row without its value. A date like 04.03.2021 fails in the date filter.
TEST(ReceiptTemplate, MissingNeededKeysFail) {
  std::vector<FailureCase> cases;
  for (const char* key : {"code", "user", "userInn", "dateTime", "operationType", "kktRegId", "retailAddress",
                          "retailPlace", "totalSum", "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign"}) {
    json doc = json::parse(kBase);
    doc.erase(key);
    cases.push_back({std::string("without ") + key, doc.dump(), ErrorKind::absent_value});
  }
  cases.push_back({"a property without a value", receipt(R"({"properties": [{"name": "Стол"}]})"),
                   ErrorKind::absent_value});
  cases.push_back({"a barcode row without data", receipt(R"({"items": [{"kind": "QR"}]})"), ErrorKind::absent_value});
  cases.push_back({"a date the filter cannot read", receipt(R"({"dateTime": "04.03.2021"})"), ErrorKind::filter});
  run_failures("receipt.ptl", cases);
}

// The correction receipt: the same lines in the order of a correction, with the correction's own
// lines, without cash received and change, and without a QR code.
const char* const kCorrectionBase = R"({
  "code": 31, "user": "ООО Ромашка", "userInn": "7700000000", "dateTime": "2021-03-04T05:06:07",
  "operationType": 1, "kktRegId": "0000000001012345", "retailAddress": "г. Москва, ул. Тверская, 1",
  "retailPlace": "Магазин", "totalSum": 20000, "fiscalDocumentNumber": 3, "fiscalDriveNumber": "12",
  "fiscalSign": 45})";

// Same merge rules as receipt(), applied to kCorrectionBase with code 31.
std::string correction(const char* patch = "{}") {
  json doc = json::parse(kCorrectionBase);
  doc.merge_patch(json::parse(patch));
  return doc.dump();
}

// Codes 31 and 41 title the receipt КАССОВЫЙ ЧЕК КОРРЕКЦИИ and БСО КОРРЕКЦИИ. A correction puts
// the place lines before the register, the buyer lines between the user and the INN, and the
// cashier after the place. It ends with six blank lines and no QR code.
TEST(ReceiptCorrectionTemplate, Lines) {
  using printer::template_test::operator+;
  const Lines head = {"", "~|~КАССОВЫЙ ЧЕК КОРРЕКЦИИ", "~|~ООО Ромашка", "~|~ИНН 7700000000"};
  const Lines tail = kTotal + kReceiptClosing + empty_lines(6);
  // correctionType 0 prints САМОСТОЯТЕЛЬНО, 1 prints ПО ПРЕДПИСАНИЮ, and any other code prints ?.
  // The basis line shows correctionDocumentDate as 01.02.21 and is left out when the basis has
  // only a number. taxationType 1 is УСН доход.
  run_cases(
      "receiptCorrection.ptl",
      {
          {"only the needed keys", correction(), "{}", head + kDateAndOperation + kPlace + kRegister + tail},
          {"code 41", correction(R"({"code": 41})"), "{}",
           Lines{"", "~|~БСО КОРРЕКЦИИ", "~|~ООО Ромашка", "~|~ИНН 7700000000"} + kDateAndOperation + kPlace +
               kRegister + tail},
          {"every header line, in the order of a correction",
           correction(R"({"buyer": "Иванов И.И.", "buyerInn": "500100732259", "taxationType": 1,
                          "operator": "Кассир Петрова", "machineNumber": "A-17", "correctionType": 0,
                          "correctionBase": {"correctionDocumentDate": "2021-02-01T00:00:00",
                                             "correctionDocumentNumber": "17"},
                          "buyerPhoneOrEmail": "+79990000000"})"),
           "{}",
           Lines{"", "~|~КАССОВЫЙ ЧЕК КОРРЕКЦИИ", "~|~ООО Ромашка", "ПОКУПАТЕЛЬ ~>~Иванов И.И.",
                 "ИНН ПОКУПАТЕЛЯ ~>~500100732259", "~|~ИНН 7700000000"} +
               kDateAndOperation + Lines{"СНО ~>~УСН доход"} + kPlace + Lines{"КАССИР ~>~Кассир Петрова"} +
               kRegister +
               Lines{"АВТОМАТ ~>~A-17", "ТИП КОРРЕКЦИИ ~>~САМОСТОЯТЕЛЬНО", "ОСН. ДЛЯ КОРР. ~>~01.02.21",
                     "ТЕЛ. ПОКУПАТЕЛЯ ~>~+79990000000"} +
               tail},
          {"correction by order, basis without a date",
           correction(R"({"correctionType": 1, "correctionBase": {"correctionDocumentNumber": "17"}})"), "{}",
           head + kDateAndOperation + kPlace + kRegister + Lines{"ТИП КОРРЕКЦИИ ~>~ПО ПРЕДПИСАНИЮ"} + tail},
          {"an unknown correction type",
           correction(R"({"correctionType": 7, "buyerPhoneOrEmail": "buyer@example.ru"})"), "{}",
           head + kDateAndOperation + kPlace + kRegister +
               Lines{"ТИП КОРРЕКЦИИ ~>~?", "ЭЛ. АДР. ПОКУПАТЕЛЯ ~>~buyer@example.ru"} + tail},
          {"items, sums and VAT as on a receipt",
           correction(R"({"items": [{"name": "Молоко", "quantity": 2.0, "price": 10000, "sum": 20000,
                                      "nds": 1, "ndsSum": 3333}],
                          "cashTotalSum": 20000, "nds18": 3333, "properties": [{"name": "Стол", "value": "5"}]})"),
           R"({"nds20": true})",
           head + kDateAndOperation + kPlace + kRegister +
               Lines{"Молоко", "2 * 100.00 = ~>~200.00", "НДС 20% ~>~33.33"} + kTotal +
               Lines{"НАЛИЧНЫМИ ~>~200.00", "СУММА НДС 20% ~>~33.33", "Стол = 5"} + kReceiptClosing + empty_lines(6)},
          {"cash received and change are not printed", correction(R"({"cashReceived": 100, "cashBack": 50})"),
           "{}", head + kDateAndOperation + kPlace + kRegister + tail, /*direct_only=*/true},
      },
      "receiptCorrection");
  // A correction needs the same twelve keys as a receipt, and an unreadable basis date fails in
  // the filter just as the receipt date does.
  std::vector<FailureCase> failures;
  for (const char* key : {"code", "user", "userInn", "dateTime", "operationType", "kktRegId", "retailAddress",
                          "retailPlace", "totalSum", "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign"}) {
    json doc = json::parse(kCorrectionBase);
    doc.erase(key);
    failures.push_back({std::string("without ") + key, doc.dump(), ErrorKind::absent_value});
  }
  failures.push_back({"a basis date the filter cannot read",
                      correction(R"({"correctionBase": {"correctionDocumentDate": "1 февраля"}})"), ErrorKind::filter});
  run_failures("receiptCorrection.ptl", failures);
}

// The printed result of one receipt line: a tilde in data prints as one tilde, and the total is
// a double-size two-part line.
TEST(ReceiptTemplate, MarkupPrintsAsMeant) {
  // Renders with an empty options object, then parses the markup back into PrintLine values, one
  // per markup line, to check what the doubled tildes and directives turn into.
  auto text = printer::template_test::render("receipt.ptl", json::parse(with_item(R"({"name": "a~b", "sum": 100})")),
                                             json::object());
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  auto lines = printer::parser::parse(*text);
  ASSERT_TRUE(lines.has_value()) << lines.error().to_string();
  // The item name follows 4 top, 2 date, 1 register and 2 place lines, so it sits at index 9; its
  // doubled tilde parses back to a~b.
  const auto& name = (*lines)[kTop.size() + kDateAndOperation.size() + kRegister.size() + kPlace.size()];
  EXPECT_EQ(name.text, "a~b");
  // Index 11 is the total, after the name at 9 and the sum line at 10. ~HW~ sets both size flags
  // and ~>~ splits ИТОГ from 200.00.
  const auto& total = (*lines)[kTop.size() + kDateAndOperation.size() + kRegister.size() + kPlace.size() + 2];
  EXPECT_EQ(total.text, "ИТОГ ");
  EXPECT_EQ(total.right, "200.00");
  EXPECT_TRUE(total.double_height && total.double_width);
  // Five blank lines close the receipt, so the QR line is sixth from the end. ~|C[QR]~ sets
  // centring and the QR barcode type and leaves the data as the text.
  const auto& qr = (*lines)[lines->size() - 6];
  EXPECT_EQ(qr.barcode, printer::BarcodeType::QR);
  EXPECT_EQ(qr.alignment, printer::Alignment::CENTER);
  EXPECT_EQ(qr.text, "t=20210304T0506&s=200.00&fn=12&i=3&fp=45&n=1");
}

}  // namespace
