// Header and footer pictures: stored-picture records byte for byte from BMP files of every
// accepted kind, the size limits and each picture fault.

#include "printer/bitmap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "printer/test_support.hpp"
#include "util/base64.hpp"
#include "util/md5.hpp"

namespace printer::bitmap {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits of `v` little-endian at `at` and `at + 1` and drops the higher bits; `b`
// must already be long enough, because indexing does not grow the vector.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Little-endian 32-bit write as two 16-bit halves, low half first; for example 0x12345678 becomes
// 78 56 34 12.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// Colours are 0xRRGGBB, so a 24-bit pixel prints only when all three channels are zero.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Describes the file that make_bmp writes. The defaults give a 1 × 1, 24-bit, bottom-up file with
// the 40-byte header, and every pixel is 0: black in 24 bits, palette index 0 otherwise.
struct BmpShape {
  // make_bmp writes pixel values only for 24, 8, 4 and 1 bits; for any other count the rows are
  // still sized from it but stay zero.
  std::uint16_t bits = 24;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // 24 bits: 0xRRGGBB; up to 8 bits: the palette index. Null leaves every pixel 0.
  std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)> pixel;  // y = 0 is the top row
  // Written in the file blue, green, red. With the 40-byte header its length is also stored as the
  // "colours used" count.
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  // Rows are stored top row first. Only the 40-byte header marks this, by a negative height.
  bool top_down = false;
  bool core_header = false;  // the 12-byte header of the oldest files
};

// A BMP file written the way image editors write them.
Bytes make_bmp(const BmpShape& shape) {
  // The info header follows the 14-byte file header. Palette entries take 3 bytes (blue, green,
  // red) after the 12-byte header and 4 bytes (with a zero fourth byte) after the 40-byte one.
  const std::uint32_t header = shape.core_header ? 12 : 40;
  const std::uint32_t entry = shape.core_header ? 3 : 4;
  const std::uint32_t palette_bytes = static_cast<std::uint32_t>(shape.palette.size()) * entry;
  // Each row is padded to a multiple of 4 bytes: 24 bits × width 1 gives (24 + 31) / 32 × 4 = 4
  // bytes, and 24 bits × width 9 gives (216 + 31) / 32 × 4 = 28.
  const std::uint32_t stride = (shape.bits * shape.width + 31) / 32 * 4;
  // The pixel data starts right after the file header, the info header and the palette; for the
  // default shape that is 14 + 40 + 0 = 54.
  const std::uint32_t offset = 14 + header + palette_bytes;
  // The buffer is zero-filled, so every field not set below stays 0. That covers the reserved
  // bytes, the compression (0, none) and the pixel padding. It also lets the 4-bit and 1-bit cases
  // OR their values in.
  Bytes b(offset + std::size_t{stride} * shape.height, 0);
  b[0] = 'B';
  b[1] = 'M';
  // The file size goes at offset 2 and the pixel data offset at offset 10.
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, offset);
  put32(b, 14, header);
  if (shape.core_header) {
    put16(b, 18, shape.width);
    put16(b, 20, shape.height);
    put16(b, 22, 1);
    put16(b, 24, shape.bits);
  } else {
    put32(b, 18, shape.width);
    // A top-down picture stores its height as the two's complement of the row count; for example
    // height 10 becomes 0xFFFFFFF6.
    put32(b, 22, shape.top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(shape.height)) : shape.height);
    put16(b, 26, 1);
    put16(b, 28, shape.bits);
    // The "colours used" count at offset 46. The tests zero it or set it beyond the palette to
    // reach the reader's other palette rules.
    put32(b, 46, static_cast<std::uint32_t>(shape.palette.size()));
  }
  for (std::size_t i = 0; i < shape.palette.size(); ++i) {
    // Entry i sits after the info header; the fourth byte of a 4-byte entry stays zero.
    const std::size_t at = 14 + header + i * entry;
    b[at] = static_cast<std::uint8_t>(shape.palette[i]);
    b[at + 1] = static_cast<std::uint8_t>(shape.palette[i] >> 8);
    b[at + 2] = static_cast<std::uint8_t>(shape.palette[i] >> 16);
  }
  // Without a pixel function the pixel bytes stay zero, which is enough for tests that only check
  // sizes or headers.
  if (!shape.pixel) return b;
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    // A bottom-up file stores the top row last; with height 10, y = 0 goes to file row 9.
    const std::uint32_t file_row = shape.top_down ? y : shape.height - 1 - y;
    const std::size_t row = offset + std::size_t{file_row} * stride;
    for (std::uint32_t x = 0; x < shape.width; ++x) {
      const std::uint32_t v = shape.pixel(x, y);
      switch (shape.bits) {
        case 24:
          b[row + 3 * x] = static_cast<std::uint8_t>(v);
          b[row + 3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
          b[row + 3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
          break;
        case 8: b[row + x] = static_cast<std::uint8_t>(v); break;
        // At 4 bits an even x takes the high nibble of its byte and an odd x the low one; `v` is
        // expected to fit in 4 bits.
        case 4: b[row + x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v); break;
        // At 1 bit, x = 0 is bit 7 of byte 0; for example x = 9 is bit 6 of byte 1.
        case 1: b[row + x / 8] |= static_cast<std::uint8_t>(v << (7 - x % 8)); break;
      }
    }
  }
  return b;
}

