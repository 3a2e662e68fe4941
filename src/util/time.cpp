/*
 * Converts between Unix seconds and calendar fields, in UTC and in the local zone, and formats
 * instants through strftime(). The UTC paths are plain arithmetic on days and seconds, with
 * floor_div so that negative instants fall on earlier days. The local paths first ask local_zone()
 * for a tz database zone named by TZ. When it gives nullptr, they use the C library's tzset(),
 * localtime_r() and mktime(), serialised by one process-wide mutex. Both formatters build a
 * std::tm by hand and pass it to format_tm().
 */
#include "util/time.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>

#include <date/date.h>
#include <date/tz.h>

namespace util::time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Truncating division, minus one when the remainder is non-zero and the signs differ:
// floor_div(-1, 86400) is 0 - 1 = -1, so second -1 lands on day -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12; day may be out of range).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Counting years from March puts the leap day last. Traced for 1970-01-01: y=1969, era=4,
  // yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

CivilTime civil_from_seconds(std::int64_t seconds) {
  // Flooring keeps `rest` in 0..86399: seconds=-1 gives days=-1 and rest=86399, which is
  // 1969-12-31 23:59:59.
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t rest = seconds - days * kSecondsPerDay;
  const date::year_month_day ymd{date::sys_days{date::days{days}}};
  return {static_cast<int>(ymd.year()),           static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),  static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),     static_cast<int>(rest % 60)};
}

// Seconds of the civil fields counted as if they were UTC, carrying out-of-range fields.
std::int64_t seconds_from_civil(const CivilTime& t) {
  // Months carry through floor_div: month 13 gives months=12, so year+1 and month 1; month 0 gives
  // months=-1, so year-1 and month 12.
  const std::int64_t months = static_cast<std::int64_t>(t.month) - 1;
  const std::int64_t year = t.year + floor_div(months, 12);
  const std::int64_t month = months - floor_div(months, 12) * 12 + 1;
  // Days are added to day 1 of the month, so day 0 is the previous month's last day; hours,
  // minutes and seconds are added unchecked and carry the same way.
  const std::int64_t days = days_from_civil(year, month, 1) + t.day - 1;
  return days * kSecondsPerDay + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
}

// The zone named by TZ (or the system's zone); nullptr when the tz database does not know it,
// in which case the C library interprets TZ. Remembered per thread until TZ changes.
const date::time_zone* local_zone() {
  struct Cache {
    bool filled = false;
    bool tz_set = false;
    std::string tz;
    const date::time_zone* zone = nullptr;
  };
  // Per thread, so it needs no lock; a nullptr result is cached too, and the C library path is
  // kept until TZ changes.
  thread_local Cache cache;

  const char* env = std::getenv("TZ");
  const bool tz_set = env != nullptr;
  // Compares whether TZ is set as well as its text, so an unset TZ and an empty TZ are cached
  // apart.
  if (cache.filled && cache.tz_set == tz_set && (!tz_set || cache.tz == env)) return cache.zone;

  cache = Cache{true, tz_set, tz_set ? env : "", nullptr};
  try {
    if (tz_set) {
      std::string_view name = env;
      // A leading ':' is dropped; a TZ of just ":" leaves the name empty, and `zone` stays
      // nullptr.
      if (name.starts_with(':')) name.remove_prefix(1);
      if (!name.empty()) cache.zone = date::locate_zone(name);
    } else {
      cache.zone = date::current_zone();
    }
  } catch (const std::exception&) {
    // locate_zone() and current_zone() throw for zones they cannot find; a rule such as "ABC-5"
    // ends up here and goes to the C library.
    cache.zone = nullptr;
  }
  return cache.zone;
}

// The C library keeps TZ state globally and reads TZ only in tzset().
std::mutex& libc_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool libc_local(std::int64_t unix_seconds, std::tm& out) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::lock_guard lock(libc_mutex());
  ::tzset();
  return ::localtime_r(&t, &out) != nullptr;
}

CivilTime civil_from_tm(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::tm tm_from_civil(const CivilTime& c, std::int64_t days_since_epoch) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // Sunday is 0 in tm_wday: day 0 gives 4 (Thursday), day -1 gives 3 (Wednesday).
  const std::int64_t thursday_based = days_since_epoch + 4;  // 1970-01-01 was a Thursday
  tm.tm_wday = static_cast<int>(thursday_based - floor_div(thursday_based, 7) * 7);
  // strftime() reads %a and %j from tm_wday and tm_yday, which nothing else fills;
  // days_since_epoch must be the floored day of the same civil time.
  tm.tm_yday = static_cast<int>(days_since_epoch - days_from_civil(c.year, 1, 1));
  tm.tm_isdst = 0;
  return tm;
}

