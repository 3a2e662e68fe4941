#pragma once
// A reader of uncompressed BMP files with 1, 4, 8 or 24 bits per pixel.
//
// Layout read (little-endian):
//   file header   0 "BM", 2 file size, 6 reserved, 10 offset of the pixel data
//   info header  14 header size: 12 (core: u16 width, u16 height, u16 planes, u16 bits) or
//                   40/52/56/64/108/124 (i32 width, i32 height, u16 planes, u16 bits,
//                   u32 compression, ..., u32 colours used at 46)
//   palette      after the info header, for up to 8 bits per pixel: blue, green, red (and a
//                reserved byte unless the header is the 12-byte one)
//   pixels       rows of ceil(bits * width / 32) * 4 bytes, bottom row first unless the height
//                is negative; 1 and 4 bits per pixel are packed from the high bits down
// The image keeps a view of the file bytes and reads pixels on demand, so a large picture costs
// no copy; the bytes must outlive it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace printer::internal {

class BmpImage {
 public:
  // Checks the headers, the palette and that every row of pixel data is there; the message says
  // what is wrong otherwise.
  static std::expected<BmpImage, std::string> read(std::span<const std::uint8_t> file);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // True when the pixel at column x, row y (row 0 at the top; x < width, y < height) is pure
  // black: red, green and blue all 0. A palette index without a palette entry is not black.
  bool black(std::uint32_t x, std::uint32_t y) const;

 private:
  BmpImage() = default;

  std::span<const std::uint8_t> file_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool top_down_ = false;
  std::uint16_t bits_ = 0;
  std::uint64_t pixels_offset_ = 0;
  std::uint64_t row_stride_ = 0;
  std::uint64_t palette_offset_ = 0;
  std::uint32_t palette_size_ = 0;
  std::uint32_t palette_entry_ = 4;
};

}  // namespace printer::internal
