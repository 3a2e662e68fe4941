#pragma once
// Header and footer pictures: a Base64 BMP -> the record the printer keeps in its picture
// memory (the record of the ESC/POS command FS q), printed later with 1C 70 n 00.
//
// Stored-picture record:
//   0  xL, xH   X = ceil(width / 8), the width in bytes of 8 dots      X <= 1023 (8184 dots)
//   2  yL, yH   Y = ceil(height / 8), the height in bytes of 8 dots    Y <= 288 (2304 dots)
//   4  8·X·Y bytes: for each of the 8·X dot columns from the left, Y bytes from the top; the
//      high bit is the topmost dot; 1 prints black
// An absent picture is the record 00 00 00 00. Only pure black pixels print; there is no
// threshold or dithering.
//
// Picture set written into the printer: the count 2, the header record, the footer record.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "printer/error.hpp"
#include "printer/print_form_settings.hpp"

namespace printer::bitmap {

inline constexpr std::uint32_t kMaxWidthDots = 8184;
inline constexpr std::uint32_t kMaxHeightDots = 2304;

// The record of the fragment's "image"; four zero bytes without a fragment, without an image or
// for a picture 0 pixels wide or high. Fails with BitmapError when the text is not Base64, the
// bytes are not a BMP the reader accepts (uncompressed, 1, 4, 8 or 24 bits per pixel), or the
// picture is wider or higher than the picture memory allows (the width is tested first).
std::expected<std::vector<std::uint8_t>, Error> from_base64(const std::optional<PrintFormFragment>& fragment);

// The picture set: 2, then the header record, then the footer record.
std::vector<std::uint8_t> picture_set(const std::vector<std::uint8_t>& header,
                                      const std::vector<std::uint8_t>& footer);

// Converts the images of receiptTop and receiptBottom and sets `stored_pictures` to their picture
// set and `stored_pictures_digest` to its MD5 (32 lower-case hexadecimal digits). On failure the
// settings are left unchanged.
std::expected<void, Error> attach_stored_pictures(PrintFormSettings& settings);

}  // namespace printer::bitmap
