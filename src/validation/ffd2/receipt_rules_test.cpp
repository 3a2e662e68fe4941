/*
 * Unit tests for the FFD 1.05 receipt and correction-receipt rules. Each test starts from a
 * Scenario: a document that passes every rule, full registration data and the print flag. A case
 * applies one change and compares the complete ordered message list with the expected one. The
 * list order follows the order of checks inside check_document, so reordering those checks breaks
 * these expectations. Receipt cases are labelled R1–R19, and correction-only cases C2–C20. A last
 * test feeds an empty receipt to pin down the full list of required-field messages.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "validation/ffd2/rules.hpp"
#include "validation/test_support.hpp"

namespace validation::ffd2 {
namespace {

using docs_parser::ffd2::AgentData;
using docs_parser::ffd2::CorrectionBase;
using docs_parser::ffd2::Item;
using docs_parser::ffd2::Property;
using docs_parser::ffd2::Receipt;
using docs_parser::ffd2::ReceiptCorrection;
using docs_parser::ffd2::Row;
using transform::RegistrationData;
using test::repeat;
using test::valid_ffd2_item;

// A receipt that passes every rule with full registration data and the print flag.
template <class Document>
Document valid_document() {
  // Every value is chosen so that the rules agree with each other. Cash 6000 plus electronic 4000
  // equals the total of 10000. ndsNo satisfies the VAT-presence rule. Because this document
  // passes, the single valid_ffd2_item must sum to 10000.
  Document d;
  d.user = "ООО Ромашка";
  d.operationType = 1;
  d.taxationType = 0;
  d.operator_ = "Иванов";
  d.operatorInn = "500100732259";
  d.retailAddress = "Москва, ул. Ленина, 1";
  d.retailPlace = "Магазин";
  d.items = std::vector<Row>{valid_ffd2_item()};
  // Cases that change one sum must keep this balance, or the payments and item-sum messages appear
  // as well; R18 and R19 adjust prices for that reason.
  d.totalSum = 10000;
  d.cashTotalSum = 6000;
  d.ecashTotalSum = 4000;
  d.prepaidSum = 0;
  d.creditSum = 0;
  d.provisionSum = 0;
  // ndsNo is the only VAT total set, so clearing it alone is enough to trigger the VAT-presence
  // message.
  d.ndsNo = 10000;
  d.fnsSiteUrl = "www.nalog.gov.ru";
  if constexpr (std::is_same_v<Document, ReceiptCorrection>) {
    d.correctionType = 0;
    // The date carries seconds because check_iso8601_datetime expects the full
    // 'YYYY-MM-DDThh:mm:ss' form (C8 shows that a bare date is refused).
    d.correctionBase = CorrectionBase{"2024-01-15T10:00:00", "12"};
  }
  return d;
}

// The registration holds address and place, so those become required only when printing. autoMode
// false makes the cashier required, and the excise flag allows excise items. The registered tax
// systems {0, 1} include the document's 0, so R15 stays quiet by default.
RegistrationData full_registration() {
  RegistrationData r;
  r.retailAddress = "Москва, ул. Ленина, 1";
  r.retailPlace = "Магазин";
  r.autoMode = false;
  r.exciseDutyProductSign = true;
  r.taxationTypes = {0, 1};
  return r;
}

// Defaults describe the passing state; each case mutates one copy and nothing more.
template <class Document>
struct Scenario {
  Document document = valid_document<Document>();
  std::optional<RegistrationData> registration = full_registration();
  bool print = true;
};

// rule is streamed on failure to name the failing case. expected is compared as a whole vector, so
// both the order and the absence of extra messages matter.
template <class Document>
struct RuleCase {
  const char* rule;
  std::function<void(Scenario<Document>&)> change;
  Messages expected;
};

// Overloads select the public entry point by document type. Each call uses a fresh Messages,
// because the checks only append.
Messages receipt_messages(Scenario<Receipt>& s) {
  Messages m;
  check_receipt(m, s.document, s.registration, s.print);
  return m;
}

Messages receipt_messages(Scenario<ReceiptCorrection>& s) {
  Messages m;
  check_correction_receipt(m, s.document, s.registration, s.print);
  return m;
}

// A new Scenario is built for every case, so one case's change never leaks into the next.
template <class Document>
void run_cases(const std::vector<RuleCase<Document>>& cases) {
  for (const auto& c : cases) {
    Scenario<Document> s;
    c.change(s);
    EXPECT_EQ(receipt_messages(s), c.expected) << c.rule;
  }
}

// The second half shows that without registration and without print nothing demands address,
// place, user or cashier, and the tax system is not compared against a list.
TEST(ReceiptRules, ValidReceiptPasses) {
  Scenario<Receipt> s;
  EXPECT_EQ(receipt_messages(s), Messages{});
  s.registration.reset();
  s.print = false;
  EXPECT_EQ(receipt_messages(s), Messages{});
}

TEST(ReceiptRules, EachRuleAlone) {
  // Used by the wrap-around case: the maximum plus 10001 would come back to exactly the total if
  // overflow went undetected.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::string payments =
      "Сумма значений реквизитов 'сумма по чеку (БСО) наличными', 'сумма по чеку (БСО) безналичными', "
      "'сумма по чеку (БСО) предоплатой (зачетом аванса)', 'сумма по чеку (БСО) постоплатой (в кредит)' и "
      "'сумма по чеку (БСО) встречным предоставлением' должна быть равна значению реквизита "
      "'сумма расчета, указанного в чеке (БСО)'.";
  const std::string items_sum =
      "Значение реквизита 'сумма расчета, указанного в чеке (БСО)' должно равняться сумме всех значений "
      "реквизита 'стоимость предмета расчета с учетом скидок и наценок' предметов расчёта.";
  const std::vector<RuleCase<Receipt>> cases = {
      {"R1 address not registered",
       [](auto& s) {
         // Print is off, so only the registration branch requires the address; this isolates that
         // path.
         s.registration->retailAddress.reset();
         s.print = false;
         s.document.retailAddress.reset();
       },
       {"Отсутствует обязательное поле 'Адрес расчетов'."}},
      {"R1 place not registered, too long",
       [](auto& s) {
         s.registration->retailPlace.reset();
         // The place is present but 257 characters long: require passes, and only the length check
         // reports.
         s.document.retailPlace = repeat("м", 257);
       },
       {"Длина поля 'Место расчетов' превышает максимальную (до 256 символов)."}},
      {"R1 registered address, not printed: not required",
       [](auto& s) {
         // The registration holds the address and print is off, so neither the missing address nor
         // the missing user is reported.
         s.print = false;
         s.document.retailAddress.reset();
         s.document.user.reset();
       },
       {}},
      {"R1 printed: user, address and place required once each",
       [](auto& s) {
         // The address is checked first through the registration branch, then the user and the
         // place through the print branch; this gives the address, user, place order and no
         // duplicate address message.
         s.registration->retailAddress.reset();
         s.document.user.reset();
         s.document.retailAddress.reset();
         s.document.retailPlace.reset();
       },
       {"Отсутствует обязательное поле 'Адрес расчетов'.", "Отсутствует обязательное поле 'Наименование пользователя'.",
        "Отсутствует обязательное поле 'Место расчетов'."}},
      {"R1 user too long", [](auto& s) { s.document.user = repeat("u", 257); },
       {"Длина поля 'Наименование пользователя' превышает максимальную (до 256 символов)."}},
      {"R2 operation type", [](auto& s) { s.document.operationType.reset(); },
       {"Отсутствует обязательное поле 'Признак расчета'."}},
      {"R2 tax system", [](auto& s) { s.document.taxationType.reset(); },
       {"Отсутствует обязательное поле 'Применяемая система налогообложения'."}},
      {"R2 cashier in attended mode", [](auto& s) { s.document.operator_.reset(); },
       {"Отсутствует обязательное поле 'Кассир'."}},
      {"R2 cashier not needed in automatic mode",
       [](auto& s) {
         // In automatic mode cashier_required returns false, so the missing cashier is not
         // reported.
         s.document.operator_.reset();
         s.registration->autoMode = true;
       },
       {}},
      {"R2 cashier not needed without the flag",
       [](auto& s) {
         // An unset autoMode is not equal to false, so the cashier is not required either.
         s.document.operator_.reset();
         s.registration->autoMode.reset();
       },
       {}},
      {"R2 items (and R18 compares 0)", [](auto& s) { s.document.items.reset(); },
       {"Отсутствует обязательное поле 'Предмет расчета'.", items_sum}},
      {"R2 empty item list", [](auto& s) { s.document.items = std::vector<Row>{}; },
       {"Отсутствует обязательное поле 'Предмет расчета'.", items_sum}},
      {"R2 prepayment", [](auto& s) { s.document.prepaidSum.reset(); },
       {"Отсутствует обязательное поле 'Сумма по чеку (БСО) предоплатой'."}},
      {"R2 counter-provision", [](auto& s) { s.document.provisionSum.reset(); },
       {"Отсутствует обязательное поле 'Сумма по чеку (БСО) встречным предоставлением'."}},
      {"R2 tax service site", [](auto& s) { s.document.fnsSiteUrl.reset(); },
       {"Отсутствует обязательное поле 'Адрес сайта ФНС'."}},
      {"R3 machine number", [](auto& s) { s.document.machineNumber = repeat("1", 21); },
       {"Длина поля 'Номер автомата' превышает максимальную (до 20 символов)."}},
      {"R3 buyer", [](auto& s) { s.document.buyer = repeat("б", 257); },
       {"Длина поля 'Покупатель' превышает максимальную (до 256 символов)."}},
      {"R3 buyer INN, zeros accepted", [](auto& s) { s.document.buyerInn = "000000000000"; }, {}},
      {"R3 buyer INN", [](auto& s) { s.document.buyerInn = "12345"; },
       {"ИНН (поле 'ИНН покупателя') должен содержать 10 или 12 цифр."}},
      {"R4 operation type", [](auto& s) { s.document.operationType = 5; },
       {"Значение поля 'Признак расчета' должно быть в диапазоне от 1 до 4."}},
      {"R4 tax system",
       [](auto& s) {
         // Clearing the registered list stops R15 from adding "not registered" for 6, leaving only
         // the range message.
         s.document.taxationType = 6;
         s.registration->taxationTypes.clear();
       },
       {"Значение поля 'Применяемая система налогообложения' должно быть в диапазоне от 0 до 5."}},
      {"R5 cashier", [](auto& s) { s.document.operator_ = repeat("к", 65); },
       {"Длина поля 'Кассир' превышает максимальную (до 64 символов)."}},
      {"R5 cashier INN, zeros refused", [](auto& s) { s.document.operatorInn = "000000000000"; },
       {"ИНН (поле 'ИНН кассира') не может начинаться с двух нулей."}},
      {"R6 buyer contact", [](auto& s) { s.document.buyerPhoneOrEmail = "buyer"; },
       {"Поле 'Телефон или электронный адрес покупателя' должно содержать номер телефона или email."}},
      {"R7 items",
       [](auto& s) { std::get<Item>((*s.document.items)[0]).nds = 7; },
       {"Значение поля 'Предмет расчёта 1.Ставка НДС' должно быть в диапазоне от 1 до 6."}},
      {"R7 excise refused without the registration",
       [](auto& s) {
         // Without a registration excise_allowed is false. Print is still on, but the address,
         // place and user are all present, so only the excise message appears.
         s.registration.reset();
         std::get<Item>((*s.document.items)[0]).productType = 2;
       },
       {"Чек не может содержать сведения о подакцизных товарах (Предмет расчёта 1.)."}},
      {"R8 sums",
       [](auto& s) {
         // applyNds20 is unset, so the 20 % names are used for the first and fifth VAT totals.
         s.document.nds18 = 1'000'000'000'001;
         s.document.nds18118 = 1'000'000'000'001;
       },
       {"Значение поля 'Сумма НДС чека по ставке 20%' должно быть в диапазоне от 0 до 1000000000000.",
        "Значение поля 'Сумма НДС чека по расч. ставке 20' должно быть в диапазоне от 0 до 1000000000000."}},
      {"R8 sums at 18 %",
       [](auto& s) {
         // applyNds20 false switches both names to 18 %. nds10110 is named the same either way and
         // appears here only to show that its check is independent.
         s.document.applyNds20 = false;
         s.document.nds18 = 1'000'000'000'001;
         s.document.nds18118 = 1'000'000'000'001;
         s.document.nds10110 = 1'000'000'000'001;
       },
       {"Значение поля 'Сумма НДС чека по ставке 18%' должно быть в диапазоне от 0 до 1000000000000.",
        "Значение поля 'Сумма НДС чека по расч. ставке 18' должно быть в диапазоне от 0 до 1000000000000.",
        "Значение поля 'Сумма НДС чека по расч. ставке 10' должно быть в диапазоне от 0 до 1000000000000."}},
      {"R9 sender e-mail, no format rule", [](auto& s) { s.document.sellerEmail = "@" + repeat("e", 64); },
       {"Длина поля 'Адрес электронной почты отправителя чека' превышает максимальную (до 64 символов)."}},
      {"R10 agent types",
       [](auto& s) {
         // Type 7 is out of range. The item is given a supplier INN so that R19, which fires on a
         // non-zero first type, adds nothing.
         s.document.paymentAgentTypes = std::vector<std::uint32_t>{7};
         std::get<Item>((*s.document.items)[0]).providerInn = "500100732259";
       },
       {"Элементы массива поля 'Признак агента' должны быть в диапазоне от 0 до 6."}},
      {"R11 agent and supplier requisites",
       [](auto& s) {
         auto& d = s.document;
         // Phone arrays are checked per element, and 20 characters exceeds the 19 allowed per
         // element. The transfer operator INN is checked in the refusing mode, unlike the buyer's.
         d.operatorPhoneToTransfer = std::vector<std::string>{repeat("1", 20)};
         d.paymentAgentOperation = repeat("о", 25);
         d.paymentAgentPhone = std::vector<std::string>{repeat("2", 20)};
         d.operatorToReceivePhone = std::vector<std::string>{repeat("3", 20)};
         d.operatorTransferName = repeat("н", 65);
         d.operatorTransferAddress = repeat("а", 257);
         d.operatorTransferInn = "000000000000";
         d.providerPhone = std::vector<std::string>{repeat("4", 20)};
       },
       {"Длина элемента массива поля 'Телефон оператора перевода' превышает максимальную (до 19 символов).",
        "Длина поля 'Операция платежного агента' превышает максимальную (до 24 символов).",
        "Длина элемента массива поля 'Телефон платежного агента' превышает максимальную (до 19 символов).",
        "Длина элемента массива поля 'Телефон оператора по приему платежей' превышает максимальную (до 19 символов).",
        "Длина поля 'Наименование оператора перевода' превышает максимальную (до 64 символов).",
        "Длина поля 'Адрес оператора перевода' превышает максимальную (до 256 символов).",
        "ИНН (поле 'ИНН оператора перевода') не может начинаться с двух нулей.",
        "Длина элемента массива поля 'Телефон поставщика' превышает максимальную (до 19 символов)."}},
      {"R12 site and receipt requisite",
       [](auto& s) {
         // The site URL is present, so the receipt's require passes and only its length is
         // reported.
         s.document.fnsSiteUrl = repeat("w", 257);
         s.document.property = repeat("p", 17);
       },
       {"Длина поля 'Адрес сайта ФНС' превышает максимальную (до 256 символов).",
        "Длина поля 'Дополнительный реквизит чека (БСО)' превышает максимальную (до 16 символов)."}},
      {"R13 user requisites", [](auto& s) { s.document.properties = std::vector<Property>{Property{"имя", {}}}; },
       {"Отсутствует обязательное поле 'Дополнительный реквизит 1.Значение'."}},
      {"R14 repeated agent requisite",
       [](auto& s) {
         // The same operation on the receipt and in the item's agent data makes
         // check_agent_requisites_not_repeated report the item field.
         s.document.paymentAgentOperation = "оплата";
         AgentData agent;
         agent.agentOperation = "оплата";
         std::get<Item>((*s.document.items)[0]).paymentAgentData = agent;
       },
       {"Реквизит 'Предмет расчёта 1.Операция платежного агента' уже содержится в чеке."}},
      {"R15 tax system not registered", [](auto& s) { s.document.taxationType = 3; },
       {"Выбранная СНО не фискализирована."}},
      {"R15 not checked without registration",
       [](auto& s) {
         // Type 3 is not in the registered list, but without a registration the comparison is
         // skipped entirely.
         s.document.taxationType = 3;
         s.registration.reset();
       },
       {}},
      {"R16 payments", [](auto& s) { s.document.cashTotalSum = 5999; }, {payments}},
      {"R16 payments that only match when wrapped around",
       [=](auto& s) {
         // The oversized cash sum fails its range check, and add_sums reports overflow, so the
         // payments message is raised too.
         s.document.cashTotalSum = kMax;
         s.document.ecashTotalSum = 10001;  // kMax + 10001 wraps to 10000, the total
       },
       {"Значение поля 'Сумма по чеку (БСО) наличными' должно быть в диапазоне от 0 до 1000000000000.",
        payments}},
      {"R17 VAT totals", [](auto& s) { s.document.ndsNo.reset(); },
       {"Документ должен содержать не менее одного из следующих реквизитов: 'сумма НДС чека по ставке 20%', "
        "'сумма НДС чека по ставке 10%', 'сумма расчета по чеку с НДС по ставке 0%', 'сумма расчета по чеку без "
        "НДС', 'сумма НДС чека по расч. ставке 20/120', 'сумма НДС чека по расч. ставке 10/110'."}},
      {"R17 presence counts, not value", [](auto& s) { s.document.ndsNo = 0; }, {}},
      {"R18 items' sums",
       [](auto& s) {
         // The price changes together with the sum so that the item's own price-times-quantity
         // check stays quiet (C19 shows that changing the sum alone trips it). Only the total
         // mismatch of 9000 against 10000 remains.
         auto& item = std::get<Item>((*s.document.items)[0]);
         item.price = 9000;
         item.sum = 9000;
       },
       {items_sum}},
      {"R19 supplier INN per item",
       [](auto& s) {
         // Agent type 1 enables R19. The text row is skipped by get_if, and neither item has a
         // supplier INN, so the message appears.
         s.document.paymentAgentTypes = std::vector<std::uint32_t>{1};
         s.document.items->push_back(docs_parser::ffd2::Text{"строка"});
         s.document.items->push_back(valid_ffd2_item());
         // The two items are halved to 5000 + 5000 = 10000 so the item-sum rule stays satisfied
         // while a second item exists.
         std::get<Item>((*s.document.items)[0]).sum = 5000;
         std::get<Item>((*s.document.items)[0]).price = 5000;
         std::get<Item>((*s.document.items)[2]).sum = 5000;
         std::get<Item>((*s.document.items)[2]).price = 5000;
       },
       {"В чеке указан 'признак агента', поэтому реквизит 'ИНН поставщика' должен присутствовать в каждом "
        "предмете расчёта."}},
      {"R19 not for agent type 0", [](auto& s) { s.document.paymentAgentTypes = std::vector<std::uint32_t>{0, 1}; },
       {}},
  };
  // Every receipt case runs from a fresh valid scenario.
  run_cases(cases);
}

// After items and site are cleared, a correction still passes: items and the site are not
// required, and the item-sum rule is skipped when there are no items.
TEST(CorrectionRules, ValidCorrectionPasses) {
  Scenario<ReceiptCorrection> s;
  EXPECT_EQ(receipt_messages(s), Messages{});
  s.document.items.reset();
  s.document.fnsSiteUrl.reset();
  EXPECT_EQ(receipt_messages(s), Messages{});  // neither the items nor their sum nor the site are required
}

// Only rules that differ from the receipt, or exist only for corrections, are covered here.
TEST(CorrectionRules, EachRuleOfItsOwn) {
  const std::vector<RuleCase<ReceiptCorrection>> cases = {
      {"C2 correction type", [](auto& s) { s.document.correctionType.reset(); },
       {"Отсутствует обязательное поле 'Тип коррекции'."}},
      {"C2 correction basis", [](auto& s) { s.document.correctionBase.reset(); },
       {"Отсутствует обязательное поле 'Основание для коррекции'."}},
      {"C2 cash", [](auto& s) { s.document.cashTotalSum.reset(); },
       {"Отсутствует обязательное поле 'Сумма по чеку (БСО) наличными'.",
        "Сумма значений реквизитов 'сумма по чеку (БСО) наличными', 'сумма по чеку (БСО) безналичными', "
        "'сумма по чеку (БСО) предоплатой (зачетом аванса)', 'сумма по чеку (БСО) постоплатой (в кредит)' и "
        "'сумма по чеку (БСО) встречным предоставлением' должна быть равна значению реквизита "
        "'сумма расчета, указанного в чеке (БСО)'."}},
      {"C5 correction type range", [](auto& s) { s.document.correctionType = 2; },
       {"Значение поля 'Тип коррекции' должно быть в диапазоне от 0 до 1."}},
      {"C8 basis date and number missing", [](auto& s) { s.document.correctionBase = CorrectionBase{}; },
       {"Отсутствует обязательное поле 'Дата документа основания для коррекции'.",
        "Отсутствует обязательное поле 'Номер документа основания для коррекции'."}},
      {"C8 basis date and number wrong",
       [](auto& s) { s.document.correctionBase = CorrectionBase{"2024-01-15", repeat("9", 33)}; },
       {"Значение поля 'Дата документа основания для коррекции' не является датой и временем в формате ISO 8601 "
        "'YYYY-MM-DDThh:mm:ss'.",
        "Длина поля 'Номер документа основания для коррекции' превышает максимальную (до 32 символов)."}},
      {"C9 names always at 20 %", [](auto& s) { s.document.nds18 = 1'000'000'000'001; },
       {"Значение поля 'Сумма НДС чека по ставке 20%' должно быть в диапазоне от 0 до 1000000000000."}},
      {"C19 items' sums when items are given",
       [](auto& s) { std::get<Item>((*s.document.items)[0]).sum = 10002; },
       {"Значение реквизита 'стоимость предмета расчета с учетом скидок и наценок' должно быть равно "
        "произведению значения реквизита 'цена за единицу предмета расчета с учетом скидок и наценок', "
        "умноженному на значение реквизита 'количество предмета расчета' в Предмет расчёта 1.",
        "Значение реквизита 'сумма расчета, указанного в чеке (БСО)' должно равняться сумме всех значений "
        "реквизита 'стоимость предмета расчета с учетом скидок и наценок' предметов расчёта."}},
      {"C20 supplier INN per item", [](auto& s) { s.document.paymentAgentTypes = std::vector<std::uint32_t>{2}; },
       {"В чеке коррекции указан 'признак агента', поэтому реквизит 'ИНН поставщика' должен присутствовать в "
        "каждом предмете расчёта."}},
  };
  // Every correction case runs from a fresh valid scenario.
  run_cases(cases);
}

// With no registration and no print, only unconditional requirements fire, in check_document's
// order. No payments or item-sum message appears because the missing sums and missing items all
// count as 0, and they are compared with a missing total read as 0.
TEST(ReceiptRules, EmptyReceiptFullList) {
  Scenario<Receipt> s;
  s.document = Receipt{};
  s.registration.reset();
  s.print = false;
  EXPECT_EQ(receipt_messages(s), (Messages{
                        "Отсутствует обязательное поле 'Признак расчета'.",
                        "Отсутствует обязательное поле 'Применяемая система налогообложения'.",
                        "Отсутствует обязательное поле 'Предмет расчета'.",
                        "Отсутствует обязательное поле 'Сумма расчета, указанного в чеке (БСО)'.",
                        "Отсутствует обязательное поле 'Сумма по чеку (БСО) наличными'.",
                        "Отсутствует обязательное поле 'Сумма по чеку (БСО) безналичными'.",
                        "Отсутствует обязательное поле 'Сумма по чеку (БСО) предоплатой'.",
                        "Отсутствует обязательное поле 'Сумма по чеку (БСО) постоплатой'.",
                        "Отсутствует обязательное поле 'Сумма по чеку (БСО) встречным предоставлением'.",
                        "Отсутствует обязательное поле 'Адрес сайта ФНС'.",
                        "Документ должен содержать не менее одного из следующих реквизитов: 'сумма НДС чека по "
                        "ставке 20%', 'сумма НДС чека по ставке 10%', 'сумма расчета по чеку с НДС по ставке 0%', "
                        "'сумма расчета по чеку без НДС', 'сумма НДС чека по расч. ставке 20/120', 'сумма НДС чека "
                        "по расч. ставке 10/110'.",
                    }));
}

}  // namespace
}  // namespace validation::ffd2
