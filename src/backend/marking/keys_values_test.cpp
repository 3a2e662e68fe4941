// The key update's pure parts: the stamp, the status it gives, the key server's address.

#include "backend/marking/keys_values.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backend/marking/keys_fuzz_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace backend::marking::keys {
namespace detail_keys_values_test {

using Bytes = std::vector<std::uint8_t>;

}  // namespace detail_keys_values_test

// gtest finds these by argument-dependent lookup, so they sit in the types' own namespace and give
// failure messages readable values.
void PrintTo(const KeysServer& server, std::ostream* out) { *out << server.host << " port " << server.port; }
void PrintTo(const KeysUpdateStamp& stamp, std::ostream* out) {
  *out << "number " << stamp.fs_number.value_or("(none)") << ", at "
       << (stamp.updated_at ? std::to_string(*stamp.updated_at) : "(none)");
}

namespace detail_keys_values_test {

constexpr std::uint32_t kDay = 86'400;

// A stamp as the register holds it: 00 E5, the length, the records.
Bytes stamp_bytes(const Bytes& records) {
  // Writes kStampParam as 00 E5 and the length low byte first, the layout parse_keys_update_stamp
  // reads.
  Bytes out{0x00, 0xE5, static_cast<std::uint8_t>(records.size()), static_cast<std::uint8_t>(records.size() >> 8)};
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Same layout for an inner record: tag, then value size, both little-endian.
Bytes record(std::uint16_t tag, const Bytes& value) {
  Bytes out{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
            static_cast<std::uint8_t>(value.size()), static_cast<std::uint8_t>(value.size() >> 8)};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 4-byte header plus 16 digits, 20 bytes in all.
const Bytes kNumber = record(0xE501, text("9999078900012345"));
// 0x12345678 written low byte first, giving an 8-byte record.
const Bytes kTime = record(0xE502, {0x78, 0x56, 0x34, 0x12});

struct StampCase {
  const char* name;
  Bytes bytes;
  std::optional<KeysUpdateStamp> expected;
};

TEST(KeysStamp, ParsesWhatCanBeReadAndNeverMore) {
  // In "later record replaces", the 2-byte value 01 00 overwrites the earlier time with 1. In
  // "record past the end", the header claims 4 bytes but only 1 follows, so reading stops after
  // the number. In "trailing header bytes", two leftover bytes cannot form a header. In "length
  // past the bytes", the stamp declares 9 bytes while kTime holds 8.
  const std::vector<StampCase> cases = {
      {"both records", stamp_bytes(cat({kNumber, kTime})), KeysUpdateStamp{"9999078900012345", 0x12345678}},
      {"any order", stamp_bytes(cat({kTime, kNumber})), KeysUpdateStamp{"9999078900012345", 0x12345678}},
      {"later record replaces", stamp_bytes(cat({kTime, record(0xE502, {0x01, 0x00})})), KeysUpdateStamp{{}, 1}},
      {"other tags skipped", stamp_bytes(cat({record(0xE503, {1, 2, 3}), kNumber})),
       KeysUpdateStamp{"9999078900012345", {}}},
      {"number trimmed, IBM866", stamp_bytes(record(0xE501, {' ', 0x8D, '1', ' ', ' '})), KeysUpdateStamp{"Н1", {}}},
      {"one-byte time", stamp_bytes(record(0xE502, {0x07})), KeysUpdateStamp{{}, 7}},
      {"three-byte time gives 0", stamp_bytes(record(0xE502, {1, 2, 3})), KeysUpdateStamp{{}, 0}},
      {"record past the end keeps what came before", stamp_bytes(cat({kNumber, Bytes{0x02, 0xE5, 0x04, 0x00, 0x01}})),
       KeysUpdateStamp{"9999078900012345", {}}},
      {"trailing header bytes ignored", stamp_bytes(cat({kTime, Bytes{0x01, 0xE5}})), KeysUpdateStamp{{}, 0x12345678}},
      {"no bytes", {}, std::nullopt},
      {"three bytes", {0x00, 0xE5, 0x00}, std::nullopt},
      {"another parameter", cat({Bytes{0x20, 0xE1, 0x08, 0x00}, kTime}), std::nullopt},
      {"length 0", {0x00, 0xE5, 0x00, 0x00}, std::nullopt},
      {"length past the bytes", cat({Bytes{0x00, 0xE5, 0x09, 0x00}, kTime}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_keys_update_stamp(c.bytes), c.expected) << c.name;
  }
}

TEST(KeysStamp, StatusByAgeAndDrive) {
  // A fixed clock makes ages exact. Both thresholds use strict less-than, so 15 days less one
  // second (1,295,999 s) is 0, exactly 15 days is 1, and exactly 60 days is already 2.
  const std::uint32_t now = 1'800'000'000;
  const std::string drive = "9999078900012345";
  struct Case {
    const char* name;
    std::optional<KeysUpdateStamp> stamp;
    std::uint8_t status;
  };
  // The drive number is compared exactly, so one trailing space counts as another drive; a stamp 5
  // s ahead of the clock is fresh.
  const std::vector<Case> cases = {
      {"no stamp", std::nullopt, 1},
      {"no number", KeysUpdateStamp{{}, now}, 1},
      {"another drive", KeysUpdateStamp{"9999078900012346", now}, 1},
      {"a longer number", KeysUpdateStamp{drive + " ", now}, 1},
      {"no time", KeysUpdateStamp{drive, {}}, 1},
      {"10 days", KeysUpdateStamp{drive, now - 10 * kDay}, 0},
      {"just under 15 days", KeysUpdateStamp{drive, now - 15 * kDay + 1}, 0},
      {"15 days", KeysUpdateStamp{drive, now - 15 * kDay}, 1},
      {"20 days", KeysUpdateStamp{drive, now - 20 * kDay}, 1},
      {"60 days", KeysUpdateStamp{drive, now - 60 * kDay}, 2},
      {"70 days", KeysUpdateStamp{drive, now - 70 * kDay}, 2},
      {"later than the clock", KeysUpdateStamp{drive, now + 5}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compute_keys_status(c.stamp, drive, now), c.status) << c.name;
}

TEST(KeysStamp, ClockTextAsUtcSeconds) {
  // The expected value is the UTC reading of the text; the 1970 case returns 0 just as the failing
  // cases do, and the year 2200 lies beyond 4,294,967,295 seconds.
  EXPECT_EQ(clock_seconds("2027-01-15T10:20:30"), 1'800'008'430u);
  EXPECT_EQ(clock_seconds("1970-01-01T00:00:00"), 0u);
  EXPECT_EQ(clock_seconds("2027-02-30T10:20:30"), 0u);  // no such day
  EXPECT_EQ(clock_seconds("2027-01-15 10:20:30"), 0u);
  EXPECT_EQ(clock_seconds("2027-01-15T10:20"), 0u);
  EXPECT_EQ(clock_seconds("2200-01-01T00:00:00"), 0u);  // past 32 bits
}

struct AddressCase {
  const char* name;
  std::optional<Bytes> drive;
  std::optional<std::string> record_host;
  std::optional<std::uint32_t> record_port;
  std::optional<KeysServer> expected;
};

TEST(KeysAddress, FirstSourceThatGivesOneThenItsHostAndPort) {
  // 19 prefix bytes plus 110 filler bytes come to one over kLongestDriveAddress. `longest` uses
  // 109 and is still taken from the drive, with its text after the port ignored.
  const Bytes long_answer = cat({text("tcp://drive.test:1/"), Bytes(110, 'x')});  // 129 bytes
  ASSERT_EQ(long_answer.size(), 129u);
  const Bytes longest = cat({text("tcp://drive.test:1/"), Bytes(109, 'x')});  // 128 bytes
  const std::vector<AddressCase> cases = {
      {"drive's address", text("tcp://drive.test:3000"), "record.test", 4000, KeysServer{"drive.test", 3000}},
      {"128 bytes from the drive", longest, "record.test", 4000, KeysServer{"drive.test", 1}},
      {"129 bytes: the record", long_answer, "record.test", 4000, KeysServer{"record.test", 4000}},
      {"empty answer: the record", Bytes{}, "record.test", 4000, KeysServer{"record.test", 4000}},
      {"no answer: the record", std::nullopt, "record.test", 4000, KeysServer{"record.test", 4000}},
      {"record without port: default", std::nullopt, "record.test", std::nullopt,
       KeysServer{"default.test", 26101}},
      {"record without host: default", std::nullopt, std::nullopt, 4000, KeysServer{"default.test", 26101}},
      {"text after the port", text("tcp://drive.test:3000/path"), {}, {}, KeysServer{"drive.test", 3000}},
      {"host reaches the last colon with digits", text("tcp://drive.test:3000/path:9"), {}, {},
       KeysServer{"drive.test:3000/path", 9}},
      {"text before tcp://", text("see tcp://drive.test:3000"), {}, {}, KeysServer{"drive.test", 3000}},
      {"host up to the last colon with digits", text("tcp://[::1]:3000"), {}, {}, KeysServer{"[::1]", 3000}},
      {"no tcp://", text("drive.test:3000"), {}, {}, std::nullopt},
      {"port not digits", text("tcp://drive.test:http"), {}, {}, std::nullopt},
      {"port 65535", text("tcp://drive.test:65535"), {}, {}, KeysServer{"drive.test", 65535}},
      {"port 65536 refused, not cut", text("tcp://drive.test:65536"), {}, {}, std::nullopt},
      {"record port above 65535 refused", std::nullopt, "record.test", 65536 + 80, std::nullopt},
      {"port past 32 bits", text("tcp://drive.test:4294967296"), {}, {}, std::nullopt},
      {"invalid UTF-8 kept as replacement", Bytes{'t', 'c', 'p', ':', '/', '/', 0xFF, ':', '8'}, {}, {},
       KeysServer{"\xEF\xBF\xBD", 8}},
  };
  for (const auto& c : cases) {
    // Built only when the case has bytes; the span views c.drive, which outlives the call.
    std::optional<std::span<const std::uint8_t>> drive;
    if (c.drive) drive = std::span<const std::uint8_t>(*c.drive);
    EXPECT_EQ(resolve_keys_server_uri(drive, c.record_host, c.record_port, "default.test", 26101), c.expected)
        << c.name;
  }
}

TEST(KeysAddress, TextOfTheSource) {
  // Checks the text before parsing: the record is used when it has both parts, otherwise the
  // defaults.
  EXPECT_EQ(keys_server_address(std::nullopt, "record.test", 4000, "default.test", 26101), "tcp://record.test:4000");
  EXPECT_EQ(keys_server_address(std::nullopt, std::nullopt, std::nullopt, "default.test", 26101),
            "tcp://default.test:26101");
}

// The inputs kept for the two fuzz targets still pass their checks.
TEST(KeysFuzzRegression, EveryKeptInputPassesTheChecks) {
  // Without TESSEL_SOURCE_DIR the test stops here instead of passing with no input checked.
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "TESSEL_SOURCE_DIR names the source tree";
  const auto base = std::filesystem::path(root) / "src/backend/marking/fuzz_corpus";
  // Pairs each corpus directory name with the check that is run once per input file in it.
  for (const auto& [target, one] : {std::pair{"keys_address", &fuzz::keys_address_one},
                                    std::pair{"keys_stamp", &fuzz::keys_stamp_one}}) {
    const auto corpus = base / target;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
      // Reading in binary through istreambuf_iterator passes every byte to the check unchanged,
      // zero bytes and newlines included.
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Names the input file in any failure reported while the check runs.
      SCOPED_TRACE(entry.path().filename().string());
      one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
      ++files;
    }
    // An empty directory also fails, so a corpus that has gone missing is not mistaken for one
    // that passed.
    EXPECT_GT(files, 0u) << target;
  }
}

}  // namespace detail_keys_values_test
}  // namespace backend::marking::keys
