// The table-driven record reader on a record of its own: every value form, both record forms,
// required fields and the cause texts.

#include "docs_parser/json_read.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace docs_parser {
namespace {

// A one-field record that reads itself through deserialize, so Probe's `inner` member goes through
// the SelfReading ValueReader. Its single field also makes it the case for the plural "with 1
// elements" text and for singular_element.
struct Inner {
  std::optional<std::uint32_t> n;

  // The exact return type Result<Inner> is what the SelfReading concept checks; any other return
  // type would leave Inner without a ValueReader.
  static Result<Inner> deserialize(const JsonValue& value);
  bool operator==(const Inner&) const = default;
};

struct InnerSchema {
  using Record = Inner;
  static constexpr std::string_view name = "Inner";
  // `n` is optional, so an empty object reads as Inner{} and the one-element array [9] as
  // Inner{9}.
  static constexpr auto fields = std::tuple{json_read::field<&Inner::n>("n")};
};

Result<Inner> Inner::deserialize(const JsonValue& value) { return json_read::read_record<InnerSchema>(value); }

// One member for each ValueReader form, all optional except `id`. As a result, `{}` fails only on
// `id`, and the array form needs exactly 11 elements.
struct Probe {
  std::string id;  // required
  std::optional<std::uint8_t> u8;
  std::optional<std::uint16_t> u16;
  std::optional<std::uint32_t> u32;
  std::optional<std::uint64_t> u64;
  std::optional<std::int64_t> i64;
  std::optional<double> f64;
  std::optional<bool> flag;
  std::optional<std::string> text;
  std::optional<std::vector<std::uint32_t>> list;
  std::optional<Inner> inner;

  bool operator==(const Probe&) const = default;
};

// Declared out of key order on purpose: lookup must not depend on the table's order.
struct ProbeSchema {
  using Record = Probe;
  static constexpr std::string_view name = "Probe";
  // Declaration order fixes the array positions (0 `id` … 10 `inner`). Object members are matched
  // through the byte-sorted table instead: f64, flag, i64, id, inner, list, text, u16, u32, u64,
  // u8.
  static constexpr auto fields = std::tuple{
      json_read::field<&Probe::id>("id", json_read::Presence::required),
      json_read::field<&Probe::u8>("u8"),
      json_read::field<&Probe::u16>("u16"),
      json_read::field<&Probe::u32>("u32"),
      json_read::field<&Probe::u64>("u64"),
      json_read::field<&Probe::i64>("i64"),
      json_read::field<&Probe::f64>("f64"),
      json_read::field<&Probe::flag>("flag"),
      json_read::field<&Probe::text>("text"),
      json_read::field<&Probe::list>("list"),
      json_read::field<&Probe::inner>("inner"),
  };
};

// Parses the text and reads it as a Probe, so each case in the tables is a plain JSON literal.
Result<Probe> read(std::string_view text) { return json_read::read_record<ProbeSchema>(JsonValue::parse(text)); }

// Folds success into "ok" and failure into the error's full text, so one table of strings compares
// both outcomes.
std::string cause(std::string_view text) {
  auto result = read(text);
  if (result) return "ok";
  return result.error().text();
}

TEST(JsonRead, CauseTexts) {
  struct Case {
    const char* input;
    const char* cause;
  };
  // Integral-looking numbers written with a fraction or exponent (2.0, 1e2) are floats to the
  // parser, so they fail as an invalid type rather than an invalid value. 2^64 fails the same way
  // because the parser keeps it as a float. A negative integer against u64 fails as an invalid
  // value, and an empty array against Inner yields the plural "with 1 elements".
  const Case cases[] = {
      {R"({"id":"a"})", "ok"},
      {R"({"id":"a","u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615})", "ok"},
      {R"({"id":"a","u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"id":"a","u16":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"id":"a","u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","u32":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","u64":-9223372036854775808})", "invalid value: integer `-9223372036854775808`, expected u64"},
      {R"({"id":"a","u32":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"id":"a","u32":1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"id":"a","u32":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"a","u64":18446744073709551616})", "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {R"({"id":"a","u32":"2"})", "invalid type: string \"2\", expected u32"},
      {R"({"id":"a","u32":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"id":"a","u32":[]})", "invalid type: sequence, expected u32"},
      {R"({"id":"a","u32":{}})", "invalid type: map, expected u32"},
      {R"({"id":"a","i64":-9223372036854775808})", "ok"},
      {R"({"id":"a","i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a","f64":3})", "ok"},
      {R"({"id":"a","f64":"3"})", "invalid type: string \"3\", expected f64"},
      {R"({"id":"a","flag":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"id":"a","flag":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"a","text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","text":"q\"\\"})", "ok"},
      {R"({"id":"a","list":1})", "invalid type: integer `1`, expected a sequence"},
      {R"({"id":"a","list":[1,null]})", "invalid type: null, expected u32"},
      {R"({"id":"a","list":[1,-2]})", "invalid value: integer `-2`, expected u32"},
      {R"({"id":"a","inner":5})", "invalid type: integer `5`, expected struct Inner"},
      {R"({"id":"a","inner":[]})", "invalid length 0, expected struct Inner with 1 elements"},
      {R"({"id":"a","inner":[1,2]})", "invalid length 2, expected fewer elements in array"},
      {R"({"id":"a","inner":{"n":"x"}})", "invalid type: string \"x\", expected u32"},
      {R"({})", "missing field `id`"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"u32":"x"})", "invalid type: string \"x\", expected u32"},  // a faulty member before the missing check
      {R"("x")", "invalid type: string \"x\", expected struct Probe"},
      {R"(null)", "invalid type: null, expected struct Probe"},
      {R"(1.25)", "invalid type: floating point `1.25`, expected struct Probe"},
      {R"(["a",null,null,null,null,null,null,null,null,null,null])", "ok"},
      {R"(["a",null,null,null,null,null,null,null,null,null])", "invalid length 10, expected struct Probe with 11 elements"},
      {R"(["a",null,null,null,null,null,null,null,null,null,null,null])", "invalid length 12, expected fewer elements in array"},
      // Elements are read before the length is judged.
      {R"(["a","x"])", "invalid type: string \"x\", expected u8"},
      {R"([null,null,null,null,null,null,null,null,null,null,null])", "invalid type: null, expected a string"},
  };
  // The input is streamed after a mismatch, so a failing row names its case.
  for (const auto& c : cases) EXPECT_EQ(cause(c.input), c.cause) << c.input;
}

