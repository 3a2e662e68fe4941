// The program's filters and test, the tilde escape and the print options object.

#include "printer/filters.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "printer/options.hpp"

namespace printer::renderer {
namespace {

using nlohmann::json;

// The two ends of the int64_t range are included; the magnitude of the smallest value,
// 9223372036854775808, is formed exactly and prints as "-92233720368547758.08".
TEST(SumFilter, KopecksBecomeRoubles) {
  const std::pair<json, json> cases[] = {
      {0, "0.00"},
      {5, "0.05"},
      {7, "0.07"},
      {100, "1.00"},
      {123456, "1234.56"},
      {-5, "-0.05"},
      {-100, "-1.00"},
      {-123, "-1.23"},
      {json(std::uint64_t{9223372036854775807u}), "92233720368547758.07"},
      {json(std::numeric_limits<std::int64_t>::min()), "-92233720368547758.08"},
  };
  for (const auto& [value, expected] : cases) {
    auto out = sum(value, json::object());
    ASSERT_TRUE(out) << value;
    EXPECT_EQ(*out, expected) << value;
  }
}

// The arguments {"x": 1} show that they are ignored. The type is compared too, because JSON
// numbers of different types, such as 2.0 and 2, can compare equal.
TEST(SumFilter, OtherValuesPassUnchanged) {
  const json unchanged[] = {"12", 1.5, 2.0, true, nullptr, json::array({1}), json{{"a", 1}},
                            json(std::uint64_t{9223372036854775808u}), json(std::numeric_limits<std::uint64_t>::max())};
  for (const json& value : unchanged) {
    auto out = sum(value, json{{"x", 1}});
    ASSERT_TRUE(out) << value;
    EXPECT_EQ(*out, value);
    EXPECT_EQ(out->type(), value.type());
  }
}

// Negative numbers, floats, texts and null come back unchanged with their type; the uint64_t
// maximum gives all its 20 digits.
TEST(FormatFiscalSignFilter, ZeroFilledToTenDigits) {
  const std::pair<json, json> cases[] = {
      {0, "0000000000"},
      {123, "0000000123"},
      {4294967295u, "4294967295"},
      {json(std::uint64_t{12345678901}), "12345678901"},
      {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {-1, -1},
      {1.5, 1.5},
      {"7", "7"},
      {nullptr, nullptr},
  };
  for (const auto& [value, expected] : cases) {
    auto out = format_fiscal_sign(value, json::object());
    ASSERT_TRUE(out) << value;
    EXPECT_EQ(*out, expected) << value;
    EXPECT_EQ(out->type(), expected.type()) << value;
  }
}

// Both the value and n must be non-negative integers; floats, texts and negative numbers give
// false instead of an error.
TEST(BitSetTest, TestsOneBitOfNonNegativeIntegers) {
  struct Case {
    json value;
    json args;
    bool expected;
  };
  const Case cases[] = {
      {6, json::array({1}), true},
      {6, json::array({2}), true},
      {6, json::array({0}), false},
      {6, json::array({3}), false},
      {1, json::array({64}), true},  // n is taken mod 64
      {json(std::uint64_t{1} << 63), json::array({63}), true},
      {json(std::uint64_t{1} << 63), json::array({json(std::numeric_limits<std::uint64_t>::max())}), true},
      {-1, json::array({0}), false},  // negative values never have a bit set
      {6, json::array(), false},  // no argument
      {6, json::array({-1}), false},
      {6, json::array({1.0}), false},
      {6, json::array({"1"}), false},
      {6.0, json::array({1}), false},
      {"6", json::array({1}), false},
      {6, json::array({1, 5}), true},  // further arguments are ignored
  };
  for (const Case& c : cases) {
    auto out = bit_set(&c.value, c.args);
    ASSERT_TRUE(out) << c.value << " " << c.args;
    EXPECT_EQ(*out, c.expected) << c.value << " " << c.args;
  }
  // A null pointer stands for an absent key.
  auto absent = bit_set(nullptr, json::array({1}));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

// The output is appended after "x"; a pair "~~" becomes four tildes, and the Cyrillic letter is
// copied unchanged.
TEST(EscapeTildes, DoublesEveryTildeOnly) {
  std::string out = "x";
  escape_tildes("a~b~~ ~Ж", out);
  EXPECT_EQ(out, "xa~~b~~~~ ~~Ж");
}

// A flag that is false is left out, not written as false, and with no flags the options are still
// an object.
TEST(MakeOptions, HoldsOnlyTheFlagsThatAreSet) {
  EXPECT_EQ(make_options(false, false), json::object());
  EXPECT_EQ(make_options(true, false), (json{{"bso", true}}));
  EXPECT_EQ(make_options(false, true), (json{{"nds20", true}}));
  EXPECT_EQ(make_options(true, true), (json{{"bso", true}, {"nds20", true}}));
  EXPECT_TRUE(make_options(false, false).is_object());
}

}  // namespace
}  // namespace printer::renderer
