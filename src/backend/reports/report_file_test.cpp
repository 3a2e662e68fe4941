// The report file scheme: the header fields at their offsets for both reports that use it, texts
// cut and padded, the CRC over the whole file with its own field zeroed, the data behind it; and
// the writing of the file at a path. The archive report state's JSON form.

#include "backend/reports/report_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "backend/reports/archive/build.hpp"
#include "backend/reports/state.hpp"
#include "storage/test_support.hpp"
#include "util/cp866.hpp"
#include "util/crc.hpp"

namespace backend::reports::report_file_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes `n` bytes from offset `at` as cp866 text, keeping the padding spaces so that whole
// fields can be compared.
std::string text_at(const Bytes& file, std::size_t at, std::size_t n) {
  return util::cp866::decode(std::string_view(reinterpret_cast<const char*>(file.data()) + at, n));
}

std::uint32_t u32_at(const Bytes& file, std::size_t at) {
  // The last byte is widened to `uint32_t` before its 24-bit shift, because a `uint8_t` otherwise
  // promotes to `int`.
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
}

// The CRC field holds the CRC-32 of the file with that field zeroed.
void expect_crc(const Bytes& file, std::size_t at) {
  // The check works on a copy, so the file under test stays unchanged.
  Bytes zeroed = file;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(at), zeroed.begin() + static_cast<std::ptrdiff_t>(at + 4), 0);
  EXPECT_EQ(u32_at(file, at), util::crc32(zeroed));
}

// The numbers use a different value in each byte, so a misplaced or byte-swapped field shows up in
// the checks.
archive::ArchiveReadout readout(std::string registration_number) {
  archive::ArchiveReadout r;
  r.registration_number = std::move(registration_number);
  r.fiscal_drive_number = "9999078900012345";
  r.ffd_version = 4;
  r.shift_count = 0x01020304;
  r.last_document_number = 0x0A0B0C0D;
  r.data = {0xFE, 0xFD, 0x00, 0x00};
  return r;
}

// Reading report layout: 53-byte title, program 53 to 308, registration 309 to 328, drive 329 to
// 344, version byte 345, two u32 fields at 346 and 350, CRC at 354 and data from 358.
TEST(ReportFile, ReadingReportHeaderStandsAtItsOffsets) {
  const auto r = readout("0000000001012345");
  const auto file = build_report_file(archive::report_header(r), r.data);
  // The 358 header bytes plus the four data bytes.
  ASSERT_EQ(file.size(), 358u + 4);
  // The title's 21 characters, one byte each, then 32 spaces.
  EXPECT_EQ(util::cp866::encode("Отчет о считывании ФД").size(), 21u);
  EXPECT_EQ(text_at(file, 0, 53), "Отчет о считывании ФД" + std::string(32, ' '));
  const std::string program = "Утилита формирования \"Отчета о считывании ФД\" ОРМИКС-01-Ф М, версия 1.0";
  // The padding is counted from the encoded byte length, not the character count, because the
  // field width is in bytes.
  EXPECT_EQ(text_at(file, 53, 256), program + std::string(256 - util::cp866::encode(program).size(), ' '));
  // Sixteen characters padded with four spaces to the field's 20.
  EXPECT_EQ(text_at(file, 309, 20), "0000000001012345    ");
  EXPECT_EQ(text_at(file, 329, 16), "9999078900012345");
  EXPECT_EQ(file[345], 4);
  EXPECT_EQ(u32_at(file, 346), 0x01020304u);
  EXPECT_EQ(u32_at(file, 350), 0x0A0B0C0Du);
  expect_crc(file, 354);
  EXPECT_EQ(Bytes(file.begin() + 358, file.end()), r.data);
}

// Cases: an empty number becomes all spaces, a short one is padded, exactly 20 characters are
// kept, and 25 characters are cut to the first 20.
TEST(ReportFile, RegistrationNumberIsPaddedOrCut) {
  struct Case {
    std::string number;
    std::string field;
  };
  const Case cases[] = {
      {"", std::string(20, ' ')},
      {"123", "123" + std::string(17, ' ')},
      {"00000000010123456789", "00000000010123456789"},
      {"0000000001012345678901234", "00000000010123456789"},
  };
  for (const auto& c : cases) {
    const auto r = readout(c.number);
    const auto file = build_report_file(archive::report_header(r), r.data);
    EXPECT_EQ(text_at(file, 309, 20), c.field) << c.number;
    // Cutting or padding the registration number must not move the field that follows it.
    EXPECT_EQ(text_at(file, 329, 16), "9999078900012345") << "the drive number stays in place";
    expect_crc(file, 354);
  }
}

