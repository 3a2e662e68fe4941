// The duplicate-aware reading: the same value and the same failures as parse_json_text, and
// every repeated key with the JSON pointer of the object that holds it.

#include "docs_parser/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docs_parser {
namespace strict_json_test {

using Repeats = std::vector<RepeatedKey>;

// Whatever parse_json_text makes of a text, the strict reading makes the same: value, number
// kinds, and the failure with its byte and both texts.
TEST(StrictJson, ReadsEveryTextAsParseJsonTextDoes) {
  const std::vector<std::string> texts = {
      "0", "-0", "1.5", "1e2", "2E0", "-1",
      "9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
      "true", "null", "\"\"", "\"\\u0041\\ud83d\\ude00\"",
      " \t\r\n{\"b\":1,\"a\":[1,{\"c\":null}],\"B\":\"x\",\"é\":{},\"\":[]} \n",
      R"({"a":1,"a":{"x":[1,2]},"a":[3]})",
      R"([{"k":1,"k":2},[],[[{}]]])",
      // failures
      "", " ", "{", "{\"a\":1", "[1,]", "{'a':1}", "01", "NaN", "{\"a\":1} x", "{\"a\":1}{}", "\"\xff\"",
      "1e999", "-1e999", "{\"a\" 1}", "[1 2]", "/* c */ 1", "\"\x01\"",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto plain = parse_json_text(text);
    const auto strict = parse_strict_json_text(text);
    ASSERT_EQ(plain.has_value(), strict.has_value());
    if (plain) {
      EXPECT_EQ(strict->value, *plain);
      EXPECT_EQ(strict->value.dump(), plain->dump());
      EXPECT_EQ(strict->value.type(), plain->type());
    } else {
      EXPECT_EQ(strict.error(), plain.error());
    }
  }
}

TEST(StrictJson, NumbersKeepTheKindsTheReadersCheck) {
  struct Case {
    const char* text;
    JsonValue::value_t type;
  };
  const Case cases[] = {
      {"9223372036854775807", JsonValue::value_t::number_unsigned},
      // One past the largest signed integer is still an integer (unsigned); readers of signed
      // fields refuse it by range.
      {"9223372036854775808", JsonValue::value_t::number_unsigned},
      {"-9223372036854775808", JsonValue::value_t::number_integer},
      {"18446744073709551616", JsonValue::value_t::number_float},
      {"1.0", JsonValue::value_t::number_float},
  };
  for (const auto& c : cases) {
    auto parsed = parse_strict_json_text(std::string("[") + c.text + "]");
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->value[0].type(), c.type) << c.text;
  }
}

