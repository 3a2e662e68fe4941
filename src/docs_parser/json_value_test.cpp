// What the readers rely on in the parsed JSON value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docs_parser/parser_error.hpp"

namespace docs_parser {
namespace {

// read_record's single forward walk over table keys depends on this: members come sorted by
// unsigned key bytes, and a repeated key keeps only its last value.
TEST(JsonValue, ObjectsAreSortedByKeyBytesAndKeepTheLastDuplicate) {
  auto value = parse_json_text(R"({"b":1,"a":2,"B":3,"é":4,"z":5,"a":6,"":7})");
  ASSERT_TRUE(value);
  std::vector<std::string> keys;
  for (const auto& [key, member] : value->get_ref<const JsonValue::object_t&>()) keys.push_back(key);
  // Bytes compare unsigned: the two-byte é (0xC3 0xA9) sorts after every ASCII key.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "b", "z", "é"}));
  // "a" holds 6, the later of its two values, and seven pairs leave six members.
  EXPECT_EQ((*value)["a"], 6);
  EXPECT_EQ(value->size(), 6u);
}

// Non-negative integers are unsigned, negative ones (and "-0") are signed, and anything with a
// fraction or exponent is a float. Integers beyond 64 bits become floats, which is why the reader
// reports them as floating point.
TEST(JsonValue, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    JsonValue::value_t type;
  };
  const Case cases[] = {
      {"0", JsonValue::value_t::number_unsigned},
      {"18446744073709551615", JsonValue::value_t::number_unsigned},
      {"-1", JsonValue::value_t::number_integer},
      {"-9223372036854775808", JsonValue::value_t::number_integer},
      {"-0", JsonValue::value_t::number_integer},
      {"1.0", JsonValue::value_t::number_float},
      {"1e2", JsonValue::value_t::number_float},
      {"2E0", JsonValue::value_t::number_float},
      // Integers beyond 64 bits are taken as floating-point, not refused.
      {"18446744073709551616", JsonValue::value_t::number_float},
      {"-9223372036854775809", JsonValue::value_t::number_float},
      {"123456789012345678901234567890", JsonValue::value_t::number_float},
  };
  for (const auto& c : cases) {
    auto value = parse_json_text(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->type(), c.type) << c.text;
  }
  // 2^64 is exactly representable as a double, so an exact comparison holds.
  EXPECT_EQ(parse_json_text("18446744073709551616")->get<double>(), 18446744073709551616.0);
}

// Each input must be refused: empty or unclosed text, a trailing comma, single quotes, a leading
// zero, NaN, trailing text, and a byte that is not valid UTF-8.
TEST(JsonValue, RefusesWhatIsNoJson) {
  for (const char* text : {"", "{", "[1,]", "{'a':1}", "01", "NaN", "{\"a\":1} x", "\"\xff\""}) {
    EXPECT_FALSE(parse_json_text(text)) << text;
  }
}

}  // namespace
}  // namespace docs_parser
