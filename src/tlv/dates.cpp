/*
 * Converts between calendar dates and Unix time: drive date bytes and "Y-m-d[Th:m:s]" texts are
 * checked field by field, then turned into instants through util::time. A Scanner walks a text
 * once, left to right, and parse_iso_date and parse_datetime chain its calls, stopping at the
 * first mismatch. Local times go through unique_local_instant, which drops wall times skipped or
 * repeated by clock changes. UTC input and output call util::time directly.
 */
#include "tlv/dates.hpp"

#include <cstdio>

#include "util/time.hpp"

namespace tlv {

namespace {

// Gregorian rule: 2024 and 2000 are leap years, while 1900 and 2023 are not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1..12. valid_date ensures this by testing the month range first,
    // since && stops at the first false.
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool valid_date(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool valid_time(int hour, int minute, int second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// A cursor over a date text: fields of digits between literal separators.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Between `min_digits` and `max_digits` decimal digits.
    bool number(int min_digits, int max_digits, int& out) {
        int n = 0;
        int value = 0;
        // Stops at max_digits even when more digits follow. A year field of "20231" takes 2023 and
        // leaves "1" for the next call, so literal('-') then fails.
        while (n < max_digits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++n;
        }
        out = value;
        return n >= min_digits;
    }
    bool literal(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Years take four digits; the other fields one or two.
std::optional<util::time::CivilTime> parse_iso_date(Scanner& s) {
    util::time::CivilTime t{};
    // The year must be exactly four digits, so "23-01-01" fails, while month and day accept "1" or
    // "01".
    if (!s.number(4, 4, t.year) || !s.literal('-') || !s.number(1, 2, t.month) || !s.literal('-') ||
        !s.number(1, 2, t.day) || !valid_date(t.year, t.month, t.day))
        return std::nullopt;
    return t;
}

std::string two_digits(int v) {
    char buf[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
    return buf;
}

// 2023 gives "20" + "23". Years here come from four-digit fields, so they stay below 10000.
std::string four_digits(int v) { return two_digits(v / 100) + two_digits(v % 100); }

// The instant of a local time that occurs exactly once: a time skipped by a clock change or
// repeated when clocks go back gives nothing. from_local() already refuses skipped times and picks
// the earlier of repeated ones; the later one lies one clock shift on.
std::optional<std::int64_t> unique_local_instant(const util::time::CivilTime& t) {
    const auto instant = util::time::from_local(t);
    if (!instant) return std::nullopt;
    // If the earlier instant plus a candidate clock shift reads back as the same wall time, that
    // time repeats. For 01:30 on a day clocks go back one hour, instant + 3600 reads 01:30 again.
    for (std::int64_t shift : {1800, 3600, 7200}) {
        if (util::time::to_local(*instant + shift) == t) return std::nullopt;
    }
    return instant;
}

Error invalid_date(std::string message) { return Error{ErrorKind::invalid_date, std::move(message)}; }

}  // namespace

std::expected<std::uint32_t, Error> fs_date_time_to_unix(const std::array<std::uint8_t, 6>& b) {
    // All six zero is the "no date" marker and skips validation. A single nonzero byte, such as
    // seconds 1 alone, leaves month 0 and fails.
    if (b == std::array<std::uint8_t, 6>{}) return 0;
    // Byte 0 counts years from 2000, so 23 means 2023 and the range is 2000..2255.
    const util::time::CivilTime t{2000 + b[0], b[1], b[2], b[3], b[4], b[5]};
    if (!valid_date(t.year, t.month, t.day) || !valid_time(t.hour, t.minute, t.second)) {
        char text[64];
        std::snprintf(text, sizeof text, "Invalid date time: %02x %02x %02x %02x %02x %02x", b[0], b[1],
                      b[2], b[3], b[4], b[5]);
        return std::unexpected(invalid_date(text));
    }
    const auto unix_time = unique_local_instant(t);
    if (!unix_time) {
        char text[96];
        std::snprintf(text, sizeof text, "Local time %04d-%02d-%02dT%02d:%02d:%02d does not exist or is ambiguous",
                      t.year, t.month, t.day, t.hour, t.minute, t.second);
        return std::unexpected(invalid_date(text));
    }
    return static_cast<std::uint32_t>(*unix_time);
}

std::optional<std::string> date_iso_to_dmy(std::string_view text) {
    Scanner s(text);
    const auto t = parse_iso_date(s);
    if (!t || !s.at_end()) return std::nullopt;
    return two_digits(t->day) + '.' + two_digits(t->month) + '.' + four_digits(t->year);
}

std::optional<std::string> date_dmy_to_iso(std::string_view text) {
    Scanner s(text);
    int day = 0, month = 0, year = 0;
    // Day and month take one or two digits and the year exactly four, so "5.1.2023" gives
    // "2023-01-05".
    if (!s.number(1, 2, day) || !s.literal('.') || !s.number(1, 2, month) || !s.literal('.') ||
        !s.number(4, 4, year) || !s.at_end() || !valid_date(year, month, day))
        return std::nullopt;
    return four_digits(year) + '-' + two_digits(month) + '-' + two_digits(day);
}

std::optional<util::time::CivilTime> parse_datetime(std::string_view text) {
    Scanner s(text);
    auto t = parse_iso_date(s);
    // The time fields fill the CivilTime from parse_iso_date. The 'T' literal and at_end reject a
    // space separator, a "Z" suffix or fractional seconds.
    if (!t || !s.literal('T') || !s.number(1, 2, t->hour) || !s.literal(':') || !s.number(1, 2, t->minute) ||
        !s.literal(':') || !s.number(1, 2, t->second) || !s.at_end() ||
        !valid_time(t->hour, t->minute, t->second))
        return std::nullopt;
    return t;
}

std::uint32_t datetime_to_unix(std::string_view text) {
    const auto t = parse_datetime(text);
    if (!t) return 0;
    const auto unix_time = unique_local_instant(*t);
    // Rejects instants before 1970 or after 2106-02-07T06:28:15 UTC, the range of an unsigned
    // 32-bit second count.
    if (!unix_time || *unix_time < 0 || *unix_time > 0xFFFFFFFFll) return 0;
    return static_cast<std::uint32_t>(*unix_time);
}

std::uint32_t utc_datetime_to_unix(std::string_view text) {
    const auto t = parse_datetime(text);
    if (!t) return 0;
    const std::int64_t unix_time = util::time::from_utc(*t);
    if (unix_time < 0 || unix_time > 0xFFFFFFFFll) return 0;
    return static_cast<std::uint32_t>(unix_time);
}

std::string unix_to_datetime(std::uint32_t unix_time) {
    return util::time::format_utc(static_cast<std::int64_t>(unix_time), "%Y-%m-%dT%H:%M:%S");
}

}  // namespace tlv