// Takes the file by value, so the caller's copy stays intact while one 32-bit field is
// overwritten.
Bytes patched(Bytes file, std::size_t at, std::uint32_t value) {
  put32(file, at, value);
  return file;
}

// A fragment with only `image` set, to the Base64 text of the file; the other fields keep their
// defaults.
std::optional<PrintFormFragment> with_image(const Bytes& file) {
  PrintFormFragment fragment;
  fragment.image = util::base64::encode(file);
  return fragment;
}

// Prefixes a failure with "error: ", so an unexpected failure shows its message inside the
// mismatch output rather than as a bare assertion.
std::string record_hex(const Bytes& file) {
  auto record = from_base64(with_image(file));
  if (!record) return "error: " + record.error().text();
  return test::hex(*record);
}

// Returns the literal "no error" on success, so a file that converts fails the expected-message
// comparison visibly.
std::string error_text(const Bytes& file) {
  auto record = from_base64(with_image(file));
  return record ? "no error" : record.error().text();
}

// A 58-byte file written by hand: the 14-byte file header, the 40-byte info header, then one
// 24-bit pixel 00 00 00 padded to 4 bytes. Its record is X = 1 and Y = 1, followed by 8 columns of
// one byte each; only the first column holds a dot, so its byte is 0x80 (the top dot in the high
// bit).
TEST(FromBase64, OneBlackPixelFromAHandWrittenFile) {
  const Bytes file{0x42, 0x4D, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,  // file
                   0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,              // size, w, h
                   0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,              // planes, bits
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // one black pixel, padded row
  // Guards the hand count: 14 + 40 + 4 = 58, the same value as the size field 0x3A at offset 2.
  ASSERT_EQ(file.size(), 58u);
  EXPECT_EQ(record_hex(file), "01 00 01 00 80 00 00 00 00 00 00 00");
}

// All four ways to get the empty record: no fragment, a fragment with text but no image, zero
// width, and zero height.
TEST(FromBase64, NoPictureIsFourZeroBytes) {
  EXPECT_EQ(test::hex(from_base64(std::nullopt).value()), "00 00 00 00");
  PrintFormFragment text_only;
  text_only.text = "text";
  EXPECT_EQ(test::hex(from_base64(text_only).value()), "00 00 00 00");
  EXPECT_EQ(record_hex(make_bmp({.width = 0, .height = 5})), "00 00 00 00");
  EXPECT_EQ(record_hex(make_bmp({.width = 5, .height = 0})), "00 00 00 00");
}

// Width 9 needs X = ceil(9 / 8) = 2, so the record has 16 dot columns of Y = 1 byte each. The 9
// black pixels fill the first nine columns with 0x80, and the 7 padding columns are 00.
TEST(FromBase64, NinePixelsWideTakeTwoBytesOfWidth) {
  std::string expected = "02 00 01 00";
  for (int i = 0; i < 16; ++i) expected += i < 9 ? " 80" : " 00";
  EXPECT_EQ(record_hex(make_bmp({.width = 9, .height = 1, .pixel = [](auto, auto) { return kBlack; }})), expected);
}

// 2 × 10 pixels, black at (0, 0), (0, 8) and (1, 9): 8 dot columns of two bytes each.
constexpr std::string_view kColumnsRecord =
    "01 00 02 00 80 80 00 40 00 00 00 00 00 00 00 00 00 00 00 00";

// Black at (0, 0), (0, 8) and (1, 9) on a 2 × 10 picture, so Y = 2. Column 0 gets 0x80 in both
// bytes (y = 0 and y = 8 are each the top bit of a byte). Column 1 gets 00 and then 0x40 (y = 9 is
// the second bit of its second byte). The remaining six columns are 00 00, which gives
// kColumnsRecord.
std::uint32_t three_dots(std::uint32_t x, std::uint32_t y, std::uint32_t black, std::uint32_t white) {
  return (x == 0 && (y == 0 || y == 8)) || (x == 1 && y == 9) ? black : white;
}

// Every accepted file layout must give the same record. Palette index 1 is black in each palette,
// so index files match the 24-bit ones.
TEST(FromBase64, ColumnsFromTheLeftHighBitOnTopEveryPixelKind) {
  const auto rgb = [](std::uint32_t x, std::uint32_t y) { return three_dots(x, y, kBlack, kWhite); };
  const auto index_1 = [](std::uint32_t x, std::uint32_t y) { return three_dots(x, y, 1, 0); };
  // The 8-bit shape carries a third entry that is nearly black, to show that an unused palette
  // entry has no effect.
  const BmpShape shapes[] = {
      {.bits = 24, .width = 2, .height = 10, .pixel = rgb},
      {.bits = 24, .width = 2, .height = 10, .pixel = rgb, .top_down = true},
      {.bits = 24, .width = 2, .height = 10, .pixel = rgb, .core_header = true},
      {.bits = 1, .width = 2, .height = 10, .pixel = index_1, .palette = {kWhite, kBlack}},
      {.bits = 1, .width = 2, .height = 10, .pixel = index_1, .palette = {kWhite, kBlack}, .core_header = true},
      {.bits = 4, .width = 2, .height = 10, .pixel = index_1, .palette = {kWhite, kBlack}},
      {.bits = 4, .width = 2, .height = 10, .pixel = index_1, .palette = {kWhite, kBlack}, .top_down = true},
      {.bits = 8, .width = 2, .height = 10, .pixel = index_1, .palette = {kWhite, kBlack, 0x010101}},
  };
  for (const BmpShape& shape : shapes) {
    EXPECT_EQ(record_hex(make_bmp(shape)), kColumnsRecord)
        << shape.bits << " bits, top_down " << shape.top_down << ", core " << shape.core_header;
  }
}

// Each of these colours is off black in at least one channel, by as little as one step, and so
// prints white.
TEST(FromBase64, OnlyPureBlackPrints) {
  for (std::uint32_t colour : {0x010101u, 0x000001u, 0x010000u, 0x000100u, 0x808080u, kWhite}) {
    EXPECT_EQ(record_hex(make_bmp({.pixel = [colour](auto, auto) { return colour; }})),
              "01 00 01 00 00 00 00 00 00 00 00 00")
        << std::hex << colour;
  }
  // A palette colour decides, not the index; an index beyond the palette prints white.
  EXPECT_EQ(record_hex(make_bmp({.bits = 8, .pixel = [](auto, auto) { return 1; }, .palette = {kBlack, kBlack}})),
            "01 00 01 00 80 00 00 00 00 00 00 00");
  // Index 2 lies beyond the two-entry palette and prints white even though both entries are black.
  EXPECT_EQ(record_hex(make_bmp({.bits = 8, .pixel = [](auto, auto) { return 2; }, .palette = {kBlack, kBlack}})),
            "01 00 01 00 00 00 00 00 00 00 00 00");
  // Without a "colours used" count the palette has 2^bits entries.
  Bytes file = make_bmp({.bits = 1, .pixel = [](auto, auto) { return 1; }, .palette = {kWhite, kBlack}});
  // With the count at offset 46 zeroed, a 1-bit file's palette is read as 2 entries, so index 1
  // still finds black.
  put32(file, 46, 0);
  EXPECT_EQ(record_hex(file), "01 00 01 00 80 00 00 00 00 00 00 00");
}

// Both 8184 and 8177 dots round up to X = 1023 = 0x03FF, written "ff 03". With height 1 (Y = 1)
// the record is 4 + 8 × 1023 bytes. Each black column is 0x80 and each padding column 00: 8184 −
// 8177 = 7 of them for the narrower picture.
TEST(FromBase64, TheLargestPicturesTheMemoryHolds) {
  const auto black = [](auto, auto) { return 1u; };
  const std::vector<std::uint32_t> palette{kWhite, kBlack};
  for (std::uint32_t width : {8184u, 8177u}) {
    auto record = from_base64(with_image(make_bmp({.bits = 1, .width = width, .height = 1, .pixel = black, .palette = palette})));
    ASSERT_TRUE(record) << width;
    ASSERT_EQ(record->size(), 4u + 8184u);
    EXPECT_EQ(test::hex(std::span(*record).first(4)), "ff 03 01 00");
    EXPECT_EQ(std::count(record->begin() + 4, record->end(), 0x80), static_cast<std::ptrdiff_t>(width));
    EXPECT_EQ(std::count(record->begin() + 4, record->end(), 0x00), static_cast<std::ptrdiff_t>(8184 - width));
  }
  // Height 2304 gives Y = 288 = 0x0120, written "20 01". Width 1 gives X = 1, so the record holds
  // 8 columns of 288 bytes after its 4-byte head.
  auto high = from_base64(with_image(make_bmp({.bits = 1, .width = 1, .height = 2304, .palette = palette})));
  ASSERT_TRUE(high);
  EXPECT_EQ(test::hex(std::span(*high).first(4)), "01 00 20 01");
  EXPECT_EQ(high->size(), 4u + 8u * 288u);
}

// One dot over either limit is refused with its own message. When both limits are exceeded, the
// width message wins.
TEST(FromBase64, PicturesBeyondTheMemoryAreRefusedWidthFirst) {
  const std::vector<std::uint32_t> palette{kWhite, kBlack};
  EXPECT_EQ(error_text(make_bmp({.bits = 1, .width = 8185, .height = 1, .palette = palette})),
            "Ширина изображения превышает максимально допустимую");
  EXPECT_EQ(error_text(make_bmp({.bits = 1, .width = 1, .height = 2305, .palette = palette})),
            "Высота изображения превышает максимально допустимую");
  EXPECT_EQ(error_text(make_bmp({.bits = 1, .width = 9000, .height = 3000, .palette = palette})),
            "Ширина изображения превышает максимально допустимую");
}

// Each text must fail as a BitmapError with the decode prefix followed by some detail, whatever
// the reason the decoder gives.
TEST(FromBase64, TextThatIsNotBase64) {
  for (const char* image : {"not base64!", "QUJD=", "QQ"}) {
    PrintFormFragment fragment;
    fragment.image = image;
    auto record = from_base64(fragment);
    ASSERT_FALSE(record) << image;
    // `get` yields null for any other error kind, so this checks the kind of the error, not just
    // that a failure occurred.
    ASSERT_NE(record.error().get<Error::BitmapError>(), nullptr);
    const std::string prefix = "Ошибка декодирования изображения из base64: ";
    EXPECT_TRUE(record.error().text().starts_with(prefix)) << record.error().text();
    EXPECT_GT(record.error().text().size(), prefix.size());
  }
}

TEST(FromBase64, BytesThatAreNotAnAcceptedBmp) {
  const Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00};
  // A valid 4 × 4 24-bit file. Each case below spoils one field of it or cuts it short.
  Bytes good = make_bmp({.bits = 24, .width = 4, .height = 4});
  // Patches a 32-bit field by default. `wide = false` rewrites only 16 bits, as needed for the bit
  // count at offset 28, which sits next to the compression field at 30.
  auto changed = [&](std::size_t at, std::uint32_t value, bool wide = true) {
    if (wide) return patched(good, at, value);
    Bytes b = good;
    put16(b, at, value);
    return b;
  };
  const std::pair<std::string, Bytes> cases[] = {
      {"png", png},
      {"empty", {}},
      {"cut header", Bytes(good.begin(), good.begin() + 30)},
      {"cut pixels", Bytes(good.begin(), good.end() - 1)},
      {"unknown header size", changed(14, 20)},
      {"16 bits", changed(28, 16, false)},
      {"32 bits", changed(28, 32, false)},
      {"0 bits", changed(28, 0, false)},
      {"run-length compressed", changed(30, 1)},
      {"bit fields", changed(30, 3)},
      {"negative width", changed(18, 0xFFFFFFFC)},
      {"pixels beyond the end", changed(10, 0xFFFFFFF0)},
      {"huge height", changed(22, 0x7FFFFFFF)},
      {"palette beyond the end", patched(make_bmp({.bits = 8, .palette = {kWhite}}), 46, 256)},
      {"palette larger than the bits allow", patched(make_bmp({.bits = 1, .palette = {kWhite, kBlack}}), 46, 3)},
  };
  // Every unreadable file shares this prefix and must add a non-empty reason after it.
  const std::string prefix = "Ошибка чтения bmp-изображения: ";
  for (const auto& [name, file] : cases) {
    const std::string text = error_text(file);
    EXPECT_TRUE(text.starts_with(prefix)) << name << ": " << text;
    EXPECT_GT(text.size(), prefix.size()) << name;
  }
}