// Exercises ValueReader<std::int32_t>, whose read is only declared in the header, at both ends of
// its range.
struct Signed32 {
  std::int32_t value = 0;
};

struct Signed32Schema {
  using Record = Signed32;
  static constexpr std::string_view name = "Signed32";
  static constexpr auto fields = std::tuple{json_read::field<&Signed32::value>("value", json_read::Presence::required)};
};

// 18446744073709551615 is an integer the parser holds as unsigned, so it fails as an invalid value
// rather than an invalid type. Null fails as a type because `value` is not optional.
TEST(JsonRead, Signed32BitIntegers) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"value":-2147483648})", "ok -2147483648"},
      {R"({"value":2147483647})", "ok 2147483647"},
      {R"({"value":0})", "ok 0"},
      {R"({"value":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"value":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"value":18446744073709551615})", "invalid value: integer `18446744073709551615`, expected i32"},
      {R"({"value":1.0})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"value":1e2})", "invalid type: floating point `100.0`, expected i32"},
      {R"({"value":"1"})", "invalid type: string \"1\", expected i32"},
      {R"({"value":null})", "invalid type: null, expected i32"},
  };
  for (const auto& [input, expected] : cases) {
    const auto result = json_read::read_record<Signed32Schema>(JsonValue::parse(input));
    // A success is formatted as "ok <value>" so that the read result and the error text compare as
    // one string.
    EXPECT_EQ(result ? "ok " + std::to_string(result->value) : result.error().text(), expected) << input;
  }
}

// Members are visited in the order flag, id, text, u32. `flag`:2 therefore fails first, even
// though `u32` is written first in the text.
TEST(JsonRead, MembersAreTakenInAscendingKeyOrder) {
  // "flag" < "text" < "u32": the first faulty member in byte order is reported.
  EXPECT_EQ(cause(R"({"u32":"x","text":1,"id":"a","flag":2})"), "invalid type: integer `2`, expected a boolean");
  // Upper case sorts first, and a key differing in case matches nothing.
  EXPECT_EQ(cause(R"({"U32":"x","Id":1,"id":"a"})"), "ok");
}

