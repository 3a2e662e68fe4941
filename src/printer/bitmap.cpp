/*
 * Turns a base64-encoded BMP from a print form fragment into a printer picture record, then packs
 * the header and footer records into one stored set with an MD5 hex digest. from_base64 decodes
 * the text, reads the BMP, checks its padded size against the limits, and writes a 4-byte size
 * prefix followed by the dots column by column. attach_stored_pictures changes the settings only
 * when both pictures convert.
 */
#include "printer/bitmap.hpp"

#include <string_view>

#include "printer/internal/bmp.hpp"
#include "util/base64.hpp"
#include "util/md5.hpp"

namespace printer::bitmap {
namespace {

constexpr std::string_view kBase64Failure = "Ошибка декодирования изображения из base64: ";
constexpr std::string_view kBmpFailure = "Ошибка чтения bmp-изображения: ";
constexpr std::string_view kTooWide = "Ширина изображения превышает максимально допустимую";
constexpr std::string_view kTooHigh = "Высота изображения превышает максимально допустимую";

std::unexpected<Error> fail(std::string_view prefix, std::string_view detail = {}) {
  return std::unexpected(Error(Error::BitmapError{std::string(prefix) + std::string(detail)}));
}

// Four zero bytes: the size prefix of a picture that is 0 bytes wide and 0 bytes high, with no dot
// data after it.
std::vector<std::uint8_t> no_picture() { return {0, 0, 0, 0}; }

// Whole bytes needed for v dots, rounding up: 10 gives 2, 8 gives 1.
std::uint64_t ceil8(std::uint64_t v) { return (v + 7) / 8; }

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> from_base64(const std::optional<PrintFormFragment>& fragment) {
  if (!fragment || !fragment->image) return no_picture();
  auto file = util::base64::decode(*fragment->image);
  if (!file) return fail(kBase64Failure, file.error());
  auto image = internal::BmpImage::read(*file);
  if (!image) return fail(kBmpFailure, image.error());

  const std::uint32_t width = image->width();
  const std::uint32_t height = image->height();
  if (width == 0 || height == 0) return no_picture();
  // The width and height are checked after padding to whole bytes, so a 10-dot width counts as 16.
  if (8 * ceil8(width) > kMaxWidthDots) return fail(kTooWide);
  if (8 * ceil8(height) > kMaxHeightDots) return fail(kTooHigh);

  const auto x_bytes = static_cast<std::uint32_t>(ceil8(width));
  const auto y_bytes = static_cast<std::uint32_t>(ceil8(height));
  std::vector<std::uint8_t> record;
  record.reserve(4 + std::size_t{8} * x_bytes * y_bytes);
  record.push_back(static_cast<std::uint8_t>(x_bytes & 0xFF));
  record.push_back(static_cast<std::uint8_t>(x_bytes >> 8));
  record.push_back(static_cast<std::uint8_t>(y_bytes & 0xFF));
  record.push_back(static_cast<std::uint8_t>(y_bytes >> 8));
  // Each of the padded columns is written top to bottom in 8-row groups, with the top row of a
  // group in bit 0x80. For a 10×5 image: x_bytes = 2 and y_bytes = 1, giving 4 + 16 bytes; dot (3,
  // 2) lands in byte 4 + 3 as 0x20, and columns 10 to 15 are zero bytes.
  for (std::uint32_t x = 0; x < 8 * x_bytes; ++x) {
    for (std::uint32_t group = 0; group < y_bytes; ++group) {
      std::uint8_t byte = 0;
      for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t y = 8 * group + i;
        if (x < width && y < height && image->black(x, y)) byte |= static_cast<std::uint8_t>(0x80 >> i);
      }
      record.push_back(byte);
    }
  }
  return record;
}

std::vector<std::uint8_t> picture_set(const std::vector<std::uint8_t>& header,
                                      const std::vector<std::uint8_t>& footer) {
  std::vector<std::uint8_t> set;
  set.reserve(1 + header.size() + footer.size());
  set.push_back(2);
  set.insert(set.end(), header.begin(), header.end());
  set.insert(set.end(), footer.begin(), footer.end());
  return set;
}

std::expected<void, Error> attach_stored_pictures(PrintFormSettings& settings) {
  auto header = from_base64(settings.receiptTop);
  // A failed header returns before the footer is decoded.
  if (!header) return std::unexpected(std::move(header.error()));
  auto footer = from_base64(settings.receiptBottom);
  if (!footer) return std::unexpected(std::move(footer.error()));
  std::vector<std::uint8_t> set = picture_set(*header, *footer);
  // The digest must be taken before `set` is moved out below.
  settings.stored_pictures_digest = util::md5_hex(set);
  settings.stored_pictures = std::move(set);
  return {};
}

}  // namespace printer::bitmap
