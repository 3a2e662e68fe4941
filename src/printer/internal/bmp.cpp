/*
 * Validates a BMP file's headers, palette and pixel extent once, in read, so that black can later
 * index the viewed bytes without checking bounds itself. read fills a BmpImage with the format,
 * offsets and row stride from either the 12-byte core header or one of the longer info headers,
 * and it returns a message for the first problem it finds. black maps a top-row-first coordinate
 * to the stored row, extracts the pixel or its palette index, and tests red, green and blue for
 * zero.
 */
#include "printer/internal/bmp.hpp"

#include <algorithm>

namespace printer::internal {
namespace {

using Fail = std::unexpected<std::string>;

// Callers read only offsets that the header-size checks in read have already shown to lie within
// the file.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;

bool known_header_size(std::uint32_t size) {
  constexpr std::uint32_t kSizes[] = {kCoreHeaderSize, 40, 52, 56, 64, 108, 124};
  return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}

}  // namespace

std::expected<BmpImage, std::string> BmpImage::read(std::span<const std::uint8_t> file) {
  // The minimum is 18 bytes: the 14-byte file header plus the 4-byte info header size that is read
  // next.
  if (file.size() < kFileHeaderSize + 4) return Fail("the file is too short for a BMP header");
  if (file[0] != 'B' || file[1] != 'M') return Fail("no BMP signature \"BM\" at the start");
  const std::uint32_t header_size = u32(file, 14);
  if (!known_header_size(header_size)) return Fail("unknown BMP info header size " + std::to_string(header_size));
  // After this check, every header field read below lies within the file.
  if (file.size() < kFileHeaderSize + header_size) return Fail("the BMP info header is cut short");

  BmpImage image;
  image.file_ = file;
  image.pixels_offset_ = u32(file, 10);
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  // The core header has 16-bit unsigned sizes, no compression and no colour count, and it uses
  // 3-byte palette entries.
  if (header_size == kCoreHeaderSize) {
    image.width_ = u16(file, 18);
    image.height_ = u16(file, 20);
    image.bits_ = u16(file, 24);
    image.palette_entry_ = 3;
  } else {
    const auto width = static_cast<std::int32_t>(u32(file, 18));
    const auto height = static_cast<std::int32_t>(u32(file, 22));
    if (width < 0) return Fail("negative width " + std::to_string(width));
    image.width_ = static_cast<std::uint32_t>(width);
    // A negative height marks rows stored top-down. The 64-bit negation keeps the most negative
    // value from overflowing: -2147483648 becomes 2147483648.
    image.top_down_ = height < 0;
    image.height_ = height < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(height))
                               : static_cast<std::uint32_t>(height);
    image.bits_ = u16(file, 28);
    compression = u32(file, 30);
    colours_used = u32(file, 46);
  }
  if (image.bits_ != 1 && image.bits_ != 4 && image.bits_ != 8 && image.bits_ != 24) {
    return Fail("unsupported " + std::to_string(image.bits_) + " bits per pixel (1, 4, 8 or 24 are read)");
  }
  if (compression != 0) return Fail("compressed pixel data (method " + std::to_string(compression) + ") is not read");

  // Up to 8 bits per pixel use a palette. A colours_used of 0, which is also what the core header
  // leaves, means the full 2^bits entries, for example 256 for 8 bits.
  if (image.bits_ <= 8) {
    const std::uint32_t full = 1u << image.bits_;
    if (colours_used > full) {
      return Fail("a palette of " + std::to_string(colours_used) + " colours for " + std::to_string(image.bits_) +
                  " bits per pixel");
    }
    image.palette_size_ = colours_used == 0 ? full : colours_used;
    image.palette_offset_ = kFileHeaderSize + header_size;
    // This check makes sure the whole palette is in the file; for example, 256 four-byte entries
    // after a 40-byte header end at byte 14 + 40 + 1024 = 1078.
    if (image.palette_offset_ + std::uint64_t{image.palette_size_} * image.palette_entry_ > file.size()) {
      return Fail("the palette is cut short");
    }
  }

  // Rows are padded to a multiple of 4 bytes: at 24 bits and width 5, (120 + 31) / 32 * 4 = 16
  // bytes.
  image.row_stride_ = (std::uint64_t{image.bits_} * image.width_ + 31) / 32 * 4;
  if (image.pixels_offset_ > file.size()) return Fail("the pixel data offset lies beyond the end of the file");
  const std::uint64_t available = file.size() - image.pixels_offset_;
  // Comparing against available / height instead of stride * height avoids overflowing the
  // product. A height of 0 needs no rows.
  if (image.height_ != 0 && image.row_stride_ > available / image.height_) {
    return Fail("the pixel data is cut short");
  }
  return image;
}

bool BmpImage::black(std::uint32_t x, std::uint32_t y) const {
  // Unless the image is top-down, row 0 is the last stored row; y must be below height_.
  const std::uint64_t row = top_down_ ? y : height_ - 1 - y;
  const std::uint64_t base = pixels_offset_ + row * row_stride_;
  if (bits_ == 24) {
    const std::uint64_t at = base + std::uint64_t{x} * 3;
    return file_[at] == 0 && file_[at + 1] == 0 && file_[at + 2] == 0;
  }
  std::uint32_t index = 0;
  switch (bits_) {
    case 8: index = file_[base + x]; break;
    // Even columns take the high nibble and odd columns the low one, so x 3 is the low nibble of
    // byte 1.
    case 4: index = (file_[base + x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F; break;
    // At 1 bit per pixel the leftmost pixel is bit 7; for example, x 10 is bit 5 of byte 1.
    default: index = (file_[base + x / 8] >> (7 - x % 8)) & 0x01; break;
  }
  // read only checked palette_size_ entries, so any larger index is answered without reading the
  // file.
  if (index >= palette_size_) return false;
  const std::uint64_t at = palette_offset_ + std::uint64_t{index} * palette_entry_;
  return file_[at] == 0 && file_[at + 1] == 0 && file_[at + 2] == 0;
}

}  // namespace printer::internal
