/*
 * Tests the money helpers at their edges. Overflowing totals from add_sums and accumulate come
 * back empty and stay empty. Rounding goes half away from zero and saturates at the 64-bit limits,
 * and not-a-number gives 0. The distance check stays correct at the extreme signed and unsigned
 * values.
 */
#include "validation/internal/money.hpp"

#include <gtest/gtest.h>

namespace validation::internal {
namespace {

constexpr auto kMaxU = std::numeric_limits<std::uint64_t>::max();
constexpr auto kMaxI = std::numeric_limits<std::int64_t>::max();
constexpr auto kMinI = std::numeric_limits<std::int64_t>::min();

TEST(AddSums, OverflowGivesNoTotal) {
  EXPECT_EQ(add_sums({1, std::nullopt, 2}), 3u);
  EXPECT_EQ(add_sums({}), 0u);
  EXPECT_EQ(add_sums({kMaxU, 0}), kMaxU);
  EXPECT_EQ(add_sums({kMaxU, 1}), std::nullopt);
  // kMaxU - 5 + 3 still fits, but the second 3 would pass the maximum by 1.
  EXPECT_EQ(add_sums({kMaxU - 5, 3, 3}), std::nullopt);

  std::optional<std::uint64_t> total = 0;
  accumulate(total, kMaxU);
  EXPECT_EQ(total, kMaxU);
  accumulate(total, 1);
  EXPECT_EQ(total, std::nullopt);
  accumulate(total, 0);  // stays overflowed
  EXPECT_EQ(total, std::nullopt);
}

TEST(Rounding, HalfAwayFromZeroAndSaturated) {
  EXPECT_EQ(round_to_i64(2.5), 3);
  EXPECT_EQ(round_to_i64(-2.5), -3);
  EXPECT_EQ(round_to_i64(33.3), 33);
  EXPECT_EQ(round_to_i64(1e300), kMaxI);
  EXPECT_EQ(round_to_i64(-1e300), kMinI);
  // 2^63 is one above the signed maximum, so it clamps instead of converting.
  EXPECT_EQ(round_to_i64(9223372036854775808.0), kMaxI);
  EXPECT_EQ(round_to_i64(std::numeric_limits<double>::infinity()), kMaxI);
  EXPECT_EQ(round_to_i64(std::numeric_limits<double>::quiet_NaN()), 0);

  EXPECT_EQ(round_to_u64(1999.5), 2000u);
  EXPECT_EQ(round_to_u64(-7.0), 0u);
  EXPECT_EQ(round_to_u64(1e300), kMaxU);
  EXPECT_EQ(round_to_u64(std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(Distance, NeverNegatesTheSmallestInteger) {
  EXPECT_FALSE(differs_by_2_or_more(std::int64_t{100}, 101u));
  EXPECT_TRUE(differs_by_2_or_more(std::int64_t{100}, 102u));
  EXPECT_TRUE(differs_by_2_or_more(std::int64_t{102}, 100u));
  // -1 against 0 is a distance of 1, within tolerance; -1 against 1 is a distance of 2.
  EXPECT_FALSE(differs_by_2_or_more(std::int64_t{-1}, 0u));
  EXPECT_TRUE(differs_by_2_or_more(std::int64_t{-1}, 1u));
  EXPECT_TRUE(differs_by_2_or_more(std::int64_t{-2}, 0u));
  EXPECT_TRUE(differs_by_2_or_more(kMinI, 0u));
  // The true distance here needs more than 64 bits; the negative branch answers without summing
  // it.
  EXPECT_TRUE(differs_by_2_or_more(kMinI, kMaxU));
  EXPECT_TRUE(differs_by_2_or_more(kMaxI, kMaxU));
  EXPECT_FALSE(differs_by_2_or_more(kMaxU, kMaxU - 1));
  EXPECT_TRUE(differs_by_2_or_more(std::uint64_t{0}, kMaxU));
}

}  // namespace
}  // namespace validation::internal
