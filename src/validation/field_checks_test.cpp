/*
 * Unit tests for each field check. Each test calls the check through run(), which collects the
 * messages into a fresh list. Most tests are tables of input and expected result, and they compare
 * the full Russian message text, so they also pin the wording in validation/texts.hpp and the
 * display names from validation/names.hpp. One test captures debug logging to check the three
 * lines written on a registration-number mismatch.
 */
#include "validation/field_checks.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "util/log_capture.hpp"
#include "validation/test_support.hpp"

namespace validation {
namespace {

using test::repeat;

// A fresh list per call means each expectation sees only the messages of the check it ran.
Messages run(const std::function<void(Messages&)>& check) {
  Messages m;
  check(m);
  return m;
}

// --- INN ---------------------------------------------------------------------------------------

struct InnCase {
  Text inn;
  AllZeroInn zeros;
  const char* expected;  // message, or nullptr for none
};

TEST(CheckInn, Table) {
  const char* length = "ИНН (поле 'ИНН кассира') должен содержать 10 или 12 цифр.";
  const char* zeros = "ИНН (поле 'ИНН кассира') не может начинаться с двух нулей.";
  const char* checksum = "ИНН (поле 'ИНН кассира') не прошел проверку контрольной суммы.";
  // The passing INNs satisfy the weighted sums. For example, "1234567894" has
  // 2+8+30+12+25+54+28+48+72 = 279, and 279 % 11 = 4, so "1234567890" fails. The full-width digit
  // makes a 12-byte text, so it is the digit test, not the size test, that refuses it.
  const InnCase cases[] = {
      {std::nullopt, AllZeroInn::refused, nullptr},
      {"7707083893", AllZeroInn::refused, nullptr},      // 10 digits, check digit 3
      {"1234567894", AllZeroInn::refused, nullptr},
      {"0100000004", AllZeroInn::refused, nullptr},      // one leading zero is fine
      {"7707083894", AllZeroInn::refused, checksum},
      {"1234567890", AllZeroInn::refused, checksum},
      {"500100732259", AllZeroInn::refused, nullptr},    // 12 digits, check digits 5 and 9
      {"770708389324", AllZeroInn::refused, nullptr},
      {"500100732258", AllZeroInn::refused, checksum},   // last digit wrong
      {"500100732249", AllZeroInn::refused, checksum},   // eleventh digit wrong
      {"0012345678", AllZeroInn::refused, zeros},
      {"001234567890", AllZeroInn::refused, zeros},
      {"000000000000", AllZeroInn::refused, zeros},
      {"000000000000", AllZeroInn::accepted, nullptr},
      {"0000000000", AllZeroInn::accepted, zeros},       // the exception is twelve zeros only
      {"12345", AllZeroInn::refused, length},
      {"12345678901", AllZeroInn::refused, length},
      {"7707083893 ", AllZeroInn::refused, length},      // trailing space
      {"", AllZeroInn::accepted, length},
      {"77070838９3", AllZeroInn::refused, length},        // a full-width digit is not a digit
      {"770708389X", AllZeroInn::refused, length},
  };
  for (const auto& c : cases) {
    const auto m = run([&](Messages& m) { check_inn(m, "ИНН кассира", c.inn, c.zeros); });
    if (c.expected == nullptr) {
      // Failing cases always carry a value, so the else branch can dereference c.inn. Only the
      // passing cases include an absent INN.
      EXPECT_TRUE(m.empty()) << c.inn.value_or("<absent>");
    } else {
      EXPECT_EQ(m, Messages{c.expected}) << *c.inn;
    }
  }
}

// --- registration number -----------------------------------------------------------------------

TEST(CheckKktRegistrationNumber, Table) {
  const char* length = "Регистрационный номер ККТ должен содержать 16 цифр.";
  const char* checksum = "Регистрационный номер ККТ не прошел проверку контрольной суммы.";
  // The "ЗН1234" serial shows that Cyrillic letters count as one IBM866 byte each before the
  // padding to 20 is applied. The 21-character serial is cut to 20, so it expects the same number
  // as the 20-character one. "bad" with absent INN and serial passes, because nothing is checked
  // unless all three values are present.
  struct Case {
    Text number, inn, serial;
    const char* expected;
  };
  // Expected check sums computed independently: CRC-16/CCITT-FALSE over the 42 characters.
  const Case cases[] = {
      {"0000000001023748", "7707083893", "0000000000001234", nullptr},
      {"0001234567029139", "500100732259", "00106707412345", nullptr},
      {"0001234567007413", "500100732259", "ЗН1234", nullptr},  // serial in IBM866
      {"0001234567058138", "500100732259", "0010670741234567890X", nullptr},
      {"0001234567058138", "500100732259", "0010670741234567890XY", nullptr},  // 21st character cut
      {"0001234567029138", "500100732259", "00106707412345", checksum},  // last digit changed
      {"0001234568029139", "500100732259", "00106707412345", checksum},  // a leading digit changed
      {"0001234567029139", "500100732258", "00106707412345", checksum},  // another INN
      {"000123456702913", "500100732259", "00106707412345", length},
      {"00012345670291390", "500100732259", "00106707412345", length},
      {"000123456702913X", "500100732259", "00106707412345", length},
      {"0001234567029138", "500100732259", std::nullopt, nullptr},  // not checked without serial
      {"0001234567029138", std::nullopt, "00106707412345", nullptr},
      {std::nullopt, "500100732259", "00106707412345", nullptr},
      {"bad", std::nullopt, std::nullopt, nullptr},
  };
  // Each case is run alone, and the number is streamed on failure so that the failing row can be
  // found.
  for (const auto& c : cases) {
    const auto m = run([&](Messages& m) { check_kkt_registration_number(m, c.number, c.inn, c.serial); });
    if (c.expected == nullptr) {
      EXPECT_TRUE(m.empty()) << c.number.value_or("<absent>");
    } else {
      EXPECT_EQ(m, Messages{c.expected}) << *c.number;
    }
  }
}

// "0001234567029138" differs from the computed "0001234567029139" in the last digit only. The
// third expected line is the CRC input: 10 digits, the 12-digit INN unpadded, and the serial
// padded with six zeros to 20.
TEST(CheckKktRegistrationNumber, MismatchIsLoggedAtDebugLevel) {
  util::log::LogCapture log(util::log::Level::debug);
  Messages m;
  check_kkt_registration_number(m, "0001234567029138", "500100732259", "00106707412345");
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(log.lines().size(), 3u) << log.text();
  EXPECT_EQ(log.texts("validation"),
            (std::vector<std::string>{
                "Регистрационный номер ККТ не прошел проверку контрольной суммы. Переданный 0001234567029138, "
                "рассчитанный: 0001234567029139",
                "\"0001234567029138\", \"500100732259\", \"00106707412345\"",
                "000123456750010073225900000000106707412345"}));
}

// Shows both directions of zero_pad: shorter text gets zeros on the left, longer text keeps its
// first `width` characters.
TEST(ZeroPad, CutsOrPadsOnTheLeft) {
  EXPECT_EQ(zero_pad("1234", 6), "001234");
  EXPECT_EQ(zero_pad("123456", 6), "123456");
  EXPECT_EQ(zero_pad("1234567", 6), "123456");
  EXPECT_EQ(zero_pad("", 3), "000");
}

// --- lengths -----------------------------------------------------------------------------------

TEST(CheckLength, CountsIbm866Characters) {
  struct Case {
    Text value;
    std::size_t max;
    bool fails;
  };
  // The cases show characters, not bytes, being counted: 64 "я" are 128 bytes yet pass a limit of
  // 64. "€", missing from the code page, counts as one character. "ё№" counts as two.
  const Case cases[] = {
      {std::nullopt, 0, false},
      {"", 0, false},
      {repeat("я", 64), 64, false},   // 128 UTF-8 bytes, 64 characters
      {repeat("я", 65), 64, true},
      {repeat("a", 64), 64, false},
      {repeat("€", 64), 64, false},   // not in the code page: one '?' each
      {repeat("€", 65), 64, true},
      {"ё№", 2, false},
  };
  for (const auto& c : cases) {
    const auto m = run([&](Messages& m) { check_length(m, "Кассир", c.value, c.max); });
    if (c.fails) {
      EXPECT_EQ(m, Messages{"Длина поля 'Кассир' превышает максимальную (до " + std::to_string(c.max) +
                            " символов)."});
    } else {
      EXPECT_TRUE(m.empty()) << c.value.value_or("<absent>");
    }
  }
}

TEST(CheckExactLength, CountsIbm866Characters) {
  EXPECT_TRUE(run([](Messages& m) { check_exact_length(m, "КТ МИ", repeat("Ж", 20), 20); }).empty());
  EXPECT_TRUE(run([](Messages& m) { check_exact_length(m, "КТ МИ", std::nullopt, 20); }).empty());
  // Too short, too long and empty all get the same exact-length message. An absent value passes.
  for (const Text& value : {Text{repeat("Ж", 19)}, Text{repeat("Ж", 21)}, Text{""}}) {
    EXPECT_EQ(run([&](Messages& m) { check_exact_length(m, "КТ МИ", value, 20); }),
              Messages{"Длина поля 'КТ МИ' должна составлять 20 символов."});
  }
}

// --- numbers -----------------------------------------------------------------------------------

TEST(CheckRange, AcceptsUpToTenToTheTwelfth) {
  EXPECT_TRUE(run([](Messages& m) { check_range(m, "Акциз", 1'000'000'000'000u); }).empty());
  EXPECT_TRUE(run([](Messages& m) { check_range(m, "Акциз", std::nullopt); }).empty());
  EXPECT_EQ(run([](Messages& m) { check_range(m, "Акциз", 1'000'000'000'001u); }),
            Messages{"Значение поля 'Акциз' должно быть в диапазоне от 0 до 1000000000000."});
}

TEST(CheckArrayItemsRange, OneMessagePerList) {
  // Two elements above 6 still give one message. The third call shows the lower bound: 0 is
  // refused when min is 1.
  EXPECT_EQ(run([](Messages& m) { check_array_items_range(m, "Признак агента", std::vector<std::uint32_t>{1, 9, 9}, 0, 6); }),
            Messages{"Элементы массива поля 'Признак агента' должны быть в диапазоне от 0 до 6."});
  EXPECT_TRUE(run([](Messages& m) { check_array_items_range(m, "Признак агента", std::vector<std::uint32_t>{0, 6}, 0, 6); }).empty());
  EXPECT_EQ(run([](Messages& m) { check_array_items_range(m, "X", std::vector<std::uint32_t>{0}, 1, 6); }).size(), 1u);
}

TEST(CheckArrayItemLength, NineteenCharactersAtMost) {
  // 19 characters and an empty element both pass. Two over-long elements give one message.
  EXPECT_TRUE(run([](Messages& m) {
                check_array_item_length(m, "Телефон поставщика", std::vector<std::string>{repeat("9", 19), ""});
              }).empty());
  EXPECT_EQ(run([](Messages& m) {
              check_array_item_length(m, "Телефон поставщика",
                                      std::vector<std::string>{repeat("9", 20), repeat("9", 21)});
            }),
            Messages{"Длина элемента массива поля 'Телефон поставщика' превышает максимальную (до 19 символов)."});
}

// --- phones, e-mail ----------------------------------------------------------------------------

TEST(CheckPhones, EachFailingElementNamedByPosition) {
  const auto format = [](int i) {
    return "Значение поля 'Телефон[" + std::to_string(i) + "]' должно содержать номер телефона в формате +{Ц}.";
  };
  const auto length = [](int i) {
    return "Длина поля 'Телефон[" + std::to_string(i) + "]' превышает максимальную (до 19 символов).";
  };
  const auto phones = [&](std::vector<std::string> list) {
    return run([&](Messages& m) { check_phones(m, "Телефон", list); });
  };
  // "+7" is the shortest accepted phone (2 characters), and "+" with 18 nines is the longest (19).
  EXPECT_TRUE(phones({"+123456", "+7", repeat("9", 18).insert(0, "+")}).empty());
  // A lone "+" is shorter than 2 characters, so it gets the format message here even though
  // check_phone_or_email accepts it.
  EXPECT_EQ(phones({"+"}), Messages{format(1)});
  EXPECT_EQ(phones({"1234567"}), Messages{format(1)});
  // With 20 characters only the length message appears. The next line shows that this holds even
  // when the form is also wrong.
  EXPECT_EQ(phones({"+" + repeat("9", 19)}), Messages{length(1)});  // 20 characters: length only
  EXPECT_EQ(phones({"x" + repeat("9", 19)}), Messages{length(1)});
  // Only the failing elements are reported, each by its 1-based position: "7495" lacks the '+' and
  // "+74 95" has a space.
  EXPECT_EQ(phones({"+7495", "7495", "+74 95"}), (Messages{format(2), format(3)}));
  EXPECT_EQ(phones({""}), Messages{format(1)});
}

TEST(CheckPhoneOrEmail, Table) {
  const char* length =
      "Длина поля 'Телефон или электронный адрес покупателя' превышает максимальную (до 64 символов).";
  const char* format = "Поле 'Телефон или электронный адрес покупателя' должно содержать номер телефона или email.";
  struct Case {
    Text value;
    const char* expected;
  };
  // A lone "+" and a lone "@" pass. 63 letters plus "@" is 64 characters and passes, while 65
  // fails on length.
  const Case cases[] = {
      {std::nullopt, nullptr}, {"", nullptr},         {"+", nullptr},
      {"+79991234567", nullptr}, {"a@b", nullptr},    {"@", nullptr},
      {"buyer", format},       {"79991234567", format}, {"+7999 123", format},
      {repeat("a", 63) + "@", nullptr}, {repeat("a", 64) + "@", length}, {"+" + repeat("1", 64), length},
  };
  for (const auto& c : cases) {
    const auto m = run([&](Messages& m) { check_phone_or_email(m, c.value); });
    if (c.expected == nullptr) {
      EXPECT_TRUE(m.empty()) << c.value.value_or("<absent>");
    } else {
      EXPECT_EQ(m, Messages{c.expected}) << *c.value;
    }
  }
}

TEST(CheckEmail, Table) {
  const std::string message =
      "Поле 'Адрес электронной почты отправителя чека' должно содержать адрес электронной почты в формате "
      "{С}@{С} или значение 'none'.";
  // "a@@b" passes because only the first and last characters and the presence of '@' are tested.
  // "NONE" fails because the "none" exemption is case-sensitive.
  const std::pair<Text, bool> cases[] = {
      {std::nullopt, false}, {"", false},      {"none", false},   {"a@b", false}, {"a@@b", false},
      {"NONE", true},        {"@ab", true},    {"ab@", true},     {"ab", true},   {"@", true},
  };
  for (const auto& [value, fails] : cases) {
    const auto m = run([&](Messages& m) { check_email(m, value); });
    EXPECT_EQ(m, fails ? Messages{message} : Messages{}) << value.value_or("<absent>");
  }
}

// --- digits ------------------------------------------------------------------------------------

TEST(DigitChecks, Table) {
  // The empty text passes check_digits_up_to, whereas check_three_digits below refuses it.
  EXPECT_TRUE(run([](Messages& m) { check_digits_up_to(m, "Идентификатор", "", 14); }).empty());
  EXPECT_TRUE(run([](Messages& m) { check_digits_up_to(m, "Идентификатор", repeat("1", 14), 14); }).empty());
  EXPECT_EQ(run([](Messages& m) { check_digits_up_to(m, "Идентификатор", repeat("1", 15), 14); }),
            Messages{"Поле 'Идентификатор' должно содержать до 14 цифр."});
  EXPECT_EQ(run([](Messages& m) { check_digits_up_to(m, "Идентификатор", "12a", 14); }).size(), 1u);

  // The ending argument completes the word: "ы" gives "2 цифры" and "" gives "8 цифр".
  EXPECT_TRUE(run([](Messages& m) { check_exact_digits(m, "Код", "12", 2, "ы"); }).empty());
  EXPECT_EQ(run([](Messages& m) { check_exact_digits(m, "Код", "1", 2, "ы"); }),
            Messages{"Поле 'Код' должно содержать 2 цифры."});
  EXPECT_EQ(run([](Messages& m) { check_exact_digits(m, "КТ EAN-8", "1234567a", 8, ""); }),
            Messages{"Поле 'КТ EAN-8' должно содержать 8 цифр."});

  EXPECT_TRUE(run([](Messages& m) { check_three_digits(m, "Код страны", "643"); }).empty());
  for (const char* bad : {"64", "6430", "64a", " 643", ""}) {
    EXPECT_EQ(run([&](Messages& m) { check_three_digits(m, "Код страны", std::string(bad)); }),
              Messages{"Поле 'Код страны' должно содержать 3 цифры."})
        << bad;
  }
}

// --- dates -------------------------------------------------------------------------------------

TEST(CheckDates, Table) {
  const std::string date_message = "Поле 'Дата' должно содержать дату в формате 'YYYY-MM-DD'";
  const std::string datetime_message =
      "Значение поля 'Дата' не является датой и временем в формате ISO 8601 'YYYY-MM-DDThh:mm:ss'.";
  // Single-digit months and days are accepted. "2024-01-001" fails because the day stops after two
  // digits and leaves a '1' behind. 1900 is not a leap year, 2000 is.
  const std::pair<const char*, bool> dates[] = {
      {"2024-02-29", true},  {"2023-02-28", true},  {"2000-02-29", true},  {"2024-1-5", true},
      {"2023-02-29", false}, {"1900-02-29", false}, {"2024-13-01", false}, {"2024-00-10", false},
      {"2024-04-31", false}, {"24-01-01", false},   {"2024-01-01 ", false}, {" 2024-01-01", false},
      {"2024/01/01", false}, {"", false},           {"2024-01-01T00:00:00", false}, {"2024-01-001", false},
  };
  for (const auto& [text, valid] : dates) {
    EXPECT_EQ(run([&](Messages& m) { check_date(m, "Дата", std::string(text)); }),
              valid ? Messages{} : Messages{date_message})
        << text;
  }
  // "T1:2:3" passes with one-digit parts. A missing seconds field, a space instead of 'T', or a
  // trailing "Z" all fail.
  const std::pair<const char*, bool> datetimes[] = {
      {"2024-02-29T23:59:59", true},  {"2024-01-01T00:00:00", true}, {"2024-01-01T1:2:3", true},
      {"2024-01-01T24:00:00", false}, {"2024-01-01T10:60:00", false}, {"2024-01-01T10:00:60", false},
      {"2024-01-01 10:00:00", false}, {"2024-01-01T10:00", false},    {"2024-01-01T10:00:00Z", false},
      {"2023-02-29T10:00:00", false}, {"2024-01-01", false},          {"", false},
  };
  for (const auto& [text, valid] : datetimes) {
    EXPECT_EQ(run([&](Messages& m) { check_iso8601_datetime(m, "Дата", std::string(text)); }),
              valid ? Messages{} : Messages{datetime_message})
        << text;
  }
  EXPECT_TRUE(run([](Messages& m) { check_date(m, "Дата", std::nullopt); }).empty());
  EXPECT_TRUE(run([](Messages& m) { check_iso8601_datetime(m, "Дата", std::nullopt); }).empty());
}

// --- Base64, allowed values --------------------------------------------------------------------

TEST(CheckBase64, FormatAndSize) {
  const std::string format = "Поле 'Данные' должно содержать данные в формате BASE64.";
  const std::string size = "Поле 'Данные' должно содержать до 32 байт в формате BASE64.";
  const auto check = [](const Text& value) { return run([&](Messages& m) { check_base64(m, "Данные", value); }); };
  // 43 'A's plus "=" make 11 four-character groups, and the last group is padded, so they decode
  // to 10·3 + 2 = 32 bytes. 44 'A's decode to 33 bytes.
  EXPECT_TRUE(check(std::string(44 - 1, 'A') + "=").empty());  // 32 bytes
  EXPECT_EQ(check(std::string(44, 'A')), Messages{size});      // 33 bytes
  EXPECT_EQ(check("AAA*"), Messages{format});
  // "AAA" lacks its '=' padding and gets the format message, not the size message.
  EXPECT_EQ(check("AAA"), Messages{format});
  EXPECT_TRUE(check("").empty());
  EXPECT_TRUE(check(std::nullopt).empty());
}

TEST(CheckAllowedValues, NamesTheValueInDecimal) {
  const std::uint8_t allowed[] = {1, 2, 3, 4, 255};
  // 255 is accepted because it is listed in allowed. The refused 200 appears in decimal in the
  // message.
  EXPECT_TRUE(run([&](Messages& m) { check_allowed_values(m, "Статус", std::uint8_t{255}, allowed); }).empty());
  EXPECT_TRUE(run([&](Messages& m) { check_allowed_values(m, "Статус", std::nullopt, allowed); }).empty());
  EXPECT_EQ(run([&](Messages& m) { check_allowed_values(m, "Статус", std::uint8_t{200}, allowed); }),
            Messages{"Недопустимое значение поля 'Статус' - 200."});
}

// --- barcodes ----------------------------------------------------------------------------------

TEST(CheckBarcode, Table) {
  const std::string kind_missing = "Отсутствует обязательное поле 'Тип штрихкода'";
  const std::string value_missing = "Отсутствует обязательное поле 'Значение штрихкода'";
  struct Case {
    std::string kind, value;
    Messages expected;
  };
  // An empty kind stops the checks after the missing-field messages. An empty CODE39 value gets
  // both the missing message and the length message. Kinds are case-sensitive, so "ean13" is
  // unknown.
  const Case cases[] = {
      {"QR", "anything at all", {}},
      {"QR", "", {value_missing}},
      {"", "", {kind_missing, value_missing}},
      {"", "123", {kind_missing}},
      {"EAN13", "460123456789", {}},
      {"EAN13", "4601234567893", {}},
      {"EAN13", "46012345678", {"Поле 'Значение штрихкода' должно содержать от 12 до 13 цифр"}},
      {"EAN13", "46012345678a", {"Поле 'Значение штрихкода' должно содержать от 12 до 13 цифр"}},
      {"EAN8", "1234567", {}},
      {"EAN8", "123456789", {"Поле 'Значение штрихкода' должно содержать от 7 до 8 цифр"}},
      {"ean13", "4601234567893", {"Поле 'Тип штрихкода' содержит неизвестный тип штрих-кода 'ean13'"}},
      {"PDF417", "x", {"Поле 'Тип штрихкода' содержит неизвестный тип штрих-кода 'PDF417'"}},
      {"CODE39", "ABC-123", {}},
      {"CODE39", "A B.$/+%0", {}},
      {"CODE39", "abc", {"Поле 'Значение штрихкода' содержит недопустимый символ"}},
      {"CODE39", "AB*C#", {"Поле 'Значение штрихкода' содержит недопустимый символ"}},
      {"CODE39", std::string(255, 'A'), {}},
      {"CODE39", std::string(256, 'A'), {"Поле 'Значение штрихкода' должно содержать от 1 до 255 символов"}},
      {"CODE39", "", {value_missing, "Поле 'Значение штрихкода' должно содержать от 1 до 255 символов"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run([&](Messages& m) { check_barcode(m, c.kind, c.value); }), c.expected) << c.kind << " " << c.value;
  }
}

// --- additional user requisites and repeated agent requisites ------------------------------------

TEST(CheckRequired, NameAndValuePerRequisite) {
  using docs_parser::ffd2::Property;
  const std::vector<Property> requisites = {
      Property{std::nullopt, std::nullopt},
      Property{"имя", "значение"},
      Property{repeat("и", 65), repeat("з", 257)},
  };
  // Requisite 1 gets two presence messages and requisite 3 gets two length messages; requisite 2
  // gets none. Numbering starts at 1.
  EXPECT_EQ(run([&](Messages& m) { check_required(m, requisites); }),
            (Messages{
                "Отсутствует обязательное поле 'Дополнительный реквизит 1.Наименование'.",
                "Отсутствует обязательное поле 'Дополнительный реквизит 1.Значение'.",
                "Длина поля 'Дополнительный реквизит 3.Наименование' превышает максимальную (до 64 символов).",
                "Длина поля 'Дополнительный реквизит 3.Значение' превышает максимальную (до 256 символов).",
            }));
}

TEST(CheckAgentRequisitesNotRepeated, ReportsEqualValuesByRowPosition) {
  using docs_parser::ffd2::AgentData;
  using docs_parser::ffd2::Item;
  using docs_parser::ffd2::Row;

  // The receipt carries three agent requisites. Fields absent on both sides are never reported.
  AgentData receipt;
  receipt.agentOperation = "оплата";
  receipt.agentPhone = std::vector<std::string>{"+7000", "+7001"};
  receipt.paymentProviderInn = "7707083893";

  AgentData same_operation;
  same_operation.agentOperation = "оплата";
  same_operation.agentPhone = std::vector<std::string>{"+7001", "+7000"};  // other order: not equal
  AgentData all_same = receipt;
  AgentData different;
  different.agentOperation = "другое";

  Item item1;
  item1.paymentAgentData = same_operation;
  Item item2;
  item2.paymentAgentData = all_same;
  Item item3;
  item3.paymentAgentData = different;
  Item no_agent;
  // The text row takes position 1, so item1 is reported as 2 and item2 as 4. item1's phones are in
  // the other order and do not match, so only its operation is reported. no_agent and item3 give
  // no messages.
  const std::optional<std::vector<Row>> rows = std::vector<Row>{
      docs_parser::ffd2::Text{"строка"}, item1, no_agent, item2, item3,
  };
  EXPECT_EQ(run([&](Messages& m) { check_agent_requisites_not_repeated(m, rows, receipt); }),
            (Messages{
                "Реквизит 'Предмет расчёта 2.Операция платежного агента' уже содержится в чеке.",
                "Реквизит 'Предмет расчёта 4.Телефон оператора перевода' уже содержится в чеке.",
                "Реквизит 'Предмет расчёта 4.Операция платежного агента' уже содержится в чеке.",
                "Реквизит 'Предмет расчёта 4.ИНН оператора перевода' уже содержится в чеке.",
            }));
}

}  // namespace
}  // namespace validation
