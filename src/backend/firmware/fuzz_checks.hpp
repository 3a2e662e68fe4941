#pragma once
// The body of the firmware file fuzz target, shared with the regression test that replays the
// kept inputs. It runs one input through the file check and traps when the answer disagrees with
// the file layout read here afresh, or when the version ordering breaks a rule of an ordering.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "backend/firmware/file_format.hpp"
#include "util/crc.hpp"
#include "util/utf.hpp"

namespace backend::firmware::fuzz {

// The ordering memcmp gives, as an independent view of the byte-wise comparison.
inline std::strong_ordering memcmp_order(std::string_view a, std::string_view b) {
  const int head = a.empty() || b.empty() ? 0 : std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (head != 0) return head < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.size() <=> b.size();
}

inline void check_ordering(std::string_view a, std::string_view b) {
  const auto ab = compare_versions(a, b);
  if (ab != memcmp_order(a, b)) __builtin_trap();
  if (compare_versions(b, a) != (0 <=> ab)) __builtin_trap();
  if (compare_versions(a, a) != std::strong_ordering::equal) __builtin_trap();
}

inline int firmware_file_one(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(data[at] | data[at + 1] << 8); };
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint64_t>(data[at]) | static_cast<std::uint64_t>(data[at + 1]) << 8 |
           static_cast<std::uint64_t>(data[at + 2]) << 16 | static_cast<std::uint64_t>(data[at + 3]) << 24;
  };
  // What the layout says, one rule after the other.
  std::expected<std::string, FileFault> expected;
  if (size <= 2) {
    expected = std::unexpected(FileFault::TooSmall);
  } else if (const auto h = u16(0); h < 12 || h > 512 || size < h + 2) {
    expected = std::unexpected(FileFault::BadHeaderLength);
  } else if (u32(2) != size - (h + 2)) {
    expected = std::unexpected(FileFault::BadImageSize);
  } else if (util::crc16_ccitt_false(file.subspan(h + 2)) != u16(6)) {
    expected = std::unexpected(FileFault::BadCheckValue);
  } else if (u16(12) + 12 != h) {
    expected = std::unexpected(FileFault::BadVersionLength);
  } else {
    expected = util::repair_utf8(std::string_view(reinterpret_cast<const char*>(data) + 14, u16(12)));
  }

  const auto checked = check_firmware_file(file);
  if (checked != expected) __builtin_trap();
  if (checked && util::repair_utf8(*checked) != *checked) __builtin_trap();

  // The input's own bytes, split in two, as a pair of version texts.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_ordering(text.substr(0, size / 2), text.substr(size / 2));
  if (checked) check_ordering(*checked, text);
  return 0;
}

}  // namespace backend::firmware::fuzz