// The marked-goods report: a 66-byte title and four fixed fields put the CRC at 371, data at 375.
TEST(ReportFile, MarkedGoodsLayoutPutsCrcAndDataFurther) {
  // 66 + 256 + 20 + 16 = 358, and then one byte and three u32 fields add 13, so the CRC stands at
  // 371.
  const ReportFileHeader header{.title = "Отчет о реализации маркированного товара",
                                .title_width = 66,
                                .registration_number = "0000000001012345",
                                .fiscal_drive_number = "9999078900012345",
                                .fixed = {std::uint8_t{4}, std::uint32_t{1}, std::uint32_t{2}, std::uint32_t{3}}};
  EXPECT_EQ(header.crc_offset(), 371u);
  EXPECT_EQ(header.data_offset(), 375u);
  // 375 header bytes plus three data bytes give 378.
  const auto file = build_report_file(header, {1, 2, 3});
  ASSERT_EQ(file.size(), 378u);
  // The registration number starts after the 66-byte title and the 256-byte program, at 322.
  EXPECT_EQ(text_at(file, 66 + 256, 20), "0000000001012345    ");
  EXPECT_EQ(file[358], 4);
  EXPECT_EQ(u32_at(file, 359), 1u);
  EXPECT_EQ(u32_at(file, 363), 2u);
  EXPECT_EQ(u32_at(file, 367), 3u);
  expect_crc(file, 371);
  EXPECT_EQ(Bytes(file.begin() + 375, file.end()), (Bytes{1, 2, 3}));
}

TEST(ReportFile, CrcIsTheStandardCrc32) {
  // Any change of a byte outside the field changes the stored value the way CRC-32 does.
  const auto r = readout("1");
  auto file = build_report_file(archive::report_header(r), r.data);
  const auto before = u32_at(file, 354);
  auto changed = r;
  // Only the last data byte changes, from 0 to 1, so any difference in the CRC comes from the
  // data.
  changed.data.back() = 1;
  const auto other = build_report_file(archive::report_header(changed), changed.data);
  EXPECT_NE(u32_at(other, 354), before);
  expect_crc(other, 354);
  // 0xCBF43926 is the well-known CRC-32 check value for the text "123456789".
  EXPECT_EQ(util::crc32(std::string_view("123456789")), 0xCBF43926u);
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened reads as empty.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ReportFile, WritingCreatesOrReplacesTheFile) {
  storage::test::TempDir folder;
  const auto path = (folder.path() / "report.bin").string();
  ASSERT_TRUE(write_report_file(path, Bytes(1000, 7)));
  EXPECT_EQ(read_file(path), Bytes(1000, 7));
  // The second, shorter write checks that the file is truncated and not overwritten only at its
  // start.
  ASSERT_TRUE(write_report_file(path, Bytes{1, 2, 3}));
  EXPECT_EQ(read_file(path), (Bytes{1, 2, 3})) << "a longer file before is cut to the new content";
}

TEST(ReportFile, WritingFailuresAreTheSystemsErrors) {
  storage::test::TempDir folder;
  struct Case {
    const char* what;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {"a folder that does not exist", (folder.path() / "missing" / "report.bin").string(), ENOENT},
      {"an empty path", "", ENOENT},
      {"a folder in place of the file", folder.path().string(), EISDIR},
      {"a NUL inside the path", folder.path().string() + std::string("/a\0b", 4), EINVAL},
  };
  for (const auto& c : cases) {
    const auto written = write_report_file(c.path, Bytes{1});
    ASSERT_FALSE(written) << c.what;
    const auto* io = written.error().get<Error::IoError>();
    ASSERT_NE(io, nullptr) << c.what;
    EXPECT_EQ(io->error.value(), c.error) << c.what;
    // The error's text must be the system message for the same code.
    EXPECT_EQ(written.error().text(), std::error_code(c.error, std::system_category()).message()) << c.what;
  }
}

TEST(ArchiveReportStateJson, EachStateHasItsForm) {
  using S = ArchiveReportState;
  const std::pair<S, std::string> cases[] = {
      {S::starting(), R"({"state":"starting"})"},
      {S::exporting_fiscal_reports(1, 3), R"({"state":"exportingFiscalReports","current":1,"total":3})"},
      {S::exporting_documents(17, 342), R"({"state":"exportingDocuments","current":17,"total":342})"},
      {S::writing_to_file(), R"({"state":"writingToFile"})"},
      {S::error("ФН не фискализирован."), R"({"state":"error","description":"ФН не фискализирован."})"},
      {S::error("a \"quoted\" text"), R"({"state":"error","description":"a \"quoted\" text"})"},
      {S::done(), R"({"state":"done"})"},
  };
  for (const auto& [state, json] : cases) {
    std::string out;
    state.serialize(out);
    EXPECT_EQ(out, json);
  }
  // A default `ArchiveReportState` has the kind Done, so an untouched cell reports done.
  EXPECT_EQ(ArchiveReportCell().get(), S::done()) << "a fresh cell holds done";
}

}  // namespace
}  // namespace backend::reports::report_file_tests
