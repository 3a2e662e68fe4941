#include "api/data/common/numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tessel_service::api::data::common {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits at text[pos].
std::size_t digits_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - pos;
}

// Whether `text` follows the decimal grammar (see the header).
bool is_decimal(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t whole = digits_at(text, pos);
  pos += whole;
  std::size_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fraction = digits_at(text, pos);
    pos += fraction;
  }
  if (whole == 0 && fraction == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t exponent = digits_at(text, pos);
    if (exponent == 0) return false;
    pos += exponent;
  }
  return pos == text.size();
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || digits_at(text, 0) != text.size()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal(std::string_view text) {
  if (!is_decimal(text)) return std::nullopt;
  // from_chars refuses a leading "+"; the grammar allows it.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range: from_chars leaves the value untouched; the decimal is then an infinity (too
  // large) or a zero (too small), which is what the standard conversion gives.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = text.front() == '-';
    const auto e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && text.substr(e + 1).starts_with('-');
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint64_t money_from_roubles(double roubles) {
  const double kopecks = std::round(roubles * 100.0);
  if (std::isnan(kopecks) || kopecks <= 0) return 0;
  // 2^64 is exact as a double; everything from it on saturates.
  if (kopecks >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(kopecks);
}

namespace {

// Kopecks of plain roubles (digits with at most two after the point, no sign, no exponent), the
// bulk of every check, without the double: for up to 13 whole digits the double is within far
// less than half a kopeck of the exact amount, so rounding it gives exactly these kopecks. Absent
// for any other form, which takes the double.
std::optional<std::uint64_t> plain_kopecks(std::string_view text) {
  const std::size_t whole = digits_at(text, 0);
  if (whole == 0 || whole > 13) return std::nullopt;
  std::uint64_t kopecks = 0;
  for (std::size_t i = 0; i < whole; ++i) kopecks = kopecks * 10 + static_cast<std::uint64_t>(text[i] - '0');
  std::size_t fraction = 0;
  if (whole < text.size()) {
    if (text[whole] != '.') return std::nullopt;
    fraction = digits_at(text, whole + 1);
    if (fraction == 0 || fraction > 2 || whole + 1 + fraction != text.size()) return std::nullopt;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    kopecks = kopecks * 10 + (i < fraction ? static_cast<std::uint64_t>(text[whole + 1 + i] - '0') : 0);
  }
  return kopecks;
}

}  // namespace

std::optional<std::uint64_t> parse_money(std::string_view text) {
  if (const auto kopecks = plain_kopecks(text)) return kopecks;
  const auto roubles = parse_decimal(text);
  if (!roubles) return std::nullopt;
  return money_from_roubles(*roubles);
}

}  // namespace tessel_service::api::data::common
