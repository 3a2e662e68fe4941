#pragma once
// Calendar time in UTC and in the local time zone.
//
// "Local" follows the TZ environment variable when it is set (a tz database name such as
// "Europe/Moscow", or a POSIX rule such as "MSK-3"), otherwise the system's zone. A change of TZ
// takes effect at the next call. Instants are seconds since 1970-01-01T00:00:00Z (leap seconds
// not counted), negative before it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util::time {

struct CivilTime {
  int year, month, day, hour, minute, second;  // month 1..12, day 1..31, hour 0..23, second 0..59

  bool operator==(const CivilTime&) const = default;
};

std::int64_t now_unix();

CivilTime to_local(std::int64_t unix_seconds);
CivilTime to_utc(std::int64_t unix_seconds);

// True when every field is in range and the day exists in its month.
bool is_valid(const CivilTime& t);

// The instant of a UTC calendar time. Out-of-range fields carry into the next larger one, as
// timegm() does (month 13 is January of the next year, day 0 the last day of the previous month).
std::int64_t from_utc(const CivilTime& t);

// The instant of a local calendar time; nullopt when a field is out of range or the local time
// does not exist (skipped by a clock change). A time that occurs twice when clocks go back gives
// the earlier instant.
std::optional<std::int64_t> from_local(const CivilTime& t);

// The instant formatted with strftime() conversions (%Y %m %d %H %M %S %z %Z %a %j ...) in the C
// locale's names; %z/%Z give the local offset and zone abbreviation, or "+0000"/"UTC".
std::string format_local(std::int64_t unix_seconds, std::string_view strftime_pattern);
std::string format_utc(std::int64_t unix_seconds, std::string_view strftime_pattern);

}  // namespace util::time
