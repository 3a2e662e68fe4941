/*
 * Lays out a report file as fixed-width header texts, the report's fixed numbers, a four-byte
 * CRC-32 slot and then the data, and writes finished bytes to a path. `crc_offset` adds up the
 * same widths, in the same order, as the fields `build_report_file` writes, so the two must change
 * together. `build_report_file` writes the CRC slot as zero, puts the header in front of the
 * moved-in data buffer, hashes the whole result and then patches the CRC into the slot.
 * `write_report_file` does not depend on the layout: it takes any bytes.
 */
#include "backend/reports/report_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "tlv/buf_writer.hpp"
#include "tlv/tag_writer.hpp"
#include "util/crc.hpp"

namespace backend::reports {

namespace detail_report_file {

// One byte for the `uint8_t` alternative and four for `uint32_t`, the same sizes
// `build_report_file` writes for each.
std::size_t width_of(const FixedField& field) {
  return std::holds_alternative<std::uint8_t>(field) ? 1 : 4;
}

// Reads `errno` at the moment of the call, so it must run before any later system call, such as
// `close`, can overwrite it.
Error last_system_error() { return Error::io(std::error_code(errno, std::system_category())); }

}  // namespace detail_report_file

std::size_t ReportFileHeader::crc_offset() const {
  // Example: for a 53-byte title, 53 + 256 + 20 + 16 = 345; one byte and two u32 fields add 9, so
  // the CRC stands at 354.
  std::size_t offset = title_width + kProgramWidth + kRegistrationNumberWidth + kDriveNumberWidth;
  for (const auto& field : fixed) offset += detail_report_file::width_of(field);
  return offset;
}

std::vector<std::uint8_t> build_report_file(const ReportFileHeader& header, std::vector<std::uint8_t> data) {
  tlv::BufWriter head;
  tlv::write_fixed_string(head, header.title, header.title_width);
  tlv::write_fixed_string(head, header.program, kProgramWidth);
  tlv::write_fixed_string(head, header.registration_number, kRegistrationNumberWidth);
  tlv::write_fixed_string(head, header.fiscal_drive_number, kDriveNumberWidth);
  for (const auto& field : header.fixed) {
    if (const auto* byte = std::get_if<std::uint8_t>(&field)) {
      head.put_u8(*byte);
    } else {
      head.put_u32_le(std::get<std::uint32_t>(field));
    }
  }
  // This equals `header.crc_offset()` only while both walk the fields in this order.
  const std::size_t crc_at = head.len();
  // The zero placeholder makes the CRC cover the file with its own four bytes taken as zero.
  head.put_u32_le(0);

  std::vector<std::uint8_t> file = std::move(data);
  const auto head_bytes = head.bytes();
  // Inserting at the front shifts the data bytes inside their own buffer instead of copying them
  // into a second vector.
  file.insert(file.begin(), head_bytes.begin(), head_bytes.end());
  const std::uint32_t crc = util::crc32(file);
  // Stored low byte first: byte i gets bits 8i to 8i+7 of the CRC.
  for (std::size_t i = 0; i < kCrcWidth; ++i) file[crc_at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return file;
}

Result<void> write_report_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A NUL inside the text would make the system open a shorter path than the one named.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::invalid_argument)));
  }
  // O_TRUNC cuts an older, longer file to the new content, and 0644 is the mode before the umask
  // applies.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(detail_report_file::last_system_error());
  std::size_t written = 0;
  // `write` may write fewer bytes than asked, so the loop continues from where the last call
  // stopped.
  while (written < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      // A write interrupted by a signal before writing anything is retried instead of failing.
      if (errno == EINTR) continue;
      // The error is captured before `close`, which could otherwise replace `errno`.
      auto error = detail_report_file::last_system_error();
      ::close(fd);
      return std::unexpected(std::move(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // A failing `close` is also returned as an error, even after every byte was written.
  if (::close(fd) != 0) return std::unexpected(detail_report_file::last_system_error());
  return {};
}

}  // namespace backend::reports
