#pragma once
// Date conversions between the fiscal drive's date bytes, Unix time and the texts of the document
// records. Drive dates and record date-times are local time (the machine's time zone); Unix times
// read back from TLV are shown in UTC.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tlv/error.hpp"
#include "util/time.hpp"

namespace tlv {

// Six bytes year-2000, month, day, hour, minute, second as local time -> Unix time (low 32 bits).
// All six zero means "no date" and gives 0. Fails with ErrorKind::invalid_date when the bytes are
// no calendar date and time, or the local time does not exist or is ambiguous.
std::expected<std::uint32_t, Error> fs_date_time_to_unix(const std::array<std::uint8_t, 6>& bytes);

// "%Y-%m-%d" -> "%d.%m.%Y"; nothing when the text is no such date.
std::optional<std::string> date_iso_to_dmy(std::string_view text);
// "%d.%m.%Y" -> "%Y-%m-%d"; nothing when the text is no such date.
std::optional<std::string> date_dmy_to_iso(std::string_view text);

// The fields of a date-time "%Y-%m-%dT%H:%M:%S" (a four-digit year, the other fields one or two
// digits) when they name a real calendar date and time; nothing otherwise.
std::optional<util::time::CivilTime> parse_datetime(std::string_view text);

// A local date-time "%Y-%m-%dT%H:%M:%S" -> Unix time; 0 when the text does not parse, the local
// time does not exist or is ambiguous, or the instant lies outside 32-bit Unix time.
std::uint32_t datetime_to_unix(std::string_view text);

// The same date-time read as UTC: the inverse of unix_to_datetime. 0 when the text does not parse
// or the instant lies outside 32-bit Unix time.
std::uint32_t utc_datetime_to_unix(std::string_view text);

// Unix time -> "%Y-%m-%dT%H:%M:%S" in UTC, without a zone suffix.
std::string unix_to_datetime(std::uint32_t unix_time);

}  // namespace tlv
