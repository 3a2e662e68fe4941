/*
 * Checks each date conversion against known instants, including the inputs each must refuse. Drive
 * bytes and texts are read as local time, Unix time is shown in UTC, and ISO and day.month.year
 * texts are converted both ways.
 */
#include "tlv/dates.hpp"

#include <gtest/gtest.h>

namespace {

// Tests run in Europe/Moscow: UTC+3, no daylight saving time.
constexpr std::uint32_t kNewYear2023Utc = 1672531200;
// Local midnight is three hours before UTC midnight, so 1672531200 - 10800 = 1672520400.
constexpr std::uint32_t kNewYear2023Moscow = kNewYear2023Utc - 3 * 3600;

TEST(FsDateTime, SixBytesAreALocalDateTime) {
    EXPECT_EQ(tlv::fs_date_time_to_unix({0, 0, 0, 0, 0, 0}).value(), 0u);
    EXPECT_EQ(tlv::fs_date_time_to_unix({23, 1, 1, 0, 0, 0}).value(), kNewYear2023Moscow);
    // 02:59:59 local is 23:59:59 UTC on the previous day, one second before kNewYear2023Utc.
    EXPECT_EQ(tlv::fs_date_time_to_unix({23, 1, 1, 2, 59, 59}).value(), kNewYear2023Utc - 1);
}

TEST(FsDateTime, RefusesWhatIsNoDateOrTime) {
    // Each entry breaks one field. The last entry is not all zero, so it escapes the "no date"
    // case and fails on month 0.
    const std::array<std::uint8_t, 6> bad[] = {
        {23, 0, 1, 0, 0, 0},  {23, 13, 1, 0, 0, 0}, {23, 1, 0, 0, 0, 0},  {23, 2, 29, 0, 0, 0},
        {23, 4, 31, 0, 0, 0}, {23, 1, 1, 24, 0, 0}, {23, 1, 1, 0, 60, 0}, {23, 1, 1, 0, 0, 60},
        {0, 0, 0, 0, 0, 1},
    };
    for (const auto& b : bad) {
        auto r = tlv::fs_date_time_to_unix(b);
        ASSERT_FALSE(r) << int(b[1]) << "-" << int(b[2]);
        EXPECT_EQ(r.error().kind, tlv::ErrorKind::invalid_date);
    }
    // 2024 is a leap year, so the 29 February refused for 2023 passes here.
    EXPECT_TRUE(tlv::fs_date_time_to_unix({24, 2, 29, 0, 0, 0}));
}

TEST(FsDateTime, RefusesLocalTimesSkippedOrRepeatedByClockChanges) {
    // Moscow skipped 02:00-03:00 on 2010-03-28 and went through 01:00-02:00 twice on 2014-10-26.
    for (const std::array<std::uint8_t, 6>& b : {std::array<std::uint8_t, 6>{10, 3, 28, 2, 30, 0},
                                                 std::array<std::uint8_t, 6>{14, 10, 26, 1, 30, 0}}) {
        auto r = tlv::fs_date_time_to_unix(b);
        ASSERT_FALSE(r) << int(b[0]);
        EXPECT_EQ(r.error().kind, tlv::ErrorKind::invalid_date);
    }
    // 02:30 falls after the repeated hour, so it occurs once.
    EXPECT_EQ(tlv::fs_date_time_to_unix({14, 10, 26, 2, 30, 0}).value(), 1414279800u);
    EXPECT_EQ(tlv::datetime_to_unix("2010-03-28T02:30:00"), 0u);
    EXPECT_EQ(tlv::datetime_to_unix("2014-10-26T01:30:00"), 0u);
    // 00:30 comes before the repeated hour. From 00:30 to 02:30 is two hours of wall time plus the
    // repeated hour, which gives the 10800-second gap to 1414279800.
    EXPECT_EQ(tlv::datetime_to_unix("2014-10-26T00:30:00"), 1414269000u);
}

TEST(DateTimeText, LocalTextToUnixTime) {
    EXPECT_EQ(tlv::datetime_to_unix("2023-01-01T00:00:00"), kNewYear2023Moscow);
    EXPECT_EQ(tlv::datetime_to_unix("2023-01-01T03:00:00"), kNewYear2023Utc);
    // These are refused for a missing time, a wrong separator, a zone suffix, out-of-range fields,
    // a two-digit year, fractional seconds, and an instant before 1970.
    for (const char* text : {"", "2023-01-01", "2023-01-01 00:00:00", "2023-01-01T00:00:00Z",
                             "2023-13-01T00:00:00", "2023-02-29T00:00:00", "2023-01-01T24:00:00",
                             "2023-01-01T00:60:00", "23-01-01T00:00:00", "2023-01-01T00:00:00.5",
                             "1969-12-31T00:00:00"}) {
        EXPECT_EQ(tlv::datetime_to_unix(text), 0u) << text;
    }
}

TEST(DateTimeText, UnixTimeIsShownInUtc) {
    EXPECT_EQ(tlv::unix_to_datetime(kNewYear2023Utc), "2023-01-01T00:00:00");
    EXPECT_EQ(tlv::unix_to_datetime(0), "1970-01-01T00:00:00");
    // The largest 32-bit value still formats, because unix_to_datetime widens to 64 bits first.
    EXPECT_EQ(tlv::unix_to_datetime(0xFFFFFFFF), "2106-02-07T06:28:15");
}

TEST(DateText, IsoAndDayMonthYear) {
    EXPECT_EQ(tlv::date_iso_to_dmy("1980-02-29"), "29.02.1980");
    EXPECT_EQ(tlv::date_iso_to_dmy("2023-1-5"), "05.01.2023");
    EXPECT_EQ(tlv::date_dmy_to_iso("29.02.1980"), "1980-02-29");
    EXPECT_EQ(tlv::date_dmy_to_iso("5.1.2023"), "2023-01-05");
    for (const char* text : {"", "1981-02-29", "2023-04-31", "2023-01-01T00:00:00", "01.01.2023", "abc"})
        EXPECT_EQ(tlv::date_iso_to_dmy(text), std::nullopt) << text;
    // "1.1.23" has a two-digit year, and "01.01.2023 " has trailing text.
    for (const char* text : {"", "31.04.2020", "2023-01-01", "1.1.23", "01.01.2023 "})
        EXPECT_EQ(tlv::date_dmy_to_iso(text), std::nullopt) << text;
}

}  // namespace
