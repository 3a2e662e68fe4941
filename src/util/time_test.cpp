/*
 * Checks util::time against fixed instants in Europe/Moscow, UTC, Asia/Vladivostok and two POSIX
 * TZ rules. The tests cover round trips, clock changes, field checks, carrying in from_utc(),
 * strftime() formatting and now_unix(). Each local test sets TZ through ScopedTz, which restores
 * the old value when the scope ends. Since TZ is read again at each call, one test can switch
 * zones between blocks.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using util::time::CivilTime;

// CivilTime has no printer, so failures compare and show this text instead.
std::string show(const CivilTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// Sets TZ for one test and puts the previous value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
  }
  ~ScopedTz() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }
  // Not copyable, so the saved value is restored exactly once.
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Expected instants from an independent tz implementation (Python zoneinfo).
TEST(Time, MoscowLocalTimeBothWays) {
  ScopedTz tz("Europe/Moscow");
  const struct {
    std::int64_t unix;
    CivilTime local;
  } cases[] = {
      {1704056400, {2024, 1, 1, 0, 0, 0}},       // MSK +3, no clock changes since 2014
      {1721035845, {2024, 7, 15, 12, 30, 45}},
      {0, {1970, 1, 1, 3, 0, 0}},
      {-1, {1970, 1, 1, 2, 59, 59}},
      {1269730799, {2010, 3, 28, 1, 59, 59}},    // last second before summer time
      {1269730800, {2010, 3, 28, 3, 0, 0}},
      {4102444799, {2100, 1, 1, 2, 59, 59}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(util::time::to_local(c.unix)), show(c.local)) << c.unix;
    EXPECT_EQ(util::time::from_local(c.local), c.unix) << show(c.local);
  }
}

TEST(Time, MoscowClockChanges) {
  ScopedTz tz("Europe/Moscow");
  // 2010-03-28 02:00..02:59 never happened; 2014-10-26 01:00..01:59 happened twice (+4, then +3).
  EXPECT_EQ(util::time::from_local({2010, 3, 28, 2, 30, 0}), std::nullopt);
  // 01:30 at +4 is the earlier of the two instants; 1414276200 is 3600 seconds later and is 01:30
  // again at +3.
  EXPECT_EQ(util::time::from_local({2014, 10, 26, 1, 30, 0}), 1414272600);
  EXPECT_EQ(show(util::time::to_local(1414272600)), "2014-10-26T01:30:00");
  EXPECT_EQ(show(util::time::to_local(1414276200)), "2014-10-26T01:30:00");
}

TEST(Time, FromLocalRefusesOutOfRangeFields) {
  ScopedTz tz("Europe/Moscow");
  // Each case fails a different check: day past the month's end, February 29 in a common year,
  // April 31, month 13 and 0, day 0, hour 24, minute 60, second 60, and a negative hour.
  const CivilTime cases[] = {
      {2024, 2, 30, 0, 0, 0}, {2023, 2, 29, 0, 0, 0}, {2024, 4, 31, 0, 0, 0}, {2024, 13, 1, 0, 0, 0},
      {2024, 0, 1, 0, 0, 0},  {2024, 1, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
      {2024, 1, 1, 0, 0, 60}, {2024, 1, 1, -1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(util::time::is_valid(c)) << show(c);
    EXPECT_EQ(util::time::from_local(c), std::nullopt) << show(c);
  }
  EXPECT_TRUE(util::time::is_valid({2024, 2, 29, 23, 59, 59}));
  EXPECT_TRUE(util::time::is_valid({2000, 2, 29, 0, 0, 0}));
  // 1900 is divisible by 100 but not by 400, so it has no February 29.
  EXPECT_FALSE(util::time::is_valid({1900, 2, 29, 0, 0, 0}));
}

TEST(Time, UtcBothWays) {
  const struct {
    std::int64_t unix;
    CivilTime utc;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {1704056400, {2023, 12, 31, 21, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {4102444799, {2099, 12, 31, 23, 59, 59}},
      {-62135596800, {1, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(util::time::to_utc(c.unix)), show(c.utc)) << c.unix;
    EXPECT_EQ(util::time::from_utc(c.utc), c.unix) << show(c.utc);
  }
}

TEST(Time, FromUtcCarriesOutOfRangeFields) {
  EXPECT_EQ(util::time::from_utc({2023, 13, 1, 0, 0, 0}), util::time::from_utc({2024, 1, 1, 0, 0, 0}));
  EXPECT_EQ(util::time::from_utc({2024, 3, 0, 0, 0, 0}), util::time::from_utc({2024, 2, 29, 0, 0, 0}));
  EXPECT_EQ(util::time::from_utc({2024, 1, 1, 24, 0, 0}), util::time::from_utc({2024, 1, 2, 0, 0, 0}));
  // Both fields carry: month 0 is December 2023, and second -1 of December 1 is November 30
  // 23:59:59.
  EXPECT_EQ(util::time::from_utc({2024, 0, 1, 0, 0, -1}), util::time::from_utc({2023, 11, 30, 23, 59, 59}));
}

TEST(Time, Format) {
  ScopedTz tz("Europe/Moscow");
  const char* pattern = "%Y-%m-%d %H:%M:%S %z %Z %a %j";
  EXPECT_EQ(util::time::format_local(1704056400, pattern), "2024-01-01 00:00:00 +0300 MSK Mon 001");
  // In UTC the same instant is still December 31 of a common year, hence Sun and day 365.
  EXPECT_EQ(util::time::format_utc(1704056400, pattern), "2023-12-31 21:00:00 +0000 UTC Sun 365");
  EXPECT_EQ(util::time::format_local(1414272600, "%H:%M %z"), "01:30 +0400");
  EXPECT_EQ(util::time::format_utc(-86400, "%d.%m.%Y %a"), "31.12.1969 Wed");
  EXPECT_EQ(util::time::format_local(0, "%Y-%m-%dT%H:%M:%S"), "1970-01-01T03:00:00");
  // An empty pattern yields an empty string; the trailing-space step tells this result from a
  // failure.
  EXPECT_EQ(util::time::format_local(0, ""), "");
  EXPECT_EQ(util::time::format_utc(0, "no conversions"), "no conversions");
  const std::string wide(500, 'x');
  EXPECT_EQ(util::time::format_utc(0, wide + "%Y"), wide + "1970");
}

TEST(Time, FollowsTzChanges) {
  {
    ScopedTz tz("Asia/Vladivostok");
    EXPECT_EQ(util::time::from_local({2024, 2, 29, 0, 0, 0}), 1709128800);
    EXPECT_EQ(util::time::format_local(1709128800, "%H %z"), "00 +1000");
  }
  {
    ScopedTz tz("UTC");
    EXPECT_EQ(show(util::time::to_local(1704056400)), "2023-12-31T21:00:00");
  }
  {
    // Not a tz database name: the C library reads it as a POSIX rule.
    ScopedTz tz("ABC-5");
    // In a POSIX rule the sign is reversed: "-5" means five hours east of UTC, so epoch 0 is 05:00
    // local.
    EXPECT_EQ(show(util::time::to_local(0)), "1970-01-01T05:00:00");
    EXPECT_EQ(util::time::from_local({1970, 1, 1, 5, 0, 0}), 0);
    EXPECT_EQ(util::time::format_local(0, "%H:%M %z %Z"), "05:00 +0500 ABC");
  }
  {
    // A POSIX rule with summer time: the skipped hour does not exist.
    ScopedTz tz("XST-2XDT,M3.5.0/2,M10.5.0/3");
    // The rule is +2 in standard time, and summer time starts at 02:00 on the last Sunday of
    // March, which in 2024 is the 31st; 02:30 is skipped.
    EXPECT_EQ(util::time::from_local({2024, 3, 31, 2, 30, 0}), std::nullopt);
    // 01:30 is still standard time at +2, which is 23:30 UTC on the day before.
    EXPECT_EQ(util::time::from_local({2024, 3, 31, 1, 30, 0}), util::time::from_utc({2024, 3, 30, 23, 30, 0}));
  }
}

TEST(Time, NowIsTheSystemClock) {
  // time() reads a coarse clock that may lag the precise one by a tick: allow one second.
  const std::int64_t before = std::time(nullptr);
  const std::int64_t now = util::time::now_unix();
  // now_unix() is checked against time() read before and after it, each with one second of slack.
  EXPECT_GE(now + 1, before);
  EXPECT_LE(now, std::time(nullptr) + 1);
}

}  // namespace
