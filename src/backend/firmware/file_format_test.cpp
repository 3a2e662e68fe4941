// The firmware file check on the kept example files and on files with one field spoiled each, the
// byte-wise version order, and the kept fuzz inputs replayed through the fuzz target's checks.

#include "backend/firmware/file_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/firmware/fuzz_checks.hpp"
#include "backend/firmware/test_files.hpp"
#include "util/test_support.hpp"

namespace backend::firmware::file_format_tests {

using testing::Bytes;
using testing::FileBuilder;
using testing::golden_1_10;
using testing::golden_1_9;
using testing::hex;

// Turns a check result into readable text for failure messages: the version in quotes, or the
// fault's name.
std::string describe(const std::expected<std::string, FileFault>& checked) {
  return checked ? "version '" + *checked + "'" : std::string(fault_name(checked.error()));
}

TEST(FirmwareFileCheck, KeptExampleFilesGiveTheirVersions) {
  // Comparing the result with plain text passes only when the check succeeds and gives exactly
  // that version.
  EXPECT_EQ(check_firmware_file(golden_1_9()), "1.9");
  EXPECT_EQ(check_firmware_file(golden_1_10()), "1.10");
  // The builder makes what the examples are made of.
  EXPECT_EQ((FileBuilder{.version = "1.9", .image = hex("02 00 aa bb")}.build()),
            [] {
              // Starts from the kept example and overwrites the four bytes at offset 8. The
              // equality then shows that the builder's output matches the example byte for byte
              // everywhere else.
              auto bytes = golden_1_9();
              // The examples keep zeros in the reserved field; the builder marks it.
              std::copy_n(hex("de ad be ef").begin(), 4, bytes.begin() + 8);
              return bytes;
            }());
}

// Each case spoils one field of an otherwise valid file, so the fault reported must be the one for
// that field.
TEST(FirmwareFileCheck, EachSpoiledFieldIsTheFaultItNames) {
  // `expected` holds either the version text the check should return or the fault it should
  // report.
  struct Case {
    std::string name;
    Bytes file;
    std::expected<std::string, FileFault> expected;
  };
  const auto spoiled_image = [] {
    auto bytes = golden_1_9();
    // Flipping one bit of the last byte leaves the size fields true, so only the check value can
    // disagree, which gives BadCheckValue.
    bytes.back() ^= 0x01;  // changed after the header was written
    return bytes;
  };
  const auto with_trailing_byte = [] {
    // One extra byte at the end makes the file longer than the header length plus the stated image
    // size, which gives BadImageSize.
    auto bytes = golden_1_9();
    bytes.push_back(0x00);
    return bytes;
  };
  // Files of zero to two bytes give TooSmall, while three bytes are enough to reach the
  // header-length fault. Header lengths are accepted from 12 to 512: a 500-byte version plus 12
  // gives 512, and 513 fails even when the file is long enough.
  const std::vector<Case> cases = {
      {"empty", {}, std::unexpected(FileFault::TooSmall)},
      {"one byte", {0x0f}, std::unexpected(FileFault::TooSmall)},
      {"two bytes", {0x0f, 0x00}, std::unexpected(FileFault::TooSmall)},
      {"three bytes", {0x0f, 0x00, 0x00}, std::unexpected(FileFault::BadHeaderLength)},
      {"12 bytes saying H = 12", hex("0c 00 00 00 00 00 ff ff 00 00 00 00"), std::unexpected(FileFault::BadHeaderLength)},
      {"H = 11", FileBuilder{.header_length = 11}.build(), std::unexpected(FileFault::BadHeaderLength)},
      {"H = 513 in a file long enough",
       FileBuilder{.image = Bytes(600, 0x55), .header_length = 513}.build(),
       std::unexpected(FileFault::BadHeaderLength)},
      {"H = 65535", FileBuilder{.header_length = 0xffff}.build(), std::unexpected(FileFault::BadHeaderLength)},
      {"H one past the file's end", FileBuilder{.image = {}, .header_length = 16}.build(),
       std::unexpected(FileFault::BadHeaderLength)},
      {"image size one short", FileBuilder{.image_size = 4}.build(), std::unexpected(FileFault::BadImageSize)},
      {"image size one long", FileBuilder{.image_size = 6}.build(), std::unexpected(FileFault::BadImageSize)},
      {"image size wrapping past 32 bits", FileBuilder{.image_size = 0xffffffff}.build(),
       std::unexpected(FileFault::BadImageSize)},
      {"one trailing byte more", with_trailing_byte(), std::unexpected(FileFault::BadImageSize)},
      {"image changed after the header", spoiled_image(), std::unexpected(FileFault::BadCheckValue)},
      {"check value off by one", FileBuilder{.check_value = static_cast<std::uint16_t>(
                                                 util::crc16_ccitt_false(FileBuilder{}.image) + 1)}
                                     .build(),
       std::unexpected(FileFault::BadCheckValue)},
      {"V + 12 short of H", FileBuilder{.version = "1.9", .version_length = 2}.build(),
       std::unexpected(FileFault::BadVersionLength)},
      {"V + 12 past H", FileBuilder{.version = "1.9", .version_length = 4}.build(),
       std::unexpected(FileFault::BadVersionLength)},
      // Accepted edges.
      {"H = 12: an empty version", FileBuilder{.version = ""}.build(), std::string()},
      {"H = 512", FileBuilder{.version = std::string(500, 'v')}.build(), std::string(500, 'v')},
      {"no image at all", FileBuilder{.version = "2.0", .image = {}}.build(), std::string("2.0")},
      {"ill-formed UTF-8 becomes U+FFFD", FileBuilder{.version = "1.\xff\xc3"}.build(),
       std::string("1.\xef\xbf\xbd\xef\xbf\xbd")},
      {"a long image", FileBuilder{.version = "3.5.31", .image = Bytes(70000, 0xa5)}.build(), std::string("3.5.31")},
  };
  for (const auto& c : cases) {
    const auto checked = check_firmware_file(c.file);
    // Failing cases print the case name together with what the check actually returned.
    EXPECT_EQ(checked, c.expected) << c.name << ": " << describe(checked);
  }
}

// Versions are ordered by raw bytes, not as numbers. For example, "1.9" is greater than "1.10"
// because at the third byte '9' (0x39) is greater than '1' (0x31).
TEST(FirmwareVersionOrder, TextsCompareByteByByte) {
  struct Case {
    std::string a, b;
    std::strong_ordering expected;
  };
  // The last two cases only hold if bytes are compared as unsigned: 0x80 sorts above 0x7f, and
  // 0xd0 sorts above 'z' (0x7a).
  const std::vector<Case> cases = {
      {"1.9", "1.10", std::strong_ordering::greater},
      {"1.2.9", "1.2.10", std::strong_ordering::greater},
      {"1.2", "1.2.10", std::strong_ordering::less},  // a prefix sorts first
      {"", "0", std::strong_ordering::less},
      {"3.5.30", "3.5.30", std::strong_ordering::equal},
      {"1.\x7f", "1.\x80", std::strong_ordering::less},  // bytes are unsigned
      {"1.\xd0\x90", "1.z", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // `0 <=> expected` reverses the ordering (greater becomes less, equal stays equal), so every
    // pair is also checked with its arguments swapped.
    EXPECT_EQ(compare_versions(c.b, c.a), 0 <=> c.expected) << c.b << " vs " << c.a;
  }
}

// Every kept fuzz input (seeds and inputs that once failed) runs through the target's checks.
TEST(FirmwareFileFuzzRegression, KeptInputs) {
  // Each stored input under this corpus path is handed to the lambda; the input's name is not
  // used.
  util::testing::for_each_kept_input("src/backend/firmware/fuzz_corpus/firmware_file",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       // The input is passed as a pointer and a length, in the
                                       // same form the fuzzing entry point receives it. The return
                                       // value is not checked.
                                       fuzz::firmware_file_one(input.data(), input.size());
                                     });
}

}  // namespace backend::firmware::file_format_tests
