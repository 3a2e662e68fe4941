// Printer command generation: complete command lists for small printouts, with and without the
// receipt header and footer.

#include "printer/command_generator.hpp"

#include <gtest/gtest.h>

#include "printer/test_support.hpp"

namespace printer::command_generator {
namespace {

using formatter::FormattedLine;
using test::show;
using test::text_line;
using Strings = std::vector<std::string>;

// A plain line whose bytes are the given ASCII text, with no style and no barcode set.
FormattedLine text(std::string_view ascii, Alignment alignment = Alignment::LEFT) {
  FormattedLine line;
  line.data = test::bytes(ascii);
  line.alignment = alignment;
  return line;
}

FormattedLine styled(std::string_view ascii, bool bold, bool double_height, bool double_width) {
  FormattedLine line = text(ascii);
  line.bold = bold;
  line.double_height = double_height;
  line.double_width = double_width;
  return line;
}

// A barcode line carries its data as the line bytes, the same bytes generate sends after the
// barcode header.
FormattedLine barcode(std::string_view data, BarcodeType type, Alignment alignment = Alignment::LEFT) {
  FormattedLine line = text(data, alignment);
  line.barcode = type;
  return line;
}

// globalFont B is what makes generate use the small font, seen below as mode 11 01 and spacing 16.
PrintFormSettings small_font_settings() {
  PrintFormSettings settings;
  settings.globalFont = Font::B;
  return settings;
}

// Each list starts with 00, left alignment 12 00, mode 11 00 and spacing 1e (30 dots); lines that
// match that state add no further command.
TEST(Generate, TwoPlainLinesInTheNormalFont) {
  EXPECT_EQ(show(generate({text("line 1"), text("line 2")}, {}, false)),
            (Strings{"00", "12 00", "11 00", "80 1b 33 1e", text_line("line 1"), text_line("line 2")}));
}

// Even with no lines at all, the two closing space lines are sent.
TEST(Generate, TheSmallFontSetsModeSpacingAndTwoClosingBlankLines) {
  EXPECT_EQ(show(generate({text("line 1"), text("line 2")}, small_font_settings(), false)),
            (Strings{"00", "12 00", "11 01", "80 1b 33 16", text_line("line 1"), text_line("line 2"), "20 20",
                     "20 20"}));
  EXPECT_EQ(show(generate({}, small_font_settings(), false)),
            (Strings{"00", "12 00", "11 01", "80 1b 33 16", "20 20", "20 20"}));
}

// Bold gives mode 08, and each mode change resends the spacing; in the small font x is 01|08|10|20
// = 39 and y is 01|10 = 11.
TEST(Generate, ModeAndSpacingOnlyWhereTheFontChanges) {
  EXPECT_EQ(show(generate({text("a"), styled("b", true, false, false), styled("c", true, false, false), text("d")}, {},
                          false)),
            (Strings{"00", "12 00", "11 00", "80 1b 33 1e", text_line("a"), "11 08", "80 1b 33 1e", text_line("b"),
                     text_line("c"), "11 00", "80 1b 33 1e", text_line("d")}));
  EXPECT_EQ(show(generate({styled("x", true, true, true), styled("y", false, true, false)}, small_font_settings(),
                          false)),
            (Strings{"00", "12 00", "11 01", "80 1b 33 16", "11 39", "80 1b 33 16", text_line("x"), "11 11",
                     "80 1b 33 16", text_line("y"), "20 20", "20 20"}));
}

// Alignment bytes are 00 left, 01 centre and 02 right; the second centred line sends none.
TEST(Generate, AlignmentOnlyWhereItChanges) {
  EXPECT_EQ(show(generate({text("a", Alignment::CENTER), text("b", Alignment::CENTER), text("c", Alignment::RIGHT),
                           text("d")},
                          {}, false)),
            (Strings{"00", "12 00", "11 00", "80 1b 33 1e", "12 01", text_line("a"), text_line("b"), "12 02",
                     text_line("c"), "12 00", text_line("d")}));
}

// QR data goes out unchanged under code 21; the text line after it resends mode and spacing
// because the tracked barcode changed, and 12 00 because its alignment did.
TEST(Generate, Barcodes) {
  EXPECT_EQ(show(generate({barcode("QR-DATA", BarcodeType::QR, Alignment::CENTER), text("after")}, {}, false)),
            (Strings{"00", "12 00", "11 00", "80 1b 33 1e", "12 01", "21 " + test::hex(test::bytes("QR-DATA")),
                     "11 00", "80 1b 33 1e", "12 00", text_line("after")}));
  // A barcode line changes the tracked state without a mode command; a second barcode of another
  // type sends none either.
  EXPECT_EQ(show(generate({barcode("4601234567893", BarcodeType::EAN13), barcode("12345670", BarcodeType::EAN8),
                           barcode("AB-1", BarcodeType::CODE39)},
                          {}, false)),
            (Strings{"00", "12 00", "11 00", "80 1b 33 1e",
                     "80 1d 68 18 1d 6b 43 0d 34 36 30 31 32 33 34 35 36 37 38 39 33",
                     "80 1d 68 18 1d 6b 44 08 31 32 33 34 35 36 37 30", "80 1d 68 18 1d 6b 45 04 41 42 2d 31"}));
}

TEST(Generate, LinearBarcodeDataBeyondTheLengthByteIsCutNeverWrapped) {
  // The parser refuses such lines; a line made elsewhere still gets a consistent command.
  const auto commands = generate({barcode(std::string(300, '7'), BarcodeType::CODE39)}, {}, false);
  // 300 bytes give start, alignment, mode, spacing and the barcode, whose data is the 7-byte
  // header plus 255 bytes, with the length byte at index 6 equal to FF.
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[4].data.size(), 7u + 255u);
  EXPECT_EQ(commands[4].data[6], 0xFF);
}

// A header or footer with the given text; an unset alignment is centred by print_fragment, and an
// unset font is not the small one.
PrintFormFragment fragment(std::string text_lines, std::optional<Alignment> alignment = {},
                           std::optional<Font> font = {}) {
  PrintFormFragment f;
  f.text = std::move(text_lines);
  f.alignment = alignment;
  f.font = font;
  return f;
}

TEST(Generate, ReceiptHeaderAndFooterWithThePicturesAndTheTailAfterTheFooter) {
  PrintFormSettings settings;
  settings.receiptTop = fragment("TOP 1\nTOP 2", Alignment::LEFT, Font::B);
  settings.receiptTop->image = "picture";
  settings.receiptBottom = fragment("BYE\r\n", std::nullopt, Font::A);
  settings.receiptBottom->image = "picture";
  settings.receiptBottom->imagePosition = ImagePosition::after;

  // The empty line and the three spaces form the blank tail, so only body is printed before the
  // footer.
  const std::vector<FormattedLine> lines{text("body", Alignment::CENTER), text(""), text("   ")};
  // The header sends font B and left alignment, then generate's reset sends 12 00, 11 00 and
  // spacing 1e before the body; the footer has no alignment, so it is centred, and "BYE\r\n"
  // yields the single line BYE.
  EXPECT_EQ(show(generate(lines, settings, true)),
            (Strings{"00",
                     // header: small font, left, picture 1 before its text
                     "11 01", "80 1b 33 16", "12 00", "80 1c 70 01 00", text_line("TOP 1"), text_line("TOP 2"),
                     "12 00", "11 00", "80 1b 33 1e",
                     // body
                     "12 01", text_line("body"),
                     // footer: normal font, centred by default, picture 2 after its text
                     "11 00", "80 1b 33 1e", "12 01", text_line("BYE"), "80 1c 70 02 00",
                     // the blank lines that ended the body, against the state the body left
                     "12 00", "20", text_line("   ")}));

  // Without pictures (every printout but a receipt) the fragments are left out.
  EXPECT_EQ(show(generate(lines, settings, false)),
            (Strings{"00", "12 00", "11 00", "80 1b 33 1e", "12 01", text_line("body"), "12 00", "20",
                     text_line("   ")}));
}

TEST(Generate, AnAllBlankBodyPutsEveryLineAfterTheFooter) {
  PrintFormSettings settings = small_font_settings();
  settings.receiptBottom = fragment("END");
  // body_size is 0, so the footer follows the preamble directly, and both blank lines, " " and
  // then the empty one as a bare 20, come after it and before the two closing space lines.
  EXPECT_EQ(show(generate({text(" "), text("")}, settings, true)),
            (Strings{"00", "12 00", "11 01", "80 1b 33 16", "11 00", "80 1b 33 1e", "12 01", text_line("END"),
                     text_line(" "), "20", "20 20", "20 20"}));
}

TEST(PrintFragment, OnlyWithTextOrImage) {
  std::vector<PrintCommand> commands;
  PrintFormFragment empty;
  empty.alignment = Alignment::RIGHT;
  empty.font = Font::B;
  // Alignment and font alone print nothing.
  print_fragment(commands, empty, 1);
  EXPECT_TRUE(commands.empty());

  PrintFormFragment picture_only;
  picture_only.image = "x";
  print_fragment(commands, picture_only, 2);
  // An image without text still gets mode, spacing and the default centring before picture 2.
  EXPECT_EQ(show(commands), (Strings{"11 00", "80 1b 33 1e", "12 01", "80 1c 70 02 00"}));
}

TEST(PrintFragment, LinesAreEncodedAndCutTo1000Bytes) {
  std::vector<PrintCommand> commands;
  // Seven commands are expected: mode, spacing and alignment, then four lines; the empty middle
  // line is a bare 20, Ж encodes as 86 and € comes out as 3f.
  print_fragment(commands, fragment(std::string(1500, 'x') + "\nЖ€\n\nlast"), 1);
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(commands[3].data, std::vector<std::uint8_t>(1000, 'x'));
  EXPECT_EQ(show({commands[4], commands[5], commands[6]}), (Strings{"20 86 3f", "20", text_line("last")}));
}

TEST(PrintCommand, IdentifiersOfClass3) {
  // The id puts the command code in the high byte and the class 03 in the low byte, e.g. 80 gives
  // 8003; of the codes tried here, only 20 is a text line.
  EXPECT_EQ((PrintCommand{0x20, {}}).id(), 0x2003);
  EXPECT_EQ((PrintCommand{0x80, {}}).id(), 0x8003);
  EXPECT_TRUE((PrintCommand{0x20, {}}).is_text_line());
  EXPECT_FALSE((PrintCommand{0x21, {}}).is_text_line());
}

}  // namespace
}  // namespace printer::command_generator
