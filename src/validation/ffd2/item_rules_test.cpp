/*
 * Tests check_item and check_items by starting from valid_ffd2_item(), which alone yields no
 * messages. Each case changes one or a few fields and compares the complete, ordered list of
 * messages. Every case starts from a fresh valid item, so no change carries into the next case.
 * Some tests also inspect the item afterwards, because check_item writes back into it: the decoded
 * product code, the mark flag, and phone lists stripped of empty entries. Product-code tests
 * either build raw codes as Base64 of hand-made byte layouts or set decoded codes directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "util/base64.hpp"
#include "validation/ffd2/rules.hpp"
#include "validation/test_support.hpp"

namespace validation::ffd2 {
namespace {

using docs_parser::ffd2::AgentData;
using docs_parser::ffd2::Barcode;
using docs_parser::ffd2::Item;
using docs_parser::ffd2::ProductCode;
using docs_parser::ffd2::ProviderData;
using docs_parser::ffd2::Row;
using test::repeat;
using test::required;
using test::valid_ffd2_item;

// Checks the item under test::kFirstItem, which is why messages read "Предмет расчёта 1.". Excise
// goods are refused by default. The item is passed by reference, so callers see what check_item
// wrote into it.
Messages rule_messages(Item& item, bool excise_allowed = false) {
  Messages m;
  check_item(m, test::kFirstItem, item, excise_allowed);
  return m;
}

// One table row: a label printed on failure, the change applied to a valid item, and the exact
// messages expected, in order.
struct ItemRuleCase {
  const char* rule;
  std::function<void(Item&)> change;
  Messages expected;
};

TEST(ItemRules, ValidItemPasses) {
  Item item = valid_ffd2_item();
  EXPECT_EQ(rule_messages(item), Messages{});
}

// Because expectations are compared in order, reordering the checks inside check_item changes
// these lists even when the same messages are produced.
TEST(ItemRules, EachRuleAlone) {
  const std::string product = "Значение реквизита 'стоимость предмета расчета с учетом скидок и наценок' должно быть "
                              "равно произведению значения реквизита 'цена за единицу предмета расчета с учетом "
                              "скидок и наценок', умноженному на значение реквизита 'количество предмета расчета' в "
                              "Предмет расчёта 1.";
  const std::string vat = "Значение реквизита 'Сумма НДС за предмет расчета' рассчитано неверно в Предмет расчёта 1.";
  const std::vector<ItemRuleCase> cases = {
      {"I1 name", [](Item& i) { i.name.reset(); }, {required("Наименование")}},
      {"I1 no name for advance payment",
       [](Item& i) {
         // Together with paymentType 3, the advance payment, a missing name raises no message.
         i.name.reset();
         i.paymentType = 3;
       },
       {}},
      {"I2 price", [](Item& i) { i.price.reset(); }, {required("Цена за единицу с учетом скидок и наценок")}},
      {"I2 quantity", [](Item& i) { i.quantity.reset(); }, {required("Количество")}},
      {"I2 cost, its name with a Latin C", [](Item& i) { i.sum.reset(); },
       {required("\x43тоимость с учетом скидок и наценок")}},
      {"I2 payment method", [](Item& i) { i.paymentType.reset(); }, {required("Признак способа расчета")}},
      {"I3 payment method range", [](Item& i) { i.paymentType = 8; },
       {"Значение поля 'Предмет расчёта 1.Признак способа расчета' должно быть в диапазоне от 1 до 7."}},
      {"I3 subject range", [](Item& i) { i.productType = 27; },
       {"Значение поля 'Предмет расчёта 1.Признак предмета расчета' должно быть в диапазоне от 1 до 26."}},
      {"I4 excise", [](Item& i) { i.productType = 2; },
       {"Чек не может содержать сведения о подакцизных товарах (Предмет расчёта 1.)."}},
      {"I5 agent type range",
       [](Item& i) {
         // 7 is one past the 0..6 range. The list still holds exactly one value, so only the range
         // message appears.
         i.paymentAgentTypes = std::vector<std::uint32_t>{7};
       },
       {"Элементы массива поля 'Предмет расчёта 1.Признак агента' должны быть в диапазоне от 0 до 6."}},
      {"I5 one agent type, and no agent-type rules", [](Item& i) { i.paymentAgentTypes = std::vector<std::uint32_t>{1, 2}; },
       {"Поле 'Предмет расчёта 1.Признак агента' должно содержать одно значение."}},
      {"I6 agent data",
       [](Item& i) {
         AgentData a;
         // The empty phone entries raise no message; only "bad" is reported. Each length limit is
         // exceeded by exactly one: 25 for 24, "+" and 19 digits (20 characters) for 19, 65 for
         // 64, and 257 for 256.
         a.agentPhone = std::vector<std::string>{"", "+7000", "bad"};
         a.agentOperation = repeat("о", 25);
         a.paymentAgentPhone = std::vector<std::string>{"+" + repeat("1", 19)};
         a.paymentProviderPhone = std::vector<std::string>{"", ""};
         a.paymentProviderName = repeat("н", 65);
         a.paymentProviderAddress = repeat("а", 257);
         // Unlike item.providerInn, the INN inside the agent data refuses the all-zero value.
         a.paymentProviderInn = "000000000000";
         i.paymentAgentData = a;
       },
       {"Значение поля 'Предмет расчёта 1.Данные агента.Телефон оператора перевода[2]' должно содержать номер "
        "телефона в формате +{Ц}.",
        "Длина поля 'Предмет расчёта 1.Данные агента.Операция платежного агента' превышает максимальную (до 24 "
        "символов).",
        "Длина поля 'Предмет расчёта 1.Данные агента.Телефон платежного агента[1]' превышает максимальную (до 19 "
        "символов).",
        "Длина поля 'Предмет расчёта 1.Данные агента.Наименование оператора перевода' превышает максимальную (до 64 "
        "символов).",
        "Длина поля 'Предмет расчёта 1.Данные агента.Адрес оператора перевода' превышает максимальную (до 256 "
        "символов).",
        "ИНН (поле 'Предмет расчёта 1.Данные агента.ИНН оператора перевода') не может начинаться с двух нулей."}},
      {"I7 supplier data",
       [](Item& i) { i.providerData = ProviderData{std::vector<std::string>{"", "x"}, repeat("н", 257)}; },
       {"Значение поля 'Предмет расчёта 1.Данные поставщика.Телефон[1]' должно содержать номер телефона в формате "
        "+{Ц}.",
        "Длина поля 'Предмет расчёта 1.Данные поставщика.Наименование' превышает максимальную (до 256 символов)."}},
      {"I8 supplier INN, zeros accepted", [](Item& i) { i.providerInn = "000000000000"; }, {}},
      {"I8 supplier INN", [](Item& i) { i.providerInn = "7707083894"; },
       {"ИНН (поле 'Предмет расчёта 1.ИНН поставщика') не прошел проверку контрольной суммы."}},
      {"I9 name and unit",
       [](Item& i) {
         // Each value is one character over its limit, 128 and 16.
         i.name = repeat("т", 129);
         i.unit = repeat("e", 17);
       },
       {"Длина поля 'Предмет расчёта 1.Наименование' превышает максимальную (до 128 символов).",
        "Длина поля 'Предмет расчёта 1.Единица измерения' превышает максимальную (до 16 символов)."}},
      {"I12 country and customs",
       [](Item& i) {
         // Two digits where three are required, and 33 characters against a limit of 32.
         i.originCountryCode = "64";
         i.customsNumber = repeat("9", 33);
       },
       {"Поле 'Предмет расчёта 1.Код страны происхождения товара' должно содержать 3 цифры.",
        "Длина поля 'Предмет расчёта 1.Номер таможенной декларации' превышает максимальную (до 32 символов)."}},
      {"I13 price",
       [](Item& i) {
         // The price is one over 10^12. The product with 0.00001 is about 10000000, which matches
         // the sum, so only the range message appears.
         i.price = 1'000'000'000'001;
         i.quantity = 0.00001;  // cost 10000000
         i.sum = 10'000'000;
       },
       {"Значение поля 'Предмет расчёта 1.Цена за единицу с учетом скидок и наценок' должно быть в диапазоне от 0 "
        "до 1000000000000."}},
      {"I13 VAT per unit", [](Item& i) { i.unitNds = 1'000'000'000'001; },
       {"Значение поля 'Предмет расчёта 1.Размер НДС за единицу' должно быть в диапазоне от 0 до 1000000000000."}},
      {"I14 quantity",
       [](Item& i) {
         // A quantity of 0 fails the positive check, and a sum of 0 keeps the product rule quiet.
         i.quantity = 0;
         i.sum = 0;
       },
       {"Значение поля 'Предмет расчёта 1.Количество' должно быть положительным."}},
      {"I15 excise, VAT amount, cost, requisite",
       [](Item& i) {
         // 600000000000 × 2 equals the sum, so no product message appears, yet the sum itself
         // exceeds 10^12. With nds cleared, the oversized ndsSum raises no VAT-amount message,
         // only its range message.
         i.excise = 1'000'000'000'001;
         i.nds.reset();
         i.ndsSum = 1'000'000'000'001;
         i.price = 600'000'000'000;
         i.quantity = 2;
         i.sum = 1'200'000'000'000;
         i.property = repeat("д", 65);
       },
       {"Значение поля 'Предмет расчёта 1.Акциз' должно быть в диапазоне от 0 до 1000000000000.",
        "Значение поля 'Предмет расчёта 1.Сумма НДС' должно быть в диапазоне от 0 до 1000000000000.",
        "Значение поля 'Предмет расчёта 1.Стоимость с учетом скидок и наценок' должно быть в диапазоне от 0 до "
        "1000000000000.",
        "Длина поля 'Предмет расчёта 1.Дополнительный реквизит' превышает максимальную (до 64 символов)."}},
      {"I15 VAT rate", [](Item& i) { i.nds = 7; },
       {"Значение поля 'Предмет расчёта 1.Ставка НДС' должно быть в диапазоне от 1 до 6."}},
      {"I16 product within a kopeck",
       [](Item& i) {
         // A sum of 15001 is accepted here while 15002 in the next case is refused: a tolerance of
         // one unit around price times quantity.
         i.quantity = 1.5;
         i.sum = 15001;
       },
       {}},
      {"I16 product off by 2",
       [](Item& i) {
         i.quantity = 1.5;
         i.sum = 15002;
       },
       {product}},
      {"I16 rounding",
       [](Item& i) {
         // 100 × 0.333 = 33.3. A sum of 35 is refused here, while 33 passes in
         // VatToleranceAndRoundingPass.
         i.price = 100;
         i.quantity = 0.333;
         i.sum = 35;
       },
       {product}},
      {"I17 rate 1",
       [](Item& i) {
         // 2000 is one sixth of 12000. VatToleranceAndRoundingPass accepts 1999, 2000 and 2001, so
         // 1998 falls outside the tolerance.
         i.price = 12000;
         i.sum = 12000;
         i.nds = 1;
         i.ndsSum = 1998;
       },
       {vat}},
      {"I17 rate 2",
       [](Item& i) {
         // 1000 is one eleventh of 11000 and is accepted elsewhere; 998 is refused.
         i.price = 11000;
         i.sum = 11000;
         i.nds = 2;
         i.ndsSum = 998;
       },
       {vat}},
      {"I17 rate 6", [](Item& i) { i.ndsSum = 5; }, {vat}},
      {"I18 other agent with agent data",
       [](Item& i) {
         // Agent type 5 makes the agent data unwelcome and makes the supplier data and supplier
         // INN required.
         i.paymentAgentTypes = std::vector<std::uint32_t>{5};
         i.paymentAgentData = AgentData{};
       },
       {required("Данные поставщика"), required("ИНН поставщика"),
        "Поле 'Предмет расчёта 1.Данные агента' должно включаться только в случае, если пользователь является "
        "платежным агентом (субагентом) или банковским платежным агентом (субагентом)."}},
      {"I18 bank agent without agent data",
       [](Item& i) {
         // Agent type 0 without agent data: the agent data becomes required along with the
         // supplier fields.
         i.paymentAgentTypes = std::vector<std::uint32_t>{0};
       },
       {required("Данные поставщика"), required("ИНН поставщика"), required("Данные агента")}},
      {"I18 bank agent's requisites",
       [](Item& i) {
         // Agent type 1 with empty agent data makes every agent-data field required. The empty
         // providerData and a valid providerInn satisfy the supplier requirements, so only
         // agent-data messages remain.
         i.paymentAgentTypes = std::vector<std::uint32_t>{1};
         i.paymentAgentData = AgentData{};
         i.providerData = ProviderData{};
         i.providerInn = "500100732259";
       },
       {required("Данные агента.Телефон оператора перевода"), required("Данные агента.Операция платежного агента"),
        required("Данные агента.Телефон платежного агента"), required("Данные агента.Наименование оператора перевода"),
        required("Данные агента.Адрес оператора перевода"), required("Данные агента.ИНН оператора перевода")}},
      {"I18 payment agent's phones",
       [](Item& i) {
         // With agent type 3 and agent data holding only an empty paymentAgentPhone list, the one
         // requirement reported is the phone of the operator receiving payments.
         i.paymentAgentTypes = std::vector<std::uint32_t>{3};
         AgentData a;
         a.paymentAgentPhone = std::vector<std::string>{};  // present, even if empty
         i.paymentAgentData = a;
         i.providerData = ProviderData{};
         i.providerInn = "500100732259";
       },
       {required("Данные агента.Телефон оператора по приему платежей")}},
  };
  // Each case gets a fresh item, so changes made by earlier cases, or written back by check_item,
  // never leak into later ones.
  for (const auto& c : cases) {
    Item item = valid_ffd2_item();
    c.change(item);
    EXPECT_EQ(rule_messages(item), c.expected) << c.rule;
  }
}

// Values around the expected VAT pass: 1999, 2000 and 2001 against 12000 at rate 1, exactly 1000
// against 11000 at rate 2, and a sum of 33 for 100 × 0.333 = 33.3.
TEST(ItemRules, VatToleranceAndRoundingPass) {
  for (const std::uint64_t vat : {1999u, 2000u, 2001u}) {
    Item item = valid_ffd2_item();
    item.price = 12000;
    item.sum = 12000;
    item.nds = 1;
    item.ndsSum = vat;
    EXPECT_EQ(rule_messages(item), Messages{}) << vat;
  }
  Item rate2 = valid_ffd2_item();
  rate2.price = 11000;
  rate2.sum = 11000;
  rate2.nds = 2;
  rate2.ndsSum = 1000;
  EXPECT_EQ(rule_messages(rate2), Messages{});
  Item third = valid_ffd2_item();
  third.price = 100;
  third.quantity = 0.333;
  third.sum = 33;
  EXPECT_EQ(rule_messages(third), Messages{});
}

// Empty strings are dropped from the phone lists while the item is checked, not reported. A list
// of only empty entries stays present but becomes empty.
TEST(ItemRules, EmptyPhonesAreRemovedInPlace) {
  Item item = valid_ffd2_item();
  AgentData agent;
  agent.agentPhone = std::vector<std::string>{"", "+7000", ""};
  item.paymentAgentData = agent;
  item.providerData = ProviderData{std::vector<std::string>{"", ""}, std::nullopt};
  EXPECT_EQ(rule_messages(item), Messages{});
  EXPECT_EQ(item.paymentAgentData->agentPhone, (std::vector<std::string>{"+7000"}));
  EXPECT_EQ(item.providerData->providerPhone, std::vector<std::string>{});
}

// Helper for building raw product codes from hand-made byte layouts.
std::string code_base64(std::vector<std::uint8_t> bytes) { return util::base64::encode(bytes); }

TEST(ProductCodeRules, DecodedFromBase64AndMarked) {
  Item item = valid_ffd2_item();
  // Type 0x444D, GTIN 12345 in six bytes, serial "ABC".
  item.productCodeRaw = code_base64({0x44, 0x4D, 0, 0, 0, 0, 0x30, 0x39, 'A', 'B', 'C'});
  // The decoded type 0x444D is a marked type, so besides passing the checks the item ends with
  // mark set to true.
  EXPECT_EQ(rule_messages(item), Messages{});
  ASSERT_TRUE(item.productCode.has_value());
  EXPECT_EQ(item.productCode->typeCode, 0x444D);
  EXPECT_EQ(item.productCode->serialNumber, "ABC");
  EXPECT_EQ(item.mark, true);

  // With productCode cleared and productCodeRaw still set, the next call decodes again. mark stays
  // true from the first run. A price of 5000 keeps price times quantity equal to the sum, so
  // quantity 2 yields only the marked-quantity message.
  item.productCode.reset();
  item.quantity = 2;
  item.price = 5000;
  EXPECT_EQ(rule_messages(item),
            Messages{"Предмет расчёта 1.: маркированный товар может быть добавлен в чек в количестве, равном 1."});
}

// Both failures leave productCode empty with a single message each: text that is not Base64, and
// bytes whose type 0x1234 is not recognised.
TEST(ProductCodeRules, UndecodableCodes) {
  Item bad_base64 = valid_ffd2_item();
  bad_base64.productCodeRaw = "не base64";
  EXPECT_EQ(rule_messages(bad_base64),
            Messages{"Поле 'Предмет расчёта 1.Код товара' должно содержать валидную Base64-последовательность."});
  EXPECT_FALSE(bad_base64.productCode.has_value());

  Item unknown_type = valid_ffd2_item();
  unknown_type.productCodeRaw = code_base64({0x12, 0x34, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(rule_messages(unknown_type),
            Messages{"Поле 'Предмет расчёта 1.Код товара' должно содержать корректные данные."});
  EXPECT_FALSE(unknown_type.productCode.has_value());
}

// Decoded codes are set directly, so Base64 decoding is skipped. The marked column follows
// is_marked_type. value_or(false) is used because mark stays unset for unmarked types.
TEST(ProductCodeRules, PerCodeType) {
  const std::string c = "Предмет расчёта 1.Код товара.";
  const std::string id_required = "Отсутствует обязательное поле '" + c + "Идентификатор продукта'.";
  const std::string serial_required = "Отсутствует обязательное поле '" + c + "Серийный номер'.";
  const std::string pattern = "Поле '" + c +
                              "Серийный номер' должно содержать валидную последовательность по шаблону "
                              "'СС-ЦЦЦЦЦЦ-СССССССССС'.";
  struct Case {
    ProductCode code;
    Messages expected;
    bool marked;
  };
  const Case cases[] = {
      {{0x0000, std::nullopt, std::nullopt}, {id_required}, false},
      {{0x0000, "AAAA", std::nullopt}, {}, false},
      {{0x0000, "A*", std::nullopt},
       {"Поле '" + c + "Идентификатор продукта' должно содержать валидную Base64-последовательность."}, false},
      {{0x0000, std::string(44, 'A'), std::nullopt},  // 33 bytes
       {"Поле '" + c + "Идентификатор продукта' должно содержать валидную Base64-последовательность длиной до 30 "
                       "байт."},
       false},
      {{0x0002, std::nullopt, "AB-123456-ABCDEFGHIJ"}, {}, true},
      {{0x0002, std::nullopt, "AB-123456-ABCDE12345"}, {}, true},
      {{0x0002, std::nullopt, "ab-123456-ABCDEFGHIJ"}, {pattern}, true},
      {{0x5246, std::nullopt, "AB-123456-ABCDEFGHIJ\n"}, {pattern}, true},
      {{0x5246, std::nullopt, std::nullopt}, {serial_required}, true},
      {{0x0005, std::nullopt, std::nullopt}, {id_required, serial_required}, true},
      {{0x1520, "123456789012345", repeat("s", 25)},
       {"Поле '" + c + "Идентификатор продукта' должно содержать до 14 цифр.",
        "Длина поля '" + c + "Серийный номер' превышает максимальную (до 24 символов)."},
       true},
      {{0x4508, "123456789", std::nullopt}, {"Поле '" + c + "Идентификатор продукта' должно содержать до 8 цифр."},
       false},
      {{0x450D, "12345678901234", std::nullopt},
       {"Поле '" + c + "Идентификатор продукта' должно содержать до 13 цифр."}, false},
      {{0x490E, std::nullopt, std::nullopt}, {id_required}, false},
      {{0xC514, std::nullopt, repeat("9", 24)},
       {"Длина поля '" + c + "Серийный номер' превышает максимальную (до 23 символов)."}, true},
      {{0xC51E, std::nullopt, repeat("9", 15)},
       {"Длина поля '" + c + "Серийный номер' превышает максимальную (до 14 символов)."}, true},
      {{0x00FF, "1", "2"}, {"Неизвестное значение поля 'Предмет расчёта 1.Код товара.Код типа': 00FF"}, false},
  };
  for (const auto& k : cases) {
    Item item = valid_ffd2_item();
    item.productCode = k.code;
    EXPECT_EQ(rule_messages(item), k.expected) << std::hex << k.code.typeCode;
    EXPECT_EQ(item.mark.value_or(false), k.marked) << std::hex << k.code.typeCode;
  }
}

// The text row and the barcode rows all count toward positions, so the item at index 7 is reported
// as item 8. Barcode messages carry no item path.
TEST(ItemList, PositionsCountEveryRow) {
  std::optional<std::vector<Row>> rows = std::vector<Row>{
      docs_parser::ffd2::Text{"строка"},
      Barcode{"QR", ""},
      Barcode{"ean13", "4601234567893"},
      Barcode{"EAN13", "460123456789"},
      Barcode{"CODE39", "ABC-123"},
      Barcode{"CODE39", "abc"},
      Barcode{"CODE39", std::string(256, 'A')},
      valid_ffd2_item(),
  };
  std::get<Item>((*rows)[7]).name.reset();
  Messages m;
  check_items(m, rows, false);
  EXPECT_EQ(m, (Messages{
                   "Отсутствует обязательное поле 'Значение штрихкода'",
                   "Поле 'Тип штрихкода' содержит неизвестный тип штрих-кода 'ean13'",
                   "Поле 'Значение штрихкода' содержит недопустимый символ",
                   "Поле 'Значение штрихкода' должно содержать от 1 до 255 символов",
                   "Отсутствует обязательное поле 'Предмет расчёта 8.Наименование'.",
               }));

  // An absent list adds nothing; m still holds the five messages from the first call.
  std::optional<std::vector<Row>> none;
  check_items(m, none, false);
  EXPECT_EQ(m.size(), 5u);
}

}  // namespace
}  // namespace validation::ffd2
