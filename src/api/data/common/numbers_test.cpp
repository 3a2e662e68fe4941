/*
 * Checks the integer, decimal and money readers against tables of text and expected value, where
 * an empty optional means the text must not parse. The last test compares parse_money, which reads
 * plain amounts digit by digit, with the route through parse_decimal and money_from_roubles on
 * fixed and generated inputs. The two paths must agree exactly.
 */
#include "api/data/common/numbers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tessel_service::api::data::common {
namespace {

// Leading zeros are accepted. Any sign other than a single "+", any whitespace, fraction or hex
// prefix is refused, as is one past 4294967295 and any value far beyond it. "-0" fails because a
// minus is never allowed.
TEST(Numbers, Integers) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"7", 7},          {"+7", 7},          {"0", 0},          {"007", 7},           {"4294967295", 4294967295u},
      {"-7", {}},        {"7.0", {}},        {"4294967296", {}}, {"", {}},            {"+", {}},
      {"++7", {}},       {" 7", {}},         {"7 ", {}},         {"77 77", {}},       {"80a", {}},
      {"70000000000", {}}, {"-0", {}},       {"0x10", {}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_u32(text), value) << text;
}

// "1." and ".5" parse because one digit on either side of the point suffices, while "." and "e5"
// have none. Exponents out of range give infinity or zero rather than failing.
TEST(Numbers, Decimals) {
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"1", 1.0},       {"+1.5", 1.5},   {"-1.5", -1.5},  {"1.", 1.0},     {".5", 0.5},     {"1e2", 100.0},
      {"1E-2", 0.01},   {"1.25e+1", 12.5}, {"0.1", 0.1},  {"1e999", std::numeric_limits<double>::infinity()},
      {"1e-999", 0.0},  {"inf", {}},      {"nan", {}},    {"infinity", {}}, {"1,5", {}},     {"", {}},
      {".", {}},        {"e5", {}},       {"1e", {}},     {"1e+", {}},      {" 1", {}},      {"0x1p3", {}},
      {"+-1", {}},      {"1.5.", {}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << text;
}

// Negative amounts give 0, and amounts of 2^64 kopecks or more saturate, whether written with an
// exponent or as plain digits too long for the digit path.
TEST(Numbers, Money) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"0.125", 13},   // 12.5 kopecks round away from zero
      {"1.005", 100},  // 100.49999999999999 as a double
      {"-3", 0},       {"1e2", 10000},  {"19.99", 1999}, {"0", 0},  {"abc", {}}, {"1,5", {}},
      {"1e30", std::numeric_limits<std::uint64_t>::max()},
      {"184467440737095516.15", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_money(text), value) << text;
  // -0.004 roubles is -0.4 kopecks, which rounds to minus zero and so counts as not positive,
  // giving 0 like NaN.
  EXPECT_EQ(money_from_roubles(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(money_from_roubles(-0.004), 0u);
}

// Plain amounts (digits, at most two after the point) are read without the double; every one
// gives what the double gives, up to the longest and at the halves and odd fractions.
TEST(Numbers, PlainMoneyAsTheDoubleGivesIt) {
  // The reference route: every amount, plain or not, goes through the double.
  const auto through_double = [](std::string_view text) -> std::optional<std::uint64_t> {
    const auto roubles = parse_decimal(text);
    if (!roubles) return std::nullopt;
    return money_from_roubles(*roubles);
  };
  // Fixed cases cover the 13-digit limit of the digit path and one digit past it, trailing points,
  // leading zeros, signs, exponents, three fraction digits and malformed text. All of them must
  // agree.
  std::vector<std::string> texts = {"0", "0.0", "0.00", "5.", "00012.30", "9999999999999.99", "99999999999999.99",
                                    "1234567890123.45", "8999999999999.995", "0.01", "0.1", "1.005", "5.5", "1.",
                                    ".5", "+1.25", "-1.25", "1e2", "12.345", "1.2.3", "", "."};
  std::uint64_t seed = 88172645463325252u;  // xorshift: the same amounts on every run
  for (int i = 0; i < 20000; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    // The amount is reduced below 10^13 and then shifted right by 0 to 39 bits, so amounts spread
    // from 13 digits down to small values. Cents come from the upper bits, in the range 0 to 99.
    const std::uint64_t whole = seed % 10000000000000u >> (seed % 40);
    const std::uint64_t cents = (seed >> 45) % 100;
    // Each amount is tried with two decimals (zero-padded, so 7 cents is ".07"), with one decimal,
    // and with none.
    texts.push_back(std::to_string(whole) + "." + (cents < 10 ? "0" : "") + std::to_string(cents));
    texts.push_back(std::to_string(whole) + "." + std::to_string(cents % 10));
    texts.push_back(std::to_string(whole));
  }
  for (const auto& text : texts) EXPECT_EQ(parse_money(text), through_double(text)) << text;
}

}  // namespace
}  // namespace tessel_service::api::data::common
