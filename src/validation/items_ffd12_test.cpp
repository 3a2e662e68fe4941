/*
 * Tests for the FFD 1.2 item check, each starting from the valid item in test support. They cover
 * every numbered step alone, the tolerance of the price × quantity and VAT comparisons, the excise
 * settings, and the marking completion: the product code rebuilt from the raw code, the mode, the
 * checksum and the returned raw bytes. They also cover the walk over rows, the repeated-code
 * report and product_code_is_empty. The helpers below build marked items and run one item check
 * under kFirstItem. Tests share no state, and each reads the completed item back after the check
 * changes it in place.
 */
#include "validation/items_ffd12.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "util/base64.hpp"
#include "validation/test_support.hpp"

namespace validation {
namespace {

using docs_parser::ffd4::AgentData;
using docs_parser::ffd4::Barcode;
using docs_parser::ffd4::Fraction;
using docs_parser::ffd4::Item;
using docs_parser::ffd4::ProductCode;
using docs_parser::ffd4::ProviderData;
using docs_parser::ffd4::Row;
using docs_parser::ffd4::SpecificProperty;
using test::kFirstItem;
using test::repeat;
using test::required;
using test::valid_ffd12_item;

// Turns text into the byte vector a RawMarkingCode holds, one byte per char, so returned raw codes
// compare directly with a string's bytes.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A GS1 DataMatrix marking code with a 44-character tail.
const std::string kGs1m = "01" "04606203098187" "21" "5f&'Ax(*+,-./" "\x1d" "91EE07" "\x1d" "92"
                          "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHEwkKlg=";
// What the gs1m text of kGs1m is expected to become after classification: the leading groups up to
// the first GS separator. The 91 and 92 groups are not kept.
const std::string kGs1mValue = "01" "04606203098187" "21" "5f&'Ax(*+,-./";

// A goods item marked with 1212 = 33 and an accepted planning status, whose raw code arrives only
// as Base64, the first source check_item_ffd12 decodes.
Item marked_item(std::string_view code) {
  Item item = valid_ffd12_item();
  item.productType = 33;
  item.planningProductStatus = 1;
  // Encoding here lets the tests pass binary codes with GS bytes, which the Base64 field carries
  // unchanged.
  item.rawBarcodeBase64 = util::base64::encode(code);
  return item;
}

// Runs one item check under the path "Предмет расчёта 1." and keeps only the messages. The item is
// completed in place, so callers read productCode, markingCodeMode and markingCodeChecksum from it
// afterwards. Refused excise is the default, as for a register without excise registration.
Messages step_messages(Item& item, ExciseSetting excise = ExciseSetting::refused) {
  Messages m;
  check_item_ffd12(m, kFirstItem, item, excise);
  return m;
}

// The baseline: since the support item passes untouched, every case below reports only what its
// own change causes.
TEST(ItemFfd12, ValidItemPasses) {
  Item item = valid_ffd12_item();
  EXPECT_EQ(step_messages(item), Messages{});
}

// An item with only a name shows that the required fields are reported in a fixed order, not in
// the order the Item declares them.
TEST(ItemFfd12, NameOnlyItemGetsTheRequiredFieldsInOrder) {
  Item item;
  item.name = "Товар";
  EXPECT_EQ(step_messages(item), (Messages{required("Признак способа расчета"), required("Признак предмета расчета"),
                                   required("Мера количества"), required("Цена за единицу с учетом скидок и наценок"),
                                   required("Количество"), required("\x43тоимость с учетом скидок и наценок")}));
}

// One case: a label carrying the step's number in the check, a change made to a fresh valid item,
// and the full expected message list, order included.
struct ItemStepCase {
  const char* step;
  std::function<void(Item&)> change;
  Messages expected;
};

// Each change touches one step, so other steps stay silent. Steps that report more than one
// message, such as 5, 16 and 22, also show the order within the step.
TEST(ItemFfd12, EachStepAlone) {
  // The step 24 message, shared by the three cases where the cost is not price × quantity.
  const std::string product = "Значение реквизита 'стоимость предмета расчета с учетом скидок и наценок' должно быть "
                              "равно произведению значения реквизита 'цена за единицу предмета расчета с учетом "
                              "скидок и наценок', умноженному на значение реквизита 'количество предмета расчета' в "
                              "Предмет расчёта 1.";
  // The step 25 message, reported when the VAT amount does not fit the item's cost and rate.
  const std::string vat = "Значение реквизита 'Сумма НДС за предмет расчета' рассчитано неверно в Предмет расчёта 1.";
  const std::vector<ItemStepCase> cases = {
      {"1 name", [](Item& i) { i.name.reset(); }, {required("Наименование")}},
      {"1 no name for advance payment",
       [](Item& i) {
         // With paymentType 3 a missing name is not reported, so the name requirement depends on
         // the payment method.
         i.name.reset();
         i.paymentType = 3;
       },
       {}},
      {"1 measure", [](Item& i) { i.measure.reset(); }, {required("Мера количества")}},
      {"2 payment method range", [](Item& i) { i.paymentType = 0; },
       {"Значение поля 'Предмет расчёта 1.Признак способа расчета' должно быть в диапазоне от 1 до 7."}},
      {"3 subject range", [](Item& i) { i.productType = 34; },
       {"Значение поля 'Предмет расчёта 1.Признак предмета расчета' должно быть в диапазоне от 1 до 33."}},
      {"4 excise refused", [](Item& i) { i.productType = 2; },
       {"Чек не может содержать сведения о подакцизных товарах (Предмет расчёта 1.)."}},
      {"5 agent types", [](Item& i) { i.paymentAgentTypes = std::vector<std::uint32_t>{9, 1}; },
       {"Элементы массива поля 'Предмет расчёта 1.Признак агента' должны быть в диапазоне от 0 до 6.",
        "Поле 'Предмет расчёта 1.Признак агента' должно содержать одно значение."}},
      {"6 agent data",
       [](Item& i) {
         // An empty phone and a phone lacking '+', plus an INN of two digits. One phone message
         // and one INN message are expected.
         AgentData a;
         a.paymentProviderPhone = std::vector<std::string>{"", "7000"};
         a.paymentProviderInn = "12";
         i.paymentAgentData = a;
       },
       {"Значение поля 'Предмет расчёта 1.Данные агента.Телефон оператора по приему платежей[1]' должно содержать "
        "номер телефона в формате +{Ц}.",
        "ИНН (поле 'Предмет расчёта 1.Данные агента.ИНН оператора перевода') должен содержать 10 или 12 цифр."}},
      {"7 supplier data", [](Item& i) { i.providerData = ProviderData{std::vector<std::string>{"+"}, std::nullopt}; },
       {"Значение поля 'Предмет расчёта 1.Данные поставщика.Телефон[1]' должно содержать номер телефона в формате "
        "+{Ц}."}},
      {"8 supplier INN", [](Item& i) { i.providerInn = "0012345678"; },
       {"ИНН (поле 'Предмет расчёта 1.ИНН поставщика') не может начинаться с двух нулей."}},
      {"9 name length", [](Item& i) { i.name = repeat("т", 129); },
       {"Длина поля 'Предмет расчёта 1.Наименование' превышает максимальную (до 128 символов)."}},
      {"10 measure value", [](Item& i) { i.measure = 13; },
       {"Недопустимое значение поля 'Предмет расчёта 1.Мера количества предмета расчета' - 13."}},
      {"11 raw code not Base64", [](Item& i) { i.rawBarcodeBase64 = "***"; },
       {"Поле 'Предмет расчёта 1.rawBarcodeBase64' должно содержать валидную строку Base64."}},
      {"15 fraction of an unmarked item", [](Item& i) { i.fractionQuantity = Fraction{std::nullopt, 1, 2}; },
       {"Реквизит 'Предмет расчёта 1.Дробное количество маркированного товара' может быть использован только для "
        "маркированных товаров."}},
      {"15 fraction of goods subject to marking without a code",
       [](Item& i) {
         // Type 32 without a raw code gets no message at all, even for 5/2, so the fraction's own
         // rules (see FractionalQuantity) are not applied here.
         i.productType = 32;
         i.fractionQuantity = Fraction{std::nullopt, 5, 2};
       },
       {}},
      {"16 country and customs",
       [](Item& i) {
         // "6430" has four digits where exactly three are required, and 33 characters exceed the
         // 32 allowed for the customs number. The two messages come in this order.
         i.originCountryCode = "6430";
         i.customsNumber = repeat("9", 33);
       },
       {"Поле 'Предмет расчёта 1.Код страны происхождения товара' должно содержать 3 цифры.",
        "Длина поля 'Предмет расчёта 1.Номер таможенной декларации' превышает максимальную (до 32 символов)."}},
      {"17 VAT per unit", [](Item& i) { i.unitNds = 1'000'000'000'001; },
       {"Значение поля 'Предмет расчёта 1.Размер НДС за единицу' должно быть в диапазоне от 0 до 1000000000000."}},
      {"18 quantity",
       [](Item& i) {
         // Price and sum of 0 keep step 24 silent (0 × −1 = 0), so only the positivity of the
         // quantity is reported.
         i.quantity = -1;
         i.price = 0;
         i.sum = 0;
       },
       {"Значение поля 'Предмет расчёта 1.Количество' должно быть положительным."}},
      {"19 excise", [](Item& i) { i.excise = 1'000'000'000'001; },
       {"Значение поля 'Предмет расчёта 1.Акциз' должно быть в диапазоне от 0 до 1000000000000."}},
      {"20 VAT rate", [](Item& i) { i.nds = 0; },
       {"Значение поля 'Предмет расчёта 1.Ставка НДС' должно быть в диапазоне от 1 до 6."}},
      {"21 VAT amount and cost",
       [](Item& i) {
         // Without a rate, step 25 has nothing to compare. Each value is 10^12 + 1, one over the
         // range, and since price × 1 equals the sum, step 24 stays silent.
         i.nds.reset();
         i.ndsSum = 1'000'000'000'001;
         i.price = 1'000'000'000'001;
         i.quantity = 1;
         i.sum = 1'000'000'000'001;
       },
       {"Значение поля 'Предмет расчёта 1.Цена за единицу с учетом скидок и наценок' должно быть в диапазоне от 0 "
        "до 1000000000000.",
        "Значение поля 'Предмет расчёта 1.Сумма НДС' должно быть в диапазоне от 0 до 1000000000000.",
        "Значение поля 'Предмет расчёта 1.Стоимость с учетом скидок и наценок' должно быть в диапазоне от 0 до "
        "1000000000000."}},
      {"22 industry requisites",
       [](Item& i) {
         // Each field breaks one rule: an id of two digits, a date that does not exist, a
         // 33-character number against 32, and a 257-character value against 256.
         i.specificProperty = std::vector<SpecificProperty>{SpecificProperty{"12", "2024-02-30", repeat("n", 33),
                                                                             repeat("v", 257)}};
       },
       {"Поле 'Предмет расчёта 1.Отраслевой реквизит 1.Идентификатор ФОИВ' должно содержать 3 цифры.",
        "Поле 'Предмет расчёта 1.Отраслевой реквизит 1.Дата документа основания' должно содержать дату в формате "
        "'YYYY-MM-DD'",
        "Длина поля 'Предмет расчёта 1.Отраслевой реквизит 1.Номер документа основания' превышает максимальную (до "
        "32 символов).",
        "Длина поля 'Предмет расчёта 1.Отраслевой реквизит 1.Значение отраслевого реквизита' превышает максимальную "
        "(до 256 символов)."}},
      {"23 requisite", [](Item& i) { i.property = repeat("д", 65); },
       {"Длина поля 'Предмет расчёта 1.Дополнительный реквизит' превышает максимальную (до 64 символов)."}},
      {"24 price times quantity, 2 kopecks off",
       [](Item& i) {
         // 3333 × 3 = 9999, two kopecks below 10001. ToleranceCases accepts 9999 and 10000, so a
         // difference of one is tolerated and two is not.
         i.price = 3333;
         i.quantity = 3;
         i.sum = 10001;
       },
       {product}},
      {"24 product beyond 64 bits is clamped, not undefined",
       [](Item& i) {
         // 1e300 × price does not fit in 64 bits. The product is clamped and then compared, which
         // yields the ordinary mismatch message.
         i.quantity = 1e300;
       },
       {product}},
      {"24 quantity not a number",
       [](Item& i) {
         // NaN is not positive and equals no product, so both step 18 and step 24 report it.
         i.quantity = std::numeric_limits<double>::quiet_NaN();
       },
       {"Значение поля 'Предмет расчёта 1.Количество' должно быть положительным.", product}},
      {"25 rate 1", [](Item& i) {
         // ToleranceCases accepts 1999, 2000 and 2001 for this price and rate, so 1998 is two
         // units off and rejected.
         i.price = 12000;
         i.sum = 12000;
         i.nds = 1;
         i.ndsSum = 1998;
       },
       {vat}},
      {"25 rate 5", [](Item& i) {
         // For rate 5, ToleranceCases accepts a VAT amount of 1, while 2 is rejected.
         i.nds = 5;
         i.ndsSum = 2;
       },
       {vat}},
      {"26 single agent type 5 with agent data",
       [](Item& i) {
         // Agent type 5 alone requires the supplier data and INN, and refuses agent data, which
         // only payment agents and bank payment agents may carry.
         i.paymentAgentTypes = std::vector<std::uint32_t>{5};
         i.paymentAgentData = AgentData{};
       },
       {required("Данные поставщика"), required("ИНН поставщика"),
        "Поле 'Предмет расчёта 1.Данные агента' должно включаться только в случае, если пользователь является "
        "платежным агентом (субагентом) или банковским платежным агентом (субагентом)."}},
      {"26 bank subagent",
       [](Item& i) {
         // For agent type 1, an empty phone list counts as missing, and the operator's name,
         // address and INN are required beside it.
         i.paymentAgentTypes = std::vector<std::uint32_t>{1};
         AgentData a;
         a.agentPhone = std::vector<std::string>{};
         a.agentOperation = "оплата";
         i.paymentAgentData = a;
       },
       {required("Данные поставщика"), required("ИНН поставщика"), required("Данные агента.Телефон платежного агента"),
        required("Данные агента.Наименование оператора перевода"), required("Данные агента.Адрес оператора перевода"),
        required("Данные агента.ИНН оператора перевода")}},
      {"26 payment agent without agent data",
       [](Item& i) {
         // Supplier data and INN are present, so for agent type 2 only the missing agent data is
         // reported.
         i.paymentAgentTypes = std::vector<std::uint32_t>{2};
         i.providerData = ProviderData{};
         i.providerInn = "7707083893";
       },
       {required("Данные агента")}},
  };
  // A fresh valid item per case keeps changes from leaking into each other. The label names the
  // failing case.
  for (const auto& c : cases) {
    Item item = valid_ffd12_item();
    c.change(item);
    EXPECT_EQ(step_messages(item), c.expected) << c.step;
  }
}

TEST(ItemFfd12, ToleranceCases) {
  // True when the check reports nothing for the changed item.
  const auto passes = [](std::function<void(Item&)> change) {
    Item item = valid_ffd12_item();
    change(item);
    return step_messages(item).empty();
  };
  // 3333 × 3 = 9999 exactly.
  EXPECT_TRUE(passes([](Item& i) { i.price = 3333; i.quantity = 3; i.sum = 9999; }));
  // One kopeck above the product still passes.
  EXPECT_TRUE(passes([](Item& i) { i.price = 3333; i.quantity = 3; i.sum = 10000; }));
  // The expected VAT and one unit either side pass for 12000 at rate 1.
  for (std::uint64_t vat : {1999u, 2000u, 2001u}) {
    EXPECT_TRUE(passes([&](Item& i) { i.price = 12000; i.sum = 12000; i.nds = 1; i.ndsSum = vat; })) << vat;
  }
  // A VAT amount of 1 passes for both rates 5 and 6.
  for (std::uint32_t rate : {5u, 6u}) {
    EXPECT_TRUE(passes([&](Item& i) { i.nds = rate; i.ndsSum = 1; })) << rate;
  }
  EXPECT_TRUE(passes([](Item& i) { i.price = 11000; i.sum = 11000; i.nds = 4; i.ndsSum = 1000; }));
}

// Type 30 counts as excise: the allowed and not_checked settings are silent, and refused gives
// exactly one message.
TEST(ItemFfd12, ExciseSettings) {
  Item item = valid_ffd12_item();
  item.productType = 30;
  EXPECT_EQ(step_messages(item, ExciseSetting::allowed), Messages{});
  EXPECT_EQ(step_messages(item, ExciseSetting::not_checked), Messages{});
  EXPECT_EQ(step_messages(item, ExciseSetting::refused).size(), 1u);
}

// --- marking completion --------------------------------------------------------------------------

TEST(ItemFfd12Marking, ClassifiesTheRawCodeIntoTheProductCode) {
  // The request's product code, checksum and mode are set beforehand, to show that completion
  // overwrites all three.
  Item item = marked_item(kGs1m);
  item.productCode = ProductCode{};
  item.productCode->ean13 = "4601234567893";  // replaced, not merged
  item.markingCodeChecksum = "9999";
  item.markingCodeMode = 7;
  Messages m;
  // The returned raw code is the decoded Base64, GS bytes included.
  const auto raw = check_item_ffd12(m, kFirstItem, item, ExciseSetting::refused);
  EXPECT_EQ(m, Messages{});
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(*raw, bytes(kGs1m));
  ProductCode expected;
  expected.gs1m = kGs1mValue;
  // Only gs1m is set, so the earlier ean13 is dropped with the rest of the old code.
  EXPECT_EQ(item.productCode, expected);
  // A marked item's mode becomes 0 whatever the request gave.
  EXPECT_EQ(item.markingCodeMode, 0);
  EXPECT_EQ(item.markingCodeChecksum, "7169");  // CRC-32 3801007169
}

TEST(ItemFfd12Marking, ChecksumKeepsZerosInsideItsLastFourDigits) {
  // Planning status 255 is accepted alongside 1 and 2.
  Item item = valid_ffd12_item();
  item.productType = 33;
  item.planningProductStatus = 255;
  // Text without ']' is used as it stands. It matches no known form and lands in the unrecognised
  // field.
  item.rawBarcodeWithSubstitution = "123456789";  // CRC-32 3421780262
  EXPECT_EQ(step_messages(item), Messages{});
  // The four digits keep their leading zero: "0262", not "262".
  EXPECT_EQ(item.markingCodeChecksum, "0262");
  ProductCode expected;
  expected.unknown = "123456789";
  EXPECT_EQ(item.productCode, expected);
}

TEST(ItemFfd12Marking, SubstitutionTextStandsInForTheGroupSeparator) {
  Item item = valid_ffd12_item();
  // Type 31 with excise allowed, so the only message is the Base64 one.
  item.productType = 31;
  item.planningProductStatus = 2;
  item.rawBarcodeBase64 = "%%%";  // not Base64: reported, and the text form is used next
  std::string with_brackets = kGs1m;
  // Builds the substitution form, in which ']' replaces each GS byte.
  std::replace(with_brackets.begin(), with_brackets.end(), '\x1d', ']');
  item.rawBarcodeWithSubstitution = with_brackets;
  Messages m;
  const auto raw = check_item_ffd12(m, kFirstItem, item, ExciseSetting::allowed);
  EXPECT_EQ(m, Messages{"Поле 'Предмет расчёта 1.rawBarcodeBase64' должно содержать валидную строку Base64."});
  // The GS bytes are restored in the returned raw code.
  EXPECT_EQ(raw, bytes(kGs1m));
  ASSERT_TRUE(item.productCode.has_value());
  EXPECT_EQ(item.productCode->gs1m, kGs1mValue);
}

TEST(ItemFfd12Marking, KmkAndUnknownCodes) {
  // The 29 characters are a 14-digit GTIN, a 7-character serial and 8 more characters. The kmk
  // text becomes "01" + GTIN + "21" + serial, and the last 8 are left out.
  Item kmk = marked_item("04606203098187ABC1234AAAAbbbb");
  EXPECT_EQ(step_messages(kmk), Messages{});
  EXPECT_EQ(kmk.productCode->kmk, "010460620309818721ABC1234");
  EXPECT_EQ(kmk.markingCodeChecksum, "8306");

  // Characters code page 866 lacks are left out of the unrecognised code's text.
  Item unknown = marked_item("код€1");
  // The character is dropped silently, with no message.
  EXPECT_EQ(step_messages(unknown), Messages{});
  EXPECT_EQ(unknown.productCode->unknown, "код1");
}

// A marked item (type 33) with no raw code: the stale product code is removed, the raw code and
// checksum stay absent, yet the mode is still set to 0.
TEST(ItemFfd12Marking, MarkedItemWithoutCodeLosesItsProductCode) {
  Item item = valid_ffd12_item();
  item.productType = 33;
  item.productCode = ProductCode{};
  item.productCode->gs1m = "stale";
  Messages m;
  const auto raw = check_item_ffd12(m, kFirstItem, item, ExciseSetting::refused);
  // Both the product code and the planning status are reported missing.
  EXPECT_EQ(m, (Messages{required("Код товара"), required("Планируемый статус товара")}));
  EXPECT_FALSE(raw.has_value());
  EXPECT_FALSE(item.productCode.has_value());
  EXPECT_EQ(item.markingCodeMode, 0);
  EXPECT_FALSE(item.markingCodeChecksum.has_value());
}

// An unmarked item still gets a product code classified from its raw code. The request's checksum
// is removed, and no mode is set.
TEST(ItemFfd12Marking, UnmarkedItemGetsProductCodeButNoModeOrChecksum) {
  Item item = valid_ffd12_item();
  item.rawBarcodeBase64 = util::base64::encode(std::string_view("4601234567893"));
  item.markingCodeChecksum = "1234";
  EXPECT_EQ(step_messages(item), Messages{});
  ASSERT_TRUE(item.productCode.has_value());
  EXPECT_EQ(item.productCode->ean13, "4601234567893");
  EXPECT_FALSE(item.markingCodeMode.has_value());
  EXPECT_FALSE(item.markingCodeChecksum.has_value());
}

// Statuses 1, 2 and 255 are accepted elsewhere, while 5 is rejected.
TEST(ItemFfd12Marking, PlanningStatusValues) {
  Item item = marked_item(kGs1m);
  item.planningProductStatus = 5;
  EXPECT_EQ(step_messages(item),
            Messages{"Недопустимое значение поля 'Предмет расчёта 1.Планируемый статус товара' - 5."});
}

// With doNotParseBarcode the given code stays as it is. The raw code is taken from the
// unrecognised text when it is not empty, else from the kmk text, else it is the decoded Base64.
TEST(ItemFfd12Marking, KeptProductCodeGivesTheRawCodeAndIsChecked) {
  Item item = marked_item(kGs1m);
  item.doNotParseBarcode = true;
  ProductCode given;
  given.unknown = "";
  given.kmk = "KMK-TEXT";
  item.productCode = given;
  Messages m;
  const auto raw = check_item_ffd12(m, kFirstItem, item, ExciseSetting::refused);
  EXPECT_EQ(m, Messages{});
  EXPECT_EQ(item.productCode, given);
  EXPECT_EQ(raw, bytes("KMK-TEXT"));  // the unrecognised text is empty, so the short code's
  // The mode is still set to 0 for a marked item whose code is kept.
  EXPECT_EQ(item.markingCodeMode, 0);

  // A non-empty unrecognised text takes precedence over the kmk text.
  given.unknown = "UNKNOWN";
  item.productCode = given;
  // m keeps collecting across calls and is not asserted again.
  EXPECT_EQ(check_item_ffd12(m, kFirstItem, item, ExciseSetting::refused), bytes("UNKNOWN"));

  // Neither text: the raw code stays the one decoded from the request.
  item.productCode = ProductCode{};
  item.productCode->gs1m = kGs1mValue;
  EXPECT_EQ(check_item_ffd12(m, kFirstItem, item, ExciseSetting::refused), bytes(kGs1m));
}

// Every text of a kept code is checked by its own rule and reported in field order. Empty texts
// are skipped, and the code is left unchanged even when it fails.
TEST(ItemFfd12Marking, KeptProductCodeFieldChecks) {
  Item item = valid_ffd12_item();
  item.doNotParseBarcode = true;
  ProductCode code;
  code.unknown = repeat("u", 33);
  code.ean8 = "1234567";
  code.ean13 = "";  // empty: not checked
  code.itf14 = "1234567890123a";
  code.gs1 = repeat("g", 39);
  code.gs1m = repeat("m", 39);
  code.kmk = repeat("k", 39);
  code.fur = repeat("f", 19);
  code.egais2 = repeat("2", 22);
  code.egais3 = repeat("3", 15);
  code.f1 = repeat("1", 33);
  code.f6 = repeat("6", 33);
  item.productCode = code;
  const std::string r = "Предмет расчёта 1.Код товара.";
  EXPECT_EQ(step_messages(item),
            (Messages{
                "Длина поля '" + r + "Нераспознанный код товара' превышает максимальную (до 32 символов).",
                "Поле '" + r + "КТ EAN-8' должно содержать 8 цифр.",
                "Поле '" + r + "КТ ITF-14' должно содержать 14 цифр.",
                "Длина поля '" + r + "КТ GS1.0' превышает максимальную (до 38 символов).",
                "Длина поля '" + r + "КТ GS1.М' превышает максимальную (до 38 символов).",
                "Длина поля '" + r + "КТ КМК' превышает максимальную (до 38 символов).",
                "Длина поля '" + r + "КТ МИ' должна составлять 20 символов.",
                "Длина поля '" + r + "КТ ЕГАИС-2.0' должна составлять 23 символов.",
                "Длина поля '" + r + "КТ ЕГАИС-3.0' должна составлять 14 символов.",
                "Длина поля '" + r + "КТ Ф.1' превышает максимальную (до 32 символов).",
                "Длина поля '" + r + "КТ Ф.6' превышает максимальную (до 32 символов).",
            }));
  EXPECT_EQ(item.productCode, code);
}

// Builds a marked item with a fraction whose first field is absent, then applies an optional extra
// change.
TEST(ItemFfd12Marking, FractionalQuantity) {
  const auto with_fraction = [](std::optional<std::uint64_t> numerator, std::optional<std::uint64_t> denominator,
                                std::function<void(Item&)> change = {}) {
    Item item = marked_item(kGs1m);
    item.fractionQuantity = Fraction{std::nullopt, numerator, denominator};
    if (change) change(item);
    return step_messages(item);
  };
  const std::string p(kFirstItem);
  // 1/2 passes with the valid item's quantity, which must be 1.
  EXPECT_EQ(with_fraction(1, 2), Messages{});
  // Price 5000 × 2 keeps step 24 silent, so only the rule that the quantity equals 1 reports.
  EXPECT_EQ(with_fraction(1, 2, [](Item& i) { i.quantity = 2; i.price = 5000; }),
            Messages{"Значение реквизита 'Предмет расчёта 1.Количество' должно равняться '1', т. к. присутствует "
                     "реквизит 'Дробное количество'."});
  // A missing measure is reported as required, and again because it must be 0 with a fraction.
  EXPECT_EQ(with_fraction(1, 2, [](Item& i) { i.measure.reset(); }),
            (Messages{required("Мера количества"),
                      "Значение реквизита 'Предмет расчёта 1.Мера количества предмета расчета' должно равняться '0', "
                      "т. к. присутствует реквизит 'Дробное количество маркированного товара'."}));
  // Equal numerator and denominator are rejected: the numerator must be strictly smaller.
  EXPECT_EQ(with_fraction(2, 2),
            Messages{"Предмет расчёта 1.Дробное количество: числитель должен быть строго меньше знаменателя."});
  // 0/0 gives three messages in this order: strictly less, denominator zero, numerator zero.
  EXPECT_EQ(with_fraction(0, 0),
            (Messages{"Предмет расчёта 1.Дробное количество: числитель должен быть строго меньше знаменателя.",
                      "Предмет расчёта 1.Дробное количество: знаменатель не может равняться 0.",
                      "Предмет расчёта 1.Дробное количество: числитель не может равняться 0."}));
  // Missing parts are reported as required, not as range errors.
  EXPECT_EQ(with_fraction(std::nullopt, std::nullopt),
            (Messages{required("Дробное количество.Числитель"), required("Дробное количество.Знаменатель")}));
}

// --- rows, duplicates ------------------------------------------------------------------------------

TEST(RowsFfd12, NumbersEveryRowAndReturnsRawCodesByRow) {
  using docs_parser::ffd4::Text;  // not validation::Text
  // Five rows of three kinds. Numbering runs over all rows, so the item in the third row is named
  // "Предмет расчёта 3".
  std::optional<std::vector<Row>> rows = std::vector<Row>{
      Text{"строка"}, Barcode{"EAN13", "46012345678"}, marked_item(kGs1m), Barcode{"PDF417", "x"}, valid_ffd12_item(),
  };
  std::get<Item>((*rows)[2]).name.reset();
  Messages m;
  const auto raw_codes = check_rows_ffd12(m, rows, false);
  // Messages come in row order. The 11-digit EAN13 value and the unknown barcode type are reported
  // without a path.
  EXPECT_EQ(m, (Messages{
                   "Поле 'Значение штрихкода' должно содержать от 12 до 13 цифр",
                   "Отсутствует обязательное поле 'Предмет расчёта 3.Наименование'.",
                   "Поле 'Тип штрихкода' содержит неизвестный тип штрих-кода 'PDF417'",
               }));
  // One entry per row. Only the marked item has a raw code; the valid item has none.
  ASSERT_EQ(raw_codes.size(), 5u);
  EXPECT_EQ(raw_codes[2], bytes(kGs1m));
  EXPECT_FALSE(raw_codes[0] || raw_codes[1] || raw_codes[3] || raw_codes[4]);

  std::optional<std::vector<Row>> none;
  // An absent list gives no entries.
  EXPECT_TRUE(check_rows_ffd12(m, none, false).empty());
}

TEST(RowsFfd12, RepeatedMarkingCodesNameTheFirstItem) {
  using docs_parser::ffd4::Text;  // not validation::Text
  // Items in rows 4 and 6 repeat row 2's code, and each is paired with row 2, not with each other.
  // Row 5 differs.
  std::optional<std::vector<Row>> rows = std::vector<Row>{
      Text{"1"}, marked_item(kGs1m), Text{"3"}, marked_item(kGs1m), marked_item("04606203098187ABC1234AAAAbbbb"),
      marked_item(kGs1m),
  };
  // This item repeats the code but is unmarked, so it is not reported.
  Item same_code_unmarked = valid_ffd12_item();
  same_code_unmarked.rawBarcodeBase64 = util::base64::encode(std::string_view(kGs1m));
  rows->push_back(same_code_unmarked);
  Messages m;
  const auto raw_codes = check_rows_ffd12(m, rows, false);
  // The check must be silent first, so that every message after it comes from the duplicate check.
  ASSERT_EQ(m, Messages{});
  check_duplicate_marking_codes(m, rows, raw_codes);
  EXPECT_EQ(m, (Messages{"Предметы расчёта 2 и 4 имеют одинаковые коды маркировки.",
                         "Предметы расчёта 2 и 6 имеют одинаковые коды маркировки."}));
}

TEST(RowsFfd12, RepeatedCodesCountOnlyWithAMarkingProductCode) {
  // A code kept from the request with only an EAN-13 text does not take part.
  Item kept = marked_item(kGs1m);
  kept.doNotParseBarcode = true;
  kept.productCode = ProductCode{};
  kept.productCode->ean13 = "4601234567893";
  std::optional<std::vector<Row>> rows = std::vector<Row>{kept, kept};
  Messages m;
  const auto raw_codes = check_rows_ffd12(m, rows, false);
  check_duplicate_marking_codes(m, rows, raw_codes);
  EXPECT_EQ(m, Messages{});
}

// An absent code, no texts at all, and empty texts all count as empty. One non-empty text is
// enough to count as not empty.
TEST(ProductCodeIsEmpty, AllSixteenTextsAbsentOrEmpty) {
  EXPECT_TRUE(product_code_is_empty(std::nullopt));
  ProductCode code;
  EXPECT_TRUE(product_code_is_empty(code));
  code.unknown = "";
  code.f6 = "";
  EXPECT_TRUE(product_code_is_empty(code));
  code.f6 = "x";
  EXPECT_FALSE(product_code_is_empty(code));
}

// Type 31 is excise, yet not_checked gives no message. The path without a number shows that the
// path only prefixes field names.
TEST(MarkingStepUse, CompletesWithoutExciseRuleUnderItsOwnPath) {
  Item item = marked_item(kGs1m);
  item.productType = 31;
  Messages m;
  const auto raw = check_item_ffd12(m, "Предмет расчёта.", item, ExciseSetting::not_checked);
  EXPECT_EQ(m, Messages{});
  EXPECT_EQ(raw, bytes(kGs1m));
  EXPECT_EQ(item.markingCodeChecksum, "7169");
}

}  // namespace
}  // namespace validation
