#pragma once
// Arithmetic on sums of money and recomputed amounts. Nothing here wraps around or fails:
// totals report an overflow as "no total", and floating-point results are brought into the
// integer range before anyone compares them.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

namespace validation::internal {

// The sum of the present values (absent counts 0), or nothing when it does not fit 64 bits.
inline std::optional<std::uint64_t> add_sums(std::initializer_list<std::optional<std::uint64_t>> values) {
  std::uint64_t total = 0;
  for (const auto& value : values) {
    if (!value) continue;
    if (*value > std::numeric_limits<std::uint64_t>::max() - total) return std::nullopt;
    total += *value;
  }
  return total;
}

// Adds `value` to `total` unless that overflows; an overflowed total stays empty.
inline void accumulate(std::optional<std::uint64_t>& total, std::uint64_t value) {
  if (!total) return;
  if (value > std::numeric_limits<std::uint64_t>::max() - *total) {
    total.reset();
  } else {
    *total += value;
  }
}

// Rounded half away from zero and clamped to the signed 64-bit range; not-a-number gives 0.
inline std::int64_t round_to_i64(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// Rounded half away from zero and clamped to the unsigned 64-bit range (negative gives 0);
// not-a-number gives 0.
inline std::uint64_t round_to_u64(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= 0) return 0;
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

// |expected - actual| >= 2, computed without overflow or taking the absolute value of a signed
// minimum.
inline bool differs_by_2_or_more(std::int64_t expected, std::uint64_t actual) {
  if (expected < 0) {
    // The distance is actual + |expected|, |expected| taken without negating the minimum.
    const std::uint64_t magnitude = static_cast<std::uint64_t>(-(expected + 1)) + 1;
    return magnitude >= 2 || actual >= 1;
  }
  const auto e = static_cast<std::uint64_t>(expected);
  return (e > actual ? e - actual : actual - e) >= 2;
}

inline bool differs_by_2_or_more(std::uint64_t expected, std::uint64_t actual) {
  return (expected > actual ? expected - actual : actual - expected) >= 2;
}

}  // namespace validation::internal