TEST(StrictJson, ReportsEachRepeatedKeyWithThePointerOfItsObject) {
  struct Case {
    std::string text;
    Repeats repeats;
    std::string value;  // the value, compact
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", {}, R"({"a":1,"b":2})"},
      {R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", {}, R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})"},
      {R"({"a":1,"a":2})", {{"", "a"}}, R"({"a":2})"},
      {R"({"a":1,"a":2,"a":3})", {{"", "a"}, {"", "a"}}, R"({"a":3})"},
      {R"({"o":{"x":1,"x":{"y":1}}})", {{"/o", "x"}}, R"({"o":{"x":{"y":1}}})"},
      {R"([{"k":1},{"k":1,"k":2}])", {{"/1", "k"}}, R"([{"k":1},{"k":2}])"},
      {R"({"a":[5,{"b":1,"b":null}],"c":1})", {{"/a/1", "b"}}, R"({"a":[5,{"b":null}],"c":1})"},
      // The outer repeat is met first; the inner one is in the object that replaced the first.
      {R"({"x":{"a":1},"x":{"a":2,"a":3}})", {{"", "x"}, {"/x", "a"}}, R"({"x":{"a":3}})"},
      // RFC 6901: "~" and "/" inside keys, and the empty key.
      {R"({"a/b":{"m~n":{"z":0,"z":1}}})", {{"/a~1b/m~0n", "z"}}, R"({"a/b":{"m~n":{"z":1}}})"},
      {R"({"":1,"":2})", {{"", ""}}, R"({"":2})"},
      {R"({"":{"q":1,"q":2}})", {{"/", "q"}}, R"({"":{"q":2}})"},
      // Keys compare as bytes after unescaping.
      {R"({"\u0041":1,"A":2})", {{"", "A"}}, R"({"A":2})"},
      {R"({"ключ":1,"ключ":2})", {{"", "ключ"}}, R"({"ключ":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_strict_json_text(c.text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(parsed->repeated_keys, c.repeats);
    EXPECT_EQ(parsed->value.dump(), c.value);
  }
}

TEST(StrictJson, RepeatsInNamesOnlyTheObjectThatRepeated) {
  auto parsed = parse_strict_json_text(R"({"top":{"k":1,"k":2},"other":{"k":1}})");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->repeats_in("/top"));
  EXPECT_FALSE(parsed->repeats_in(""));
  EXPECT_FALSE(parsed->repeats_in("/other"));
  EXPECT_EQ(describe(parsed->repeated_keys.at(0)), "key \"k\" repeated in /top");
  EXPECT_EQ(describe(RepeatedKey{"", "k"}), "key \"k\" repeated at the top level");
}

// Nesting far deeper than any document: the pointer still names every level.
TEST(StrictJson, DeepNestingIsReadAndPointedInto) {
  constexpr int kDepth = 3000;
  std::string text;
  std::string pointer;
  for (int i = 0; i < kDepth; ++i) {
    text += "[";
    pointer += "/0";
  }
  text += R"({"d":1,"d":2})";
  for (int i = 0; i < kDepth; ++i) text += "]";
  auto parsed = parse_strict_json_text(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->repeated_keys, (Repeats{{pointer, "d"}}));
  EXPECT_EQ(parsed->value, *parse_json_text(text));
}

// A failure after repeats reports the failure alone.
TEST(StrictJson, AFailureOutranksTheRepeatsBeforeIt) {
  auto parsed = parse_strict_json_text(R"({"a":1,"a":2,)");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), parse_json_text(R"({"a":1,"a":2,)").error());
  EXPECT_EQ(parsed.error().log_text().find("last read"), std::string::npos);
}

// With a depth limit, the level past it is refused where its bracket stands (strings holding
// brackets do not count), and a text within the limit reads as without one.
TEST(StrictJson, ADepthLimitStopsTheParseAtTheLevelPastIt) {
  const auto nested = [](int depth) {
    std::string text = R"({"s":"[{[","k":)";
    for (int i = 1; i < depth; ++i) text += "[";
    text += "0";
    for (int i = 1; i < depth; ++i) text += "]";
    return text + "}";
  };
  const StrictJsonOptions limit{.max_depth = 127};
  auto within = parse_strict_json_text(nested(127), limit);
  ASSERT_TRUE(within) << within.error().text();
  EXPECT_EQ(within->value, *parse_json_text(nested(127)));

  auto past = parse_strict_json_text(nested(128), limit);
  ASSERT_FALSE(past);
  // The 128th level opens at the 127th "[" after the 15 bytes before the first.
  EXPECT_EQ(past.error().byte, 15u + 127u);
  EXPECT_EQ(past.error().text(), "arrays and objects nest deeper than 127 levels at byte 142");
  EXPECT_EQ(past.error().log_text(), past.error().text());
  // Without a limit the same text reads.
  EXPECT_TRUE(parse_strict_json_text(nested(128)));
  // A bad text within the limit fails as before.
  EXPECT_EQ(parse_strict_json_text("[[1,]]", limit).error(), parse_json_text("[[1,]]").error());
}

}  // namespace strict_json_test
}  // namespace docs_parser
