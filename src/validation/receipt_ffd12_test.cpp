/*
 * Tests for the FFD 1.2 receipt and correction checks. Each test starts from a document and
 * registration data that pass, changes one step's input, and compares the whole ValidationError.
 * The comparison covers the number of messages and the details text, so both the wording and the
 * order of messages are fixed. Correction receipts reuse the receipt steps and add their own
 * between the industry requisites and the registration checks. Tests also inspect the document
 * after the call, because the checker completes it in place.
 */
#include "validation/receipt_ffd12.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "util/base64.hpp"
#include "validation/test_support.hpp"

namespace validation {
namespace {

using docs_parser::ffd4::Buyer;
using docs_parser::ffd4::CorrectionBase;
using docs_parser::ffd4::Item;
using docs_parser::ffd4::Operation;
using docs_parser::ffd4::Receipt;
using docs_parser::ffd4::ReceiptCorrection;
using docs_parser::ffd4::Row;
using docs_parser::ffd4::SpecificProperty;
using docs_parser::ffd4::UserProperty;
using transform::RegistrationData;
using test::repeat;
using test::valid_ffd12_item;

// Joins messages with one space and no leading or trailing space. The expected details are built
// this way, so each case must list its messages in the order the checker emits them; {"a", "b"}
// becomes "a b".
std::string joined(const Messages& m) {
  std::string out;
  for (const auto& s : m) out += (out.empty() ? "" : " ") + s;
  return out;
}

const std::string kPayments =
    "Сумма значений реквизитов 'сумма по чеку (БСО) наличными', 'сумма по чеку (БСО) безналичными', 'сумма по чеку "
    "(БСО) предоплатой (зачетом аванса)', 'сумма по чеку (БСО) постоплатой (в кредит)' и 'сумма по чеку (БСО) "
    "встречным предоставлением' должна быть равна значению реквизита 'сумма расчета, указанного в чеке (БСО)'.";
const std::string kNoVat =
    "Документ должен содержать не менее одного из следующих реквизитов: 'сумма НДС чека по ставке 20%', 'сумма НДС "
    "чека по ставке 10%', 'сумма расчета по чеку с НДС по ставке 0%', 'сумма расчета по чеку без НДС', 'сумма НДС "
    "чека по расч. ставке 20/120', 'сумма НДС чека по расч. ставке 10/110'.";
const std::string kItemsSum =
    "Значение реквизита 'сумма расчета, указанного в чеке (БСО)' должно равняться сумме всех значений реквизита "
    "'стоимость предмета расчета с учетом скидок и наценок' предметов расчёта.";

// The totals agree: items 100 + 50 = 150 = totalSum, and cash 100 + electronic 50 + three zero
// sums = 150. taxationType 0 is in the registration's list. The correction fields are set only for
// ReceiptCorrection, since `if constexpr` drops that branch for Receipt.
template <class Document>
Document valid_ffd12_document() {
  Document d;
  d.user = "ООО Ромашка";
  d.operationType = 1;
  d.taxationType = 0;
  d.operator_ = "Иванов";
  d.operatorInn = "500100732259";
  d.retailAddress = "Москва";
  d.retailPlace = "Магазин";
  d.items = std::vector<Row>{valid_ffd12_item(100), valid_ffd12_item(50)};
  d.totalSum = 150;
  d.cashTotalSum = 100;
  d.ecashTotalSum = 50;
  d.prepaidSum = 0;
  d.creditSum = 0;
  d.provisionSum = 0;
  // One present VAT total is enough for step 35; the "a zero VAT total counts" case shows 0 passes
  // too, so its value is not matched against the total.
  d.ndsNo = 150;
  if constexpr (std::is_same_v<Document, ReceiptCorrection>) {
    d.correctionType = 0;
    // A date with time in ISO 8601 form; the C3 case shows a date-only text "15.01.2024" is
    // rejected.
    d.correctionBase = CorrectionBase{"2024-01-15T10:00:00", "ПР-1"};
  }
  return d;
}

// Registration data under which the default document passes every registration-based step.
RegistrationData registration() {
  RegistrationData r;
  // false makes the cashier required (step 5); the cases show that true or an absent flag waive
  // it.
  r.autoMode = false;
  // Step 31 checks taxationType against this list: 0 passes, 1 fails, and an emptied list skips
  // the check.
  r.taxationTypes = {0, 2};
  // With both signs true, excise items (step 33) and marked items (step 32) are allowed.
  r.exciseDutyProductSign = true;
  r.markingSign = true;
  return r;
}

template <class Document>
struct Ffd12Scenario {
  Document document = valid_ffd12_document<Document>();
  std::optional<RegistrationData> registration = validation::registration();
  // print = true makes the user's name required (step 1).
  bool print = true;
};

// The two overloads pick the checker by document type, so run_step_cases works for both kinds of
// document.
std::optional<ValidationError> step_error(Ffd12Scenario<Receipt>& s) {
  return check_receipt_ffd12(s.document, s.print, s.registration);
}
std::optional<ValidationError> step_error(Ffd12Scenario<ReceiptCorrection>& s) {
  return check_correction_receipt_ffd12(s.document, s.print, s.registration);
}

// `step` labels the failure output; an empty `expected` means the document must pass.
template <class Document>
struct StepCase {
  const char* step;
  std::function<void(Ffd12Scenario<Document>&)> change;
  Messages expected;
};

template <class Document>
void run_step_cases(const std::vector<StepCase<Document>>& cases) {
  for (const auto& c : cases) {
    // A fresh scenario for each case keeps one case's change from leaking into the next.
    Ffd12Scenario<Document> s;
    c.change(s);
    const auto error = step_error(s);
    if (c.expected.empty()) {
      EXPECT_FALSE(error.has_value()) << c.step << ": " << (error ? error->details : "");
    } else {
      // The whole error is compared: its count must equal the number of expected messages, and its
      // details must equal their joined text.
      EXPECT_EQ(error, (ValidationError{c.expected.size(), joined(c.expected)})) << c.step;
    }
  }
}

TEST(ReceiptFfd12, ValidReceiptPasses) {
  Ffd12Scenario<Receipt> s;
  EXPECT_FALSE(step_error(s).has_value());
  // Without registration data the document still passes, so none of the receipt's own fields
  // depend on it.
  s.registration.reset();
  EXPECT_FALSE(step_error(s).has_value());
}

TEST(ReceiptFfd12, EmptyReceiptGivesExactlyTwelveMessages) {
  Receipt receipt;
  // With print false and no registration, neither the user's name nor the cashier is demanded.
  // With every total absent, neither the payments mismatch nor the items-sum mismatch appears
  // either.
  const auto error = check_receipt_ffd12(receipt, false, std::nullopt);
  const Messages expected = {
      "Отсутствует обязательное поле 'Признак расчета'.",
      "Отсутствует обязательное поле 'Применяемая система налогообложения'.",
      "Отсутствует обязательное поле 'Адрес расчетов'.",
      "Отсутствует обязательное поле 'Место расчетов'.",
      "Отсутствует обязательное поле 'Предмет расчета'.",
      "Отсутствует обязательное поле 'Сумма расчета, указанного в чеке (БСО)'.",
      "Отсутствует обязательное поле 'Сумма по чеку (БСО) наличными'.",
      "Отсутствует обязательное поле 'Сумма по чеку (БСО) безналичными'.",
      "Отсутствует обязательное поле 'Сумма по чеку (БСО) предоплатой'.",
      "Отсутствует обязательное поле 'Сумма по чеку (БСО) постоплатой'.",
      "Отсутствует обязательное поле 'Сумма по чеку (БСО) встречным предоставлением'.",
      kNoVat,
  };
  EXPECT_EQ(error, (ValidationError{12, joined(expected)}));
  // The version is written even though the document fails.
  EXPECT_EQ(receipt.documentFormatVersion, 4u);

  // Printing adds exactly one message, the user's name, and it comes first.
  Receipt printed;
  const auto with_print = check_receipt_ffd12(printed, true, std::nullopt);
  ASSERT_TRUE(with_print.has_value());
  EXPECT_EQ(with_print->count, 13u);
  EXPECT_TRUE(with_print->details.starts_with("Отсутствует обязательное поле 'Наименование пользователя'. "));
}

TEST(ReceiptFfd12, CompletionFromTheRegistration) {
  RegistrationData r = registration();
  r.machineNumber = "A-17";
  r.internetSign = true;
  r.sellerEmail = "shop@example.org";

  Receipt receipt = valid_ffd12_document<Receipt>();
  // A preset version of 2 is overwritten with 4.
  receipt.documentFormatVersion = 2;
  receipt.internetSign = false;
  // A buyer contact is present; the `silent` case shows that without one the sender e-mail is not
  // copied.
  receipt.buyerPhoneOrEmail = "+79990001122";
  EXPECT_FALSE(check_receipt_ffd12(receipt, true, r).has_value());
  EXPECT_EQ(receipt.documentFormatVersion, 4u);
  EXPECT_EQ(receipt.machineNumber, "A-17");
  EXPECT_EQ(receipt.internetSign, true);
  EXPECT_EQ(receipt.sellerEmail, "shop@example.org");

  // The request's own values win where it has them; the Internet sign is always the register's.
  Receipt own = valid_ffd12_document<Receipt>();
  own.machineNumber = "B-2";
  own.sellerEmail = "own@example.org";
  own.internetSign = true;
  // The registration now has no Internet sign. The document's own true is replaced by that absence
  // rather than kept.
  r.internetSign.reset();
  EXPECT_FALSE(check_receipt_ffd12(own, true, r).has_value());
  EXPECT_EQ(own.machineNumber, "B-2");
  EXPECT_EQ(own.sellerEmail, "own@example.org");
  EXPECT_FALSE(own.internetSign.has_value());

  // No buyer contact, no sender e-mail taken; no registration, nothing but the version.
  Receipt silent = valid_ffd12_document<Receipt>();
  // An empty buyer contact counts as none.
  silent.buyerPhoneOrEmail = "";
  EXPECT_FALSE(check_receipt_ffd12(silent, true, r).has_value());
  EXPECT_FALSE(silent.sellerEmail.has_value());
  Receipt alone = valid_ffd12_document<Receipt>();
  // Without registration, the document's Internet sign stays as given and nothing else is added.
  alone.internetSign = true;
  alone.buyerPhoneOrEmail = "+7999";
  EXPECT_FALSE(check_receipt_ffd12(alone, true, std::nullopt).has_value());
  EXPECT_EQ(alone.internetSign, true);
  EXPECT_FALSE(alone.machineNumber.has_value());
  EXPECT_FALSE(alone.sellerEmail.has_value());
}

TEST(ReceiptFfd12, EachStepAlone) {
  // Used for the cash sum that exceeds the range and wraps around when added.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<StepCase<Receipt>> cases = {
      {"1 user when printed", [](auto& s) { s.document.user.reset(); },
       {"Отсутствует обязательное поле 'Наименование пользователя'."}},
      {"1 user not needed unprinted",
       [](auto& s) {
         s.document.user.reset();
         s.print = false;
       },
       {}},
      {"1 user length", [](auto& s) { s.document.user = repeat("п", 257); },
       {"Длина поля 'Наименование пользователя' превышает максимальную (до 256 символов)."}},
      {"2 buyer block",
       [](auto& s) {
         // Each field carries one fault, and six messages follow in field order. "2000-02-30"
         // matches the YYYY-MM-DD pattern yet is rejected, so the date must also exist. "1 2" has
         // a space between digits, "1" is one digit, 65 and 257 characters exceed 64 and 256.
         s.document.buyer = Buyer{repeat("б", 257), "000000000000", "2000-02-30", "1 2", "1", repeat("д", 65),
                                  repeat("а", 257)};
       },
       {"Длина поля 'Покупатель (клиент)' превышает максимальную (до 256 символов).",
        "Поле 'Дата рождения покупателя (клиента)' должно содержать дату в формате 'YYYY-MM-DD'",
        "Поле 'Гражданство' должно содержать 3 цифры.",
        "Поле 'Код вида документа, удостоверяющего личность' должно содержать 2 цифры.",
        "Длина поля 'Данные документа, удостоверяющего личность' превышает максимальную (до 64 символов).",
        "Длина поля 'Адрес покупателя (клиента)' превышает максимальную (до 256 символов)."}},
      {"2 buyer INN", [](auto& s) { s.document.buyer = Buyer{std::nullopt, "7707083894"}; },
       {"ИНН (поле 'ИНН покупателя (клиента)') не прошел проверку контрольной суммы."}},
      {"3 operation type", [](auto& s) { s.document.operationType.reset(); },
       {"Отсутствует обязательное поле 'Признак расчета'."}},
      {"4 tax system", [](auto& s) { s.document.taxationType.reset(); },
       {"Отсутствует обязательное поле 'Применяемая система налогообложения'."}},
      {"5 cashier", [](auto& s) { s.document.operator_.reset(); }, {"Отсутствует обязательное поле 'Кассир'."}},
      {"5 cashier, automatic mode",
       [](auto& s) {
         s.document.operator_.reset();
         // Automatic mode waives the cashier.
         s.registration->autoMode = true;
       },
       {}},
      {"5 cashier, no flag",
       [](auto& s) {
         s.document.operator_.reset();
         // An absent flag waives the cashier as well.
         s.registration->autoMode.reset();
       },
       {}},
      {"6 address", [](auto& s) { s.document.retailAddress.reset(); },
       {"Отсутствует обязательное поле 'Адрес расчетов'."}},
      {"7 place", [](auto& s) { s.document.retailPlace.reset(); }, {"Отсутствует обязательное поле 'Место расчетов'."}},
      {"8 empty rows, 36 then compares 0",
       [](auto& s) { s.document.items = std::vector<Row>{}; },
       {"Отсутствует обязательное поле 'Предмет расчета'.", kItemsSum}},
      {"9-14 credit sum", [](auto& s) { s.document.creditSum.reset(); },
       {"Отсутствует обязательное поле 'Сумма по чеку (БСО) постоплатой'."}},
      {"15 operation type 0", [](auto& s) { s.document.operationType = 0; },
       {"Значение поля 'Признак расчета' должно быть в диапазоне от 1 до 4."}},
      {"15 operation type 5", [](auto& s) { s.document.operationType = 5; },
       {"Значение поля 'Признак расчета' должно быть в диапазоне от 1 до 4."}},
      {"15 operation type 4", [](auto& s) { s.document.operationType = 4; }, {}},
      {"16 tax system 6",
       [](auto& s) {
         s.document.taxationType = 6;
         // Without registration, step 31 cannot add its own message to this range check.
         s.registration.reset();
       },
       {"Значение поля 'Применяемая система налогообложения' должно быть в диапазоне от 0 до 5."}},
      {"16 tax system 5",
       [](auto& s) {
         s.document.taxationType = 5;
         s.registration.reset();
       },
       {}},
      {"17 cashier length", [](auto& s) { s.document.operator_ = repeat("к", 65); },
       {"Длина поля 'Кассир' превышает максимальную (до 64 символов)."}},
      {"18 cashier INN", [](auto& s) { s.document.operatorInn = "000000000000"; },
       {"ИНН (поле 'ИНН кассира') не может начинаться с двух нулей."}},
      {"19 machine number", [](auto& s) { s.document.machineNumber = repeat("9", 21); },
       {"Длина поля 'Номер автомата' превышает максимальную (до 20 символов)."}},
      {"20 address length", [](auto& s) { s.document.retailAddress = repeat("а", 257); },
       {"Длина поля 'Адрес расчетов' превышает максимальную (до 256 символов)."}},
      {"21 place length", [](auto& s) { s.document.retailPlace = repeat("м", 257); },
       {"Длина поля 'Место расчетов' превышает максимальную (до 256 символов)."}},
      {"22 buyer contact", [](auto& s) { s.document.buyerPhoneOrEmail = "покупатель"; },
       {"Поле 'Телефон или электронный адрес покупателя' должно содержать номер телефона или email."}},
      {"23 rows, excise refused without registration",
       [](auto& s) {
         s.registration.reset();
         // Product type 2 on the first item is refused when no registration is known. The message
         // names the item by its path "Предмет расчёта 1.".
         std::get<Item>((*s.document.items)[0]).productType = 2;
       },
       {"Чек не может содержать сведения о подакцизных товарах (Предмет расчёта 1.)."}},
      {"24 sums", [](auto& s) { s.document.nds20120 = 1'000'000'000'001; },
       {"Значение поля 'Сумма НДС чека по расч. ставке 20' должно быть в диапазоне от 0 до 1000000000000."}},
      {"25 sender e-mail length", [](auto& s) { s.document.sellerEmail = "a@" + repeat("e", 63); },
       {"Длина поля 'Адрес электронной почты отправителя чека' превышает максимальную (до 64 символов)."}},
      {"25 sender e-mail form", [](auto& s) { s.document.sellerEmail = "shop@"; },
       {"Поле 'Адрес электронной почты отправителя чека' должно содержать адрес электронной почты в формате "
        "{С}@{С} или значение 'none'."}},
      {"26 site", [](auto& s) { s.document.fnsSiteUrl = repeat("w", 257); },
       {"Длина поля 'Адрес сайта ФНС' превышает максимальную (до 256 символов)."}},
      {"27 operation", [](auto& s) { s.document.operation = Operation{"2024-01-01", 7, repeat("d", 65)}; },
       {"Значение поля 'Дата, время операции' не является датой и временем в формате ISO 8601 "
        "'YYYY-MM-DDThh:mm:ss'.",
        "Длина поля 'Данные операции' превышает максимальную (до 64 символов)."}},
      {"28 receipt requisite", [](auto& s) { s.document.receiptProperty = repeat("r", 17); },
       {"Длина поля 'Дополнительный реквизит чека (БСО)' превышает максимальную (до 16 символов)."}},
      {"29 user requisite",
       [](auto& s) { s.document.userProperty = UserProperty{repeat("n", 65), repeat("v", 257)}; },
       {"Длина поля 'Наименование дополнительного реквизита пользователя' превышает максимальную (до 64 символов).",
        "Длина поля 'Значение дополнительного реквизита пользователя' превышает максимальную (до 256 символов)."}},
      {"30 industry requisites",
       [](auto& s) {
         // The first requisite's date passes and the second's "1.1.2024" fails; the message
         // numbers requisites from 1.
         s.document.specificProperty =
             std::vector<SpecificProperty>{SpecificProperty{"001", "2024-01-01"}, SpecificProperty{"002", "1.1.2024"}};
       },
       {"Поле 'Отраслевой реквизит 2.Дата документа основания' должно содержать дату в формате 'YYYY-MM-DD'"}},
      {"31 tax system not registered", [](auto& s) { s.document.taxationType = 1; },
       {"Выбранная СНО не фискализирована."}},
      {"31 no list registered",
       [](auto& s) {
         s.document.taxationType = 1;
         // An empty list of registered tax systems means none is checked.
         s.registration->taxationTypes.clear();
       },
       {}},
      {"32 marked goods, once",
       [](auto& s) {
         s.registration->markingSign = false;
         // Three marked items (product type 32) with markingSign false yield the message only
         // once.
         s.document.items =
             std::vector<Row>{valid_ffd12_item(50, 32), valid_ffd12_item(50, 32), valid_ffd12_item(50, 32)};
       },
       {"Для торговли маркированными товарами ККТ должна быть зарегистрирована с соответствующим признаком."}},
      {"33 excise goods",
       [](auto& s) {
         s.registration->exciseDutyProductSign.reset();
         // The type 1 item passes. The type 30 item is both refused by path (step 23) and reported
         // for the missing registration sign (step 33).
         s.document.items = std::vector<Row>{valid_ffd12_item(100, 1), valid_ffd12_item(50, 30)};
       },
       {"Чек не может содержать сведения о подакцизных товарах (Предмет расчёта 2.).",
        "Для торговли подакцизными товарами ККТ должна быть зарегистрирована с соответствующим признаком."}},
      {"34 payments", [](auto& s) { s.document.totalSum = 151; }, {kPayments, kItemsSum}},
      {"34 payments that add up only when wrapped around",
       [=](auto& s) {
         // The cash sum is reported out of range. The payments still mismatch although kMax + 151
         // wraps to 150, so the sum is not taken modulo 2^64.
         s.document.cashTotalSum = kMax;
         s.document.ecashTotalSum = 151;  // kMax + 151 wraps to 150, the total
       },
       {"Значение поля 'Сумма по чеку (БСО) наличными' должно быть в диапазоне от 0 до 1000000000000.",
        kPayments}},
      {"35 VAT totals", [](auto& s) { s.document.ndsNo.reset(); }, {kNoVat}},
      {"35 a zero VAT total counts", [](auto& s) { s.document.ndsNo = 0; }, {}},
      {"36 item costs",
       [](auto& s) {
         // Price and cost are both 49, so the item's own price × quantity rule holds. The items
         // add to 100 + 49 = 149, not 150.
         auto& item = std::get<Item>((*s.document.items)[1]);
         item.price = 49;
         item.sum = 49;
       },
       {kItemsSum}},
  };
  run_step_cases(cases);
}

TEST(ReceiptFfd12, ItemCostsThatAddUpOnlyWhenWrappedAroundAreAMismatch) {
  Ffd12Scenario<Receipt> s;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  // 2^63 + 2^63 + 150 wraps to 150, the receipt's total.
  s.document.items = std::vector<Row>{valid_ffd12_item(kHalf), valid_ffd12_item(kHalf), valid_ffd12_item(150)};
  const auto error = step_error(s);
  ASSERT_TRUE(error.has_value());
  // The mismatch is reported and is the last message, at the end of the details.
  EXPECT_NE(error->details.find(kItemsSum), std::string::npos);
  EXPECT_TRUE(error->details.ends_with(kItemsSum));
}

// Two identical marked items of cost 75 keep the items sum at 150. Only the missing VAT total and
// the repeated code are reported, and the repeat comes after step 35.
TEST(ReceiptFfd12, RepeatedMarkingCodesComeLast) {
  Ffd12Scenario<Receipt> s;
  Item marked = valid_ffd12_item(75, 33);
  // A planned status and a raw barcode give each item a marking code; both copies share it.
  marked.planningProductStatus = 1;
  marked.rawBarcodeWithSubstitution = "04606203098187ABC1234AAAAbbbb";
  s.document.items = std::vector<Row>{marked, marked};
  s.document.ndsNo.reset();
  const auto error = step_error(s);
  EXPECT_EQ(error, (ValidationError{2, kNoVat + " Предметы расчёта 1 и 2 имеют одинаковые коды маркировки."}));
}

TEST(ReceiptFfd12, BuyerCitizenshipForms) {
  // Accepted forms are exactly three characters: digits followed by trailing spaces, or spaces
  // alone.
  for (const char* good : {"643", "64 ", "6  ", "   "}) {
    Messages m;
    check_buyer_ffd12(m, Buyer{std::nullopt, std::nullopt, std::nullopt, std::string(good)});
    EXPECT_EQ(m, Messages{}) << '"' << good << '"';
  }
  // Rejected are an inner or leading space, two or four characters, the empty string and any
  // letter.
  for (const char* bad : {"1 2", "6430", "64", "", " 64", "64a", "ы64"}) {
    Messages m;
    check_buyer_ffd12(m, Buyer{std::nullopt, std::nullopt, std::nullopt, std::string(bad)});
    EXPECT_EQ(m, Messages{"Поле 'Гражданство' должно содержать 3 цифры."}) << '"' << bad << '"';
  }
  Messages m;
  // An absent buyer adds nothing, and neither does a buyer with every field well formed.
  check_buyer_ffd12(m, std::nullopt);
  check_buyer_ffd12(m, Buyer{"Иван", "000000000000", "1990-05-17", "643", "21", "4510 123456", "Москва"});
  EXPECT_EQ(m, Messages{});
}

TEST(CorrectionFfd12, ValidCorrectionPasses) {
  Ffd12Scenario<ReceiptCorrection> s;
  EXPECT_FALSE(step_error(s).has_value());
  s.document.correctionType.reset();  // not required, only its range is checked
  EXPECT_FALSE(step_error(s).has_value());
}

// The correction's own steps run after the industry requisites (step 30) and before the
// registration checks (step 31), as C1 shows by its message order.
TEST(CorrectionFfd12, OwnStepsBetweenIndustryRequisitesAndRegistrationChecks) {
  const std::vector<StepCase<ReceiptCorrection>> cases = {
      {"C1 basis, after industry requisites and before the registration checks",
       [](auto& s) {
         s.document.correctionBase.reset();
         // A two-digit identifier fails the three-digit rule, and its message names requisite 1.
         s.document.specificProperty = std::vector<SpecificProperty>{SpecificProperty{"12"}};
         // A tax system outside the registered list gives the last message, showing that step 31
         // follows the correction steps.
         s.document.taxationType = 1;
       },
       {"Поле 'Отраслевой реквизит 1.Идентификатор ФОИВ' должно содержать 3 цифры.",
        "Отсутствует обязательное поле 'Основание для коррекции'.", "Выбранная СНО не фискализирована."}},
      {"C2 correction type", [](auto& s) { s.document.correctionType = 2; },
       {"Значение поля 'Тип коррекции' должно быть в диапазоне от 0 до 1."}},
      {"C3 basis fields",
       [](auto& s) { s.document.correctionBase = CorrectionBase{"15.01.2024", repeat("9", 33)}; },
       {"Значение поля 'Дата совершения корректируемого расчета' не является датой и временем в формате ISO 8601 "
        "'YYYY-MM-DDThh:mm:ss'.",
        "Длина поля 'Номер предписания налогового органа' превышает максимальную (до 32 символов)."}},
      {"steps 1-30 as for receipts", [](auto& s) { s.document.items.reset(); },
       {"Отсутствует обязательное поле 'Предмет расчета'.", kItemsSum}},
  };
  run_step_cases(cases);
}

}  // namespace
}  // namespace validation
