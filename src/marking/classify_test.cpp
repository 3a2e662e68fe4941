/*
 * Checks parse_code and raw_code against the rules stated in classify.hpp. A parameterised table
 * runs each recognised kind through parse_code and compares its kind, format, value and kept
 * bytes. Further tests cover texts that give nothing, where the 91 and 92 groups sit, the 255-byte
 * search limit, the GS1 alphabet check and the drive type that code_type() derives from the
 * format. The raw_code tests cover dropping characters that code page 866 lacks, the 32-character
 * cut and ill-formed UTF-8. The texts are built from the shared pieces below, so changing one
 * piece changes every case that uses it.
 */
#include "marking/classify.hpp"

#include <gtest/gtest.h>

#include <string>

namespace marking {
namespace {

// The GS byte 0x1D that ends a GS1 serial in the layouts under test.
const std::string kGs = "\x1d";
// Fourteen digits with a valid check digit: the ITF-14 case uses them alone, and the other layouts
// use them as the GTIN after "01".
const std::string kGtin = "04606203098187";
const std::string kSerial13 = "5f&'Ax(*+,-./";  // punctuation the GS1 alphabet allows
// Twenty capital letters, the longer serial that the tail-44 case must accept.
const std::string kSerial20 = "ABCDEFGHIJKLMNOPQRST";
// Base64 of 28 bytes 01..1C and their CRC-32, little-endian (computed with zlib).
const std::string kTail44 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHEwkKlg=";
// Only the length and alphabet of this tail matter, since code_type() gives Tail88 type 2 without
// reading the group.
const std::string kTail88 = std::string(44, 'Q') + std::string(44, 'w');

// One table row: a label for messages and test names, the scanned text, and the kind, format and
// value expected for it.
struct KindCase {
  const char* label;
  std::string text;
  CodeKind kind;
  MarkingFormat format;
  std::string value;
};

class Classification : public testing::TestWithParam<KindCase> {};

TEST_P(Classification, GivesKindFormatValueAndRaw) {
  const KindCase& c = GetParam();
  const auto code = parse_code(c.text);
  ASSERT_TRUE(code.has_value()) << c.label;
  EXPECT_EQ(code->kind, c.kind) << c.label;
  EXPECT_EQ(code->format, c.format) << c.label;
  EXPECT_EQ(code->value, c.value) << c.label;
  // Every text in the table is under 255 bytes, so raw must be the whole text, uncut.
  EXPECT_EQ(std::string(code->raw.begin(), code->raw.end()), c.text) << c.label;
}

// The rows show the rule order. The kmk-before-gs1 text is 29 characters long (2+14+2+7+1+3), so
// the short-code rule takes it first: it reads the first 14 characters as the GTIN and the next 7
// as the serial, which gives the odd value. Texts of 68 or 150 digits with a wrong check digit
// fail the digit rule and fall through to the excise rules; egais2 keeps 23 characters from offset
// 8, and egais3 keeps the first 14.
INSTANTIATE_TEST_SUITE_P(
    TenKinds, Classification,
    testing::Values(
        KindCase{"ean8", "96385074", CodeKind::ean8, MarkingFormat::Plain, "96385074"},
        KindCase{"ean13", "4601234567893", CodeKind::ean13, MarkingFormat::Plain, "4601234567893"},
        KindCase{"itf14", kGtin, CodeKind::itf14, MarkingFormat::Plain, kGtin},
        KindCase{"gs1", "01" + kGtin + "21" + "SERIAL12" + kGs + "3103000123", CodeKind::gs1, MarkingFormat::Plain,
                 "01" + kGtin + "21SERIAL12"},
        KindCase{"tail 88", "01" + kGtin + "21" + kSerial13 + kGs + "91EE06" + kGs + "92" + kTail88,
                 CodeKind::gs1m, MarkingFormat::Tail88, "01" + kGtin + "21" + kSerial13},
        KindCase{"tail 44, serial 20", "01" + kGtin + "21" + kSerial20 + kGs + "91EE07" + kGs + "92" + kTail44,
                 CodeKind::gs1m, MarkingFormat::Tail44, "01" + kGtin + "21" + kSerial20},
        KindCase{"tail 44, serial 13", "01" + kGtin + "21" + kSerial13 + "91EE07" + "92" + kTail44, CodeKind::gs1m,
                 MarkingFormat::Tail44, "01" + kGtin + "21" + kSerial13},
        KindCase{"8005, serial 7", "01" + kGtin + "21" + "Ab1-2_3" + kGs + "8005123456" + kGs + "93dGVz",
                 CodeKind::gs1m, MarkingFormat::Tail4, "01" + kGtin + "21Ab1-2_3"},
        KindCase{"93, serial 13", "01" + kGtin + "21" + kSerial13 + kGs + "93dGVz", CodeKind::gs1m,
                 MarkingFormat::Tail4, "01" + kGtin + "21" + kSerial13},
        KindCase{"93, serial 6", "01" + kGtin + "21" + "S3r!al" + kGs + "93dGVz", CodeKind::gs1m,
                 MarkingFormat::Tail4, "01" + kGtin + "21S3r!al"},
        KindCase{"kmk", kGtin + "ABC1234" + "AAAAbbbb", CodeKind::kmk, MarkingFormat::Short,
                 "01" + kGtin + "21ABC1234"},
        KindCase{"kmk before gs1", "01" + kGtin + "21" + "ABCDEFG" + kGs + "xyz", CodeKind::kmk,
                 MarkingFormat::Short, "01" + std::string("01") + kGtin.substr(0, 12) + "21" + kGtin.substr(12) + "21ABC"},
        KindCase{"fur", "RU-401301-AAA0277031", CodeKind::fur, MarkingFormat::Plain, "RU-401301-AAA0277031"},
        KindCase{"fur, small letters", "ab-12cd56-0123456789", CodeKind::fur, MarkingFormat::Plain,
                 "ab-12cd56-0123456789"},
        KindCase{"egais2", "22N00001" + std::string("0123456789ABCDEFGHIJKLM") + std::string(37, 'Z'),
                 CodeKind::egais2, MarkingFormat::Plain, "0123456789ABCDEFGHIJKLM"},
        KindCase{"egais3", "ABCDEFGHIJ1234" + std::string(136, '7'), CodeKind::egais3, MarkingFormat::Plain,
                 "ABCDEFGHIJ1234"},
        KindCase{"68 digits, wrong check digit", std::string(67, '1') + "0", CodeKind::egais2, MarkingFormat::Plain,
                 std::string(23, '1')},
        KindCase{"150 digits, wrong check digit", std::string(149, '1') + "2", CodeKind::egais3,
                 MarkingFormat::Plain, std::string(14, '1')}),
    [](const testing::TestParamInfo<KindCase>& info) {
      // Test names may hold only letters, digits and underscores, so every other label character,
      // such as the space and comma in "tail 44, serial 20", becomes an underscore.
      std::string name;
      for (const char* p = info.param.label; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(Classification, UnrecognisedTextsGiveNothing) {
  // Each text fails every rule. The 68- and 150-digit texts show that a valid check digit ends the
  // search, even though an excise length would fit.
  const std::string cases[] = {
      "",
      "123456789012",                   // valid check digit, but no EAN/ITF length
      std::string(67, '1') + "5",       // 68 digits with a valid check digit: no later rule is tried
      std::string(150, '1'),            // likewise 150
      "96385075",                       // wrong check digit, fits nothing else
      "01" + kGtin + "21" + "SERIAL12",  // GS1 serial without the separator after it
      "22n00001" + std::string(60, 'Z'),  // excise mark with a small letter
      std::string(67, 'Z'),             // excise alphabet, wrong length
      "RU-401301-AAA027703",            // fur layout one short
      "RU 401301-AAA0277031",           // a space where the hyphen belongs
      "0460620309818A" + std::string(15, 'B'),  // 29 characters, but not 14 digits first
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_code(text).has_value()) << text;
}

TEST(Classification, TailGroupPositionsPointAtTheGroups) {
  // Traced positions: "01" and the GTIN take bytes 0 to 15, "21" takes 16 to 17, the serial 18 to
  // 30 and GS byte 31, so "91" starts at 32. "91EE06" ends at 37, GS is byte 38, and "92" starts
  // at 39.
  const std::string text = "01" + kGtin + "21" + kSerial13 + kGs + "91EE06" + kGs + "92" + kTail88;
  const auto code = parse_code(text);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->ai91_start, 32u);
  EXPECT_EQ(code->ai92_start, 39u);
  EXPECT_EQ(text.substr(code->ai91_start, 2), "91");
  EXPECT_EQ(text.substr(code->ai92_start, 2), "92");
}

TEST(Classification, GreedyMiddleTakesTheLastFittingGroup91) {
  // "91" also appears in the serial's neighbourhood; the greedy middle skips to the last one after
  // which a full tail follows.
  const std::string text = "01" + kGtin + "21" + kSerial13 + "91ab91EE07" + kGs + "92" + kTail44;
  // "91" occurs at 31, straight after the serial, and again at 35; GS follows "EE07" at byte 41,
  // so "92" is at 42, and 35 rather than 31 is expected.
  const auto code = parse_code(text);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->format, MarkingFormat::Tail44);
  EXPECT_EQ(code->ai91_start, 35u);
  EXPECT_EQ(code->ai92_start, 42u);
}

TEST(Classification, OnlyTheFirst255BytesAreSearchedAndKept) {
  // The tail lies beyond byte 255, so the code is only a plain GS1 string, its raw bytes cut.
  const std::string head = "01" + kGtin + "21" + kSerial13 + kGs;
  // The head is 32 bytes and the filler 230, so "91" starts at byte 262, past the 255 that are
  // searched; the GS after the serial still makes the text a plain GS1 string.
  const std::string text = head + std::string(230, 'x') + "91EE06" + kGs + "92" + kTail88;
  const auto code = parse_code(text);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->kind, CodeKind::gs1);
  EXPECT_EQ(code->raw.size(), 255u);
  EXPECT_EQ(std::string(code->raw.begin(), code->raw.end()), text.substr(0, 255));

  // A marking code padded past 255 bytes keeps its first 255.
  const std::string marked = "01" + kGtin + "21" + kSerial13 + kGs + "91EE06" + kGs + "92" + kTail88;
  // The 129-byte marking code, a GS and 200 filler bytes make 330 bytes. The whole tail lies
  // within the first 255, so the format survives the cut.
  const auto long_code = parse_code(marked + kGs + std::string(200, 'y'));
  ASSERT_TRUE(long_code.has_value());
  EXPECT_EQ(long_code->format, MarkingFormat::Tail88);
  EXPECT_EQ(long_code->raw.size(), 255u);
}

TEST(Classification, CharacterOutsideTheGs1AlphabetSkipsTheGs1Layouts) {
  // The space in the serial is outside the GS1 alphabet, and no later rule fits either.
  EXPECT_FALSE(parse_code("01" + kGtin + "21" + "SERIAL 2" + kGs + "x").has_value());
  // Without the alphabet check the unanchored pattern would accept this one.
  EXPECT_FALSE(parse_code("01" + kGtin + "21" + kSerial13 + kGs + "93dGVz#").has_value());
}

TEST(Classification, CodeTypeFollowsTheFormat) {
  // Returns -1 after a failed expectation, so a missing code shows up as a mismatch instead of
  // stopping the test.
  const auto type_of = [](const std::string& text) {
    const auto code = parse_code(text);
    EXPECT_TRUE(code.has_value()) << text;
    return code ? int{code->code_type()} : -1;
  };
  EXPECT_EQ(type_of("4601234567893"), 0);
  EXPECT_EQ(type_of(kGtin + "ABC1234" + "AAAAbbbb"), 1);
  EXPECT_EQ(type_of("01" + kGtin + "21" + kSerial13 + kGs + "91EE06" + kGs + "92" + kTail88), 2);
  // kTail44 decodes to 32 bytes whose CRC holds, so this code is type 3.
  EXPECT_EQ(type_of("01" + kGtin + "21" + kSerial13 + kGs + "91EE07" + kGs + "92" + kTail44), 3);
  EXPECT_EQ(type_of("01" + kGtin + "21" + kSerial13 + kGs + "93dGVz"), 5);

  // Tails that are not the 32-byte signature record, or whose CRC does not hold, are type 4.
  const std::string tails[] = {
      "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHE0kKlg=",  // CRC off by one bit
      std::string(42, 'A') + "==",                   // 31 bytes
      std::string(44, 'A'),                          // 33 bytes
      "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHEwkKlh=",  // non-zero bits before the padding
  };
  // Each tail is still 44 characters long, so classification still gives Tail44 and only the check
  // in code_type() decides the type.
  for (const auto& tail : tails) {
    EXPECT_EQ(type_of("01" + kGtin + "21" + kSerial13 + kGs + "91EE07" + kGs + "92" + tail), 4) << tail;
  }
}

TEST(RawCode, KeepsCodePageCharactersAndCutsTo32) {
  // The euro sign is not in code page 866, so it is dropped from value while raw keeps its bytes.
  const auto cyrillic = raw_code("Код €товара");
  EXPECT_EQ(cyrillic.kind, CodeKind::unknown);
  EXPECT_EQ(cyrillic.format, MarkingFormat::Plain);
  EXPECT_EQ(cyrillic.value, "Код товара");
  EXPECT_EQ(std::string(cyrillic.raw.begin(), cyrillic.raw.end()), "Код €товара");

  std::string long_text;
  // Each ж takes two UTF-8 bytes: 40 of them give 80 raw bytes, under 255, while value keeps 32
  // characters.
  for (int i = 0; i < 40; ++i) long_text += "ж";
  const auto cut = raw_code(long_text);
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += "ж";
  EXPECT_EQ(cut.value, expected);
  EXPECT_EQ(cut.raw.size(), 80u);

  // Characters dropped before the cut do not count towards the 32.
  const auto dropped = raw_code("€€€" + std::string(40, 'a'));
  EXPECT_EQ(dropped.value, std::string(32, 'a'));

  // 300 bytes exceed kMaxRawLength, so raw stops at 255, while value is cut to 32 characters on
  // its own terms.
  const std::string bytes = std::string(300, 'b');
  const auto long_raw = raw_code(bytes);
  EXPECT_EQ(long_raw.raw.size(), 255u);
  EXPECT_EQ(long_raw.value, std::string(32, 'b'));
}

TEST(RawCode, IllFormedUtf8IsReplacedAndDropped) {
  // The literal is split so that 'b' is not read as part of the \xff escape, and the explicit
  // length 4 keeps the bytes as written. Byte 0xff is not valid UTF-8, so it is replaced and then
  // dropped like any other character that code page 866 lacks.
  const auto code = raw_code(std::string("a\xff" "b?", 4));
  EXPECT_EQ(code.value, "ab?");
  EXPECT_EQ(code.raw, (std::vector<std::uint8_t>{'a', 0xff, 'b', '?'}));
  // Empty input gives an empty value rather than a failure.
  EXPECT_EQ(raw_code("").value, "");
}

}  // namespace
}  // namespace marking
