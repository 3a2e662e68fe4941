// The setting conversions: the result of reading a stored setting as a flag or an unsigned
// number, every fault (no value, another text, a failed read) folded into absent.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "backend/settings.hpp"

namespace backend::settings_conversion_test {

using Read = Result<std::optional<std::string>>;

// A successful read that found text; kNoValue is a successful read that found nothing, and
// kFailedRead a failed read, whose particular error does not matter to the conversions.
Read stored(std::string text) { return std::optional<std::string>(std::move(text)); }
const Read kNoValue = std::optional<std::string>();
const Read kFailedRead = std::unexpected(Error(SessionError::NotConnected));

// The comparison is byte-exact: other letter case, a leading or trailing blank, "1", "yes" and the
// empty text all give absent, as do no value and a failed read.
TEST(SettingAsBool, OnlyTheExactWordsTrueAndFalse) {
  const std::vector<std::pair<Read, std::optional<bool>>> cases = {
      {stored("true"), true},         {stored("false"), false},       {stored("True"), std::nullopt},
      {stored("TRUE"), std::nullopt}, {stored("1"), std::nullopt},    {stored("yes"), std::nullopt},
      {stored(" true"), std::nullopt}, {stored("true "), std::nullopt}, {stored(""), std::nullopt},
      {kNoValue, std::nullopt},       {kFailedRead, std::nullopt},
  };
  for (const auto& [read, expected] : cases) {
    EXPECT_EQ(settings::setting_as_bool(read), expected) << (read && *read ? **read : "<none>");
  }
}

// Leading zeros are taken ("0042" gives 42); 18446744073709551615 is the largest uint64 and one
// more gives absent; a minus sign, a fraction, an inner blank, a lone "+" and the empty text give
// absent too.
TEST(SettingAsU64, TheUnsignedDecimalRule) {
  const std::vector<std::pair<Read, std::optional<std::uint64_t>>> cases = {
      {stored("42"), 42},
      {stored("+42"), 42},
      {stored("0042"), 42},
      {stored("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
      {stored("18446744073709551616"), std::nullopt},
      {stored("-1"), std::nullopt},
      {stored("-100"), std::nullopt},
      {stored("10.5"), std::nullopt},
      {stored("4 2"), std::nullopt},
      {stored("+"), std::nullopt},
      {stored(""), std::nullopt},
      {kNoValue, std::nullopt},
      {kFailedRead, std::nullopt},
  };
  for (const auto& [read, expected] : cases) {
    EXPECT_EQ(settings::setting_as_u64(read), expected) << (read && *read ? **read : "<none>");
  }
}

}  // namespace backend::settings_conversion_test
