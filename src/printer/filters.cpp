/*
 * Implements the sum and format_fiscal_sign filters, the bit_set test and the tilde escape of the
 * print templates. Each reads only JSON integers, either through non_negative or by splitting the
 * value into sign and magnitude. Any other value is handed back unchanged, or gives false for the
 * test, so none of them ends a rendering with an error.
 */
#include "printer/filters.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace printer::renderer {
namespace {

using nlohmann::json;

// The value of a JSON integer that is not negative.
std::optional<std::uint64_t> non_negative(const json& value) {
  // The unsigned case is checked first, so values above the int64_t maximum are read whole instead
  // of through a signed get.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

std::expected<json, std::string> sum(const json& value, const json&) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  if (value.is_number_unsigned()) {
    magnitude = value.get<std::uint64_t>();
    // Values above the int64_t maximum are returned as they came, e.g. 9223372036854775808 stays a
    // number.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return value;
  } else if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    negative = v < 0;
    // Unsigned negation keeps the smallest value exact.
    magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  } else {
    return value;
  }
  std::string digits = std::to_string(magnitude);
  // Zero-filling to three digits leaves at least one digit before the point: 5 -> "005" -> "0.05";
  // 123456 -> "1234.56".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  digits.insert(digits.size() - 2, 1, '.');
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

std::expected<json, std::string> format_fiscal_sign(const json& value, const json&) {
  const auto number = non_negative(value);
  if (!number) return value;
  std::string digits = std::to_string(*number);
  // e.g. 123 -> "0000000123"; numbers of 10 or more digits are kept whole.
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return digits;
}

std::expected<bool, std::string> bit_set(const json* value, const json& args) {
  // A null value is an absent key; without a first argument there is no bit to test.
  if (value == nullptr || !args.is_array() || args.empty()) return false;
  const auto bits = non_negative(*value);
  const auto n = non_negative(args.front());
  if (!bits || !n) return false;
  // Taking n mod 64 keeps the shift inside the 64-bit value: n = 64 tests bit 0, so value 1 gives
  // true.
  return ((*bits >> (*n % 64)) & 1u) != 0;
}

// Appends to `out` without clearing it; e.g. "a~b" adds "a~~b".
void escape_tildes(std::string_view text, std::string& out) {
  for (char c : text) {
    out += c;
    if (c == '~') out += '~';
  }
}

}  // namespace printer::renderer