// The expected set is the count 2, the 12-byte header record (X = 1, Y = 1, 0x80 and seven zero
// columns), then the 4 zero bytes of the footer, which has text but no picture: 1 + 12 + 4 = 17
// bytes.
TEST(AttachStoredPictures, TheSetAndItsDigest) {
  PrintFormSettings settings;
  settings.receiptTop = with_image(make_bmp({.pixel = [](auto, auto) { return kBlack; }}));
  settings.receiptBottom = PrintFormFragment{.text = "footer without a picture"};
  ASSERT_TRUE(attach_stored_pictures(settings));
  const Bytes expected{0x02, 0x01, 0x00, 0x01, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(settings.stored_pictures, expected);
  // The digest is computed over exactly the bytes stored in `stored_pictures`.
  EXPECT_EQ(settings.stored_pictures_digest, util::md5_hex(expected));
  ASSERT_EQ(settings.stored_pictures_digest->size(), 32u);

  // Starts from settings that converted, clears both outputs and breaks only the footer image.
  // After the failure both outputs stay empty, which shows that nothing is written when either
  // picture fails.
  PrintFormSettings broken = settings;
  broken.receiptBottom->image = "@@@@";
  broken.stored_pictures.reset();
  broken.stored_pictures_digest.reset();
  auto failed = attach_stored_pictures(broken);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(broken.stored_pictures);
  EXPECT_FALSE(broken.stored_pictures_digest);
}

}  // namespace
}  // namespace printer::bitmap
