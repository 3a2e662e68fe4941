#pragma once
// The file scheme the service's report files share (the fiscal-drive reading report, the
// marked-goods sales report): fixed-width IBM866 text fields, the report's own fixed numbers, a
// CRC-32 of the whole file, then the TLV data.
//
//   title (the report's width) | program text 256 | registration number 20 | drive number 16 |
//   the report's fixed fields (bytes and u32 LE) | CRC-32 (u32 LE) | data
//
// Texts are cut to their width or padded with spaces. The CRC (ISO-HDLC, as gzip and PNG) covers
// every byte of the file with its own four bytes taken as zero.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/error.hpp"

namespace backend::reports {

inline constexpr std::size_t kProgramWidth = 256;
inline constexpr std::size_t kRegistrationNumberWidth = 20;
inline constexpr std::size_t kDriveNumberWidth = 16;
inline constexpr std::size_t kCrcWidth = 4;

// The program that made the file, as the reports name it.
inline constexpr std::string_view kProgramText =
    "Утилита формирования \"Отчета о считывании ФД\" ОРМИКС-01-Ф М, версия 1.0";

// A fixed field after the drive number: one byte or a u32 (little-endian).
using FixedField = std::variant<std::uint8_t, std::uint32_t>;

struct ReportFileHeader {
  std::string_view title;
  std::size_t title_width = 0;
  std::string_view program = kProgramText;
  std::string_view registration_number;
  std::string_view fiscal_drive_number;
  std::vector<FixedField> fixed;

  // Where the CRC stands, and where the data begins (right after it).
  std::size_t crc_offset() const;
  std::size_t data_offset() const { return crc_offset() + kCrcWidth; }
};

// The whole file: the header and the CRC in front of `data`, whose buffer becomes the file's (so
// the data is not held twice).
std::vector<std::uint8_t> build_report_file(const ReportFileHeader& header, std::vector<std::uint8_t> data);

// Creates the file at `path` or empties an existing one, writes `bytes` and closes it. A failure
// (no such folder, no permission, an empty path, a failed write) is the system's error as an
// IoError; a file made before a failed write stays. Blocking.
Result<void> write_report_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace backend::reports