std::string format_tm(const std::tm& tm, std::string_view pattern) {
  // A trailing space tells an empty result from a buffer that was too small.
  std::string format(pattern);
  // strftime() returns 0 both for an empty result and for a full buffer; with the space every
  // success is at least 1, and resize(n - 1) drops it again.
  format.push_back(' ');
  std::string out(format.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::size_t n = std::strftime(out.data(), out.size(), format.c_str(), &tm);
    if (n > 0) {
      out.resize(n - 1);
      return out;
    }
    // The buffer starts at four times the pattern plus 64 and grows fourfold; after eight failed
    // attempts the result is empty.
    out.resize(out.size() * 4);
  }
  return {};
}

}  // namespace

std::int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CivilTime to_utc(std::int64_t unix_seconds) { return civil_from_seconds(unix_seconds); }

CivilTime to_local(std::int64_t unix_seconds) {
  if (const auto* zone = local_zone()) {
    const date::sys_seconds instant{std::chrono::seconds{unix_seconds}};
    // The zone's offset at that instant is added and the sum read as if it were UTC.
    return civil_from_seconds(unix_seconds + zone->get_info(instant).offset.count());
  }
  std::tm tm{};
  if (libc_local(unix_seconds, tm)) return civil_from_tm(tm);
  return to_utc(unix_seconds);
}

bool is_valid(const CivilTime& t) {
  // Month and year are checked first, because they are used to build the date types below;
  // year_month_day_last gives 28 for February 1900 and 29 for 2000.
  if (t.year < -32'767 || t.year > 32'767 || t.month < 1 || t.month > 12 || t.day < 1) return false;
  const date::year_month_day_last last{date::year{t.year} / date::month{unsigned(t.month)} / date::last};
  return t.day <= static_cast<int>(unsigned(last.day())) && t.hour >= 0 && t.hour <= 23 &&
         t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::int64_t from_utc(const CivilTime& t) { return seconds_from_civil(t); }

std::optional<std::int64_t> from_local(const CivilTime& t) {
  if (!is_valid(t)) return std::nullopt;
  const std::int64_t local = seconds_from_civil(t);
  if (const auto* zone = local_zone()) {
    const date::local_seconds when{std::chrono::seconds{local}};
    const date::local_info info = zone->get_info(when);
    if (info.result == date::local_info::nonexistent) return std::nullopt;
    // `local` holds the wall-clock fields counted as UTC; subtracting the offset in force before
    // the change gives the earlier of the two instants of a repeated hour.
    return local - info.first.offset.count();  // unique, or the earlier of two
  }
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // -1 lets mktime() decide whether summer time applies.
  tm.tm_isdst = -1;
  std::time_t result;
  {
    std::lock_guard lock(libc_mutex());
    ::tzset();
    result = ::mktime(&tm);
  }
  // mktime() moves a skipped time past the gap; reading it back tells.
  std::tm back{};
  if (!libc_local(result, back) || civil_from_tm(back) != t) return std::nullopt;
  return static_cast<std::int64_t>(result);
}

std::string format_utc(std::int64_t unix_seconds, std::string_view strftime_pattern) {
  std::tm tm = tm_from_civil(to_utc(unix_seconds), floor_div(unix_seconds, kSecondsPerDay));
  tm.tm_gmtoff = 0;
  // %z and %Z read tm_gmtoff and tm_zone, not the TZ environment.
  tm.tm_zone = "UTC";
  return format_tm(tm, strftime_pattern);
}

std::string format_local(std::int64_t unix_seconds, std::string_view strftime_pattern) {
  if (const auto* zone = local_zone()) {
    const date::sys_info info = zone->get_info(date::sys_seconds{std::chrono::seconds{unix_seconds}});
    const std::int64_t local = unix_seconds + info.offset.count();
    std::tm tm = tm_from_civil(civil_from_seconds(local), floor_div(local, kSecondsPerDay));
    // tm_zone points into `info`, which lives until format_tm() returns.
    tm.tm_isdst = info.save != std::chrono::minutes{0};
    tm.tm_gmtoff = info.offset.count();
    tm.tm_zone = info.abbrev.c_str();
    return format_tm(tm, strftime_pattern);
  }
  std::tm tm{};
  if (libc_local(unix_seconds, tm)) return format_tm(tm, strftime_pattern);
  return format_utc(unix_seconds, strftime_pattern);
}

}  // namespace util::time