TEST(JsonRead, ReadsEveryFormIntoTheRecord) {
  // "zzz" sorts after every table key, so the member loop stops there instead of skipping it
  // member by member. "Ж" shows that multi-byte strings are taken unchanged.
  auto probe = read(R"({"id":"a","u8":1,"u16":2,"u32":3,"u64":4,"i64":-5,"f64":0.5,"flag":false,)"
                    R"("text":"Ж","list":[],"inner":{},"zzz":[1,{"a":null}]})");
  ASSERT_TRUE(probe) << probe.error().text();
  // Aggregate initialisation follows Probe's declaration order, and `inner`:{} gives Inner{}
  // because its only field is optional.
  Probe expected{"a", 1, 2, 3, 4, -5, 0.5, false, "Ж", std::vector<std::uint32_t>{}, Inner{}};
  EXPECT_EQ(*probe, expected);

  // Null resets an optional to absent, the same as omitting the key, so this read must equal
  // Probe{"b"}.
  auto nulls = read(R"({"id":"b","u8":null,"list":null,"inner":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, Probe{"b"});

  // Array form: position 3 is `u32`, position 7 is `flag`, position 9 is `list` and position 10 is
  // `inner`. The last is a nested array-form Inner.
  auto array = read(R"(["c",null,null,7,null,null,null,true,null,[3,1],[9]])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->u32, 7u);
  EXPECT_EQ(array->flag, true);
  EXPECT_EQ(array->list, (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(array->inner, Inner{9});
}

// Values built in code store 7 as a signed integer, so read_unsigned must also accept non-negative
// values of the signed kind.
TEST(JsonRead, AcceptsSignedRepresentationsOfNonNegativeIntegers) {
  // Values built in code (not parsed) hold small numbers as signed integers.
  JsonValue value = {{"id", "a"}, {"u32", 7}, {"u64", std::int64_t{0}}};
  // Guards the premise: if 7 were stored as unsigned, the test would prove nothing about the
  // signed path.
  ASSERT_TRUE(value["u32"].is_number_integer() && !value["u32"].is_number_unsigned());
  auto probe = json_read::read_record<ProbeSchema>(value);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->u32, 7u);
  EXPECT_EQ(probe->u64, 0u);
}

// log_text drops the offending value and keeps only its kind. The missing-field and length texts
// come through unchanged because they hold only a key or a count.
TEST(JsonRead, LogTextLeavesClientValuesOut) {
  struct Case {
    const char* input;
    const char* log;
  };
  const Case cases[] = {
      {R"({"id":"a","u32":"Иванов Иван"})", "invalid type: string, expected u32"},
      {R"({"id":"a","u32":4294967296})", "invalid value: integer, expected u32"},
      {R"({"id":"a","text":7707083893})", "invalid type: integer, expected a string"},
      {R"({"id":"a","u32":1.5})", "invalid type: floating point, expected u32"},
      {R"({"id":"a","flag":"x"})", "invalid type: string, expected a boolean"},
      {R"({})", "missing field `id`"},
      {R"([])", "invalid length 0, expected struct Probe with 11 elements"},
  };
  for (const auto& c : cases) {
    auto result = read(c.input);
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().log_text(), c.log) << c.input;
    // Formatting the error with fmt yields the log text, not the full text.
    EXPECT_EQ(fmt::format("{}", result.error()), c.log) << c.input;
  }
}

// The JSON string holds a quote, a backslash, a newline and an escape character. The cause
// re-escapes every one of them, so the message stays on a single line.
TEST(JsonRead, QuotesStringsOnOneLine) {
  EXPECT_EQ(cause("{\"id\":\"a\",\"u32\":\"x\\\"y\\\\z\\n\\u001b\"}"),
            "invalid type: string \"x\\\"y\\\\z\\n\\u{1b}\", expected u32");
}

// An own reader sees the value as found, null included, and its failure ends the read.
Status read_code_word(const JsonValue& value, std::optional<std::uint32_t>& out) {
  // Null becomes 0, not absent: the own reader receives null itself instead of the optional rule.
  if (value.is_null()) {
    out = 0;
    return {};
  }
  if (value.is_string() && value.get_ref<const std::string&>() == "one") {
    out = 1;
    return {};
  }
  // Any other value fails through ReadError::invalid_value with the reader's own expectation text.
  return std::unexpected(ReadError::invalid_value(value, "a code word"));
}

struct Coded {
  std::optional<std::uint32_t> code;
  bool operator==(const Coded&) const = default;
};

struct CodedSchema {
  using Record = Coded;
  static constexpr std::string_view name = "Coded";
  // The second template argument is the own reader; read_field calls it instead of
  // ValueReader<std::optional<std::uint32_t>>.
  static constexpr auto fields = std::tuple{json_read::field<&Coded::code, &read_code_word>("code")};
};

TEST(JsonRead, OwnReaderReplacesTheTypeRule) {
  auto read_coded = [](std::string_view text) { return json_read::read_record<CodedSchema>(JsonValue::parse(text)); };
  EXPECT_EQ(read_coded(R"({"code":"one"})").value(), Coded{1});
  // The object and array forms both hand null to the reader, giving 0 both times.
  EXPECT_EQ(read_coded(R"({"code":null})").value(), Coded{0});
  EXPECT_EQ(read_coded(R"([null])").value(), Coded{0});
  // With the key absent, the reader is never called, so `code` keeps its default nullopt, unlike
  // the Coded{0} above.
  EXPECT_EQ(read_coded("{}").value(), Coded{});
  EXPECT_EQ(read_coded(R"({"code":"two"})").error().text(), R"(invalid value: string "two", expected a code word)");
}

// The singular form touches only the short-array text of a one-field record.
TEST(JsonRead, SingularElementForOneFieldRecords) {
  // Every input given to this lambda must fail, because it takes `.error()` unchecked.
  const auto singular = [](std::string_view text) {
    auto result = json_read::read_record<InnerSchema>(JsonValue::parse(text));
    return json_read::singular_element(result.error()).text();
  };
  EXPECT_EQ(singular("[]"), "invalid length 0, expected struct Inner with 1 element");
  EXPECT_EQ(singular("[1,2]"), "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(singular("5"), "invalid type: integer `5`, expected struct Inner");
  // Probe has 11 fields, so its short-array text is left plural.
  EXPECT_EQ(json_read::singular_element(read("[]").error()).text(),
            "invalid length 0, expected struct Probe with 11 elements");
  // "21 elements" ends in "1 elements" but is left alone, so the rewrite depends on the whole
  // count, not its last digit.
  EXPECT_EQ(json_read::singular_element(ReadError::invalid_length(0, "struct X with 21 elements")).text(),
            "invalid length 0, expected struct X with 21 elements");
}

}  // namespace
}  // namespace docs_parser
