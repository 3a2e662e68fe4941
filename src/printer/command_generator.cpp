/*
 * Turns laid-out lines and print-form settings into the list of printer commands that print them,
 * each a command code with its data bytes. generate writes the start, the optional header, a reset
 * of alignment, mode and line spacing, then calls print_lines on the body, adds the optional
 * footer, and calls print_lines again on the trailing blank lines. Both print_lines calls share
 * one TrackedState, so mode and alignment commands go out only where a line differs from what was
 * last sent. Line spacing, pictures and linear barcodes are raw ESC/POS bytes under code::kRaw,
 * while QR data goes under code::kQrCode unchanged.
 */
#include "printer/command_generator.hpp"

#include <algorithm>
#include <string_view>

#include "util/cp866.hpp"

namespace printer::command_generator {
namespace {

namespace code = kkt_commands::print_code;

// Dots per line for ESC 3 n: 22 (0x16) with the small font, 30 (0x1E) otherwise.
constexpr std::uint8_t kSmallFontSpacing = 22;
constexpr std::uint8_t kNormalFontSpacing = 30;
constexpr std::size_t kMaxFragmentLineBytes = 1000;

// Bits ORed into the kMode byte; e.g. small font, bold, double height and double width give
// 0x01|0x08|0x10|0x20 = 0x39.
constexpr std::uint8_t kModeSmallFont = 0x01;
constexpr std::uint8_t kModeBold = 0x08;
constexpr std::uint8_t kModeDoubleHeight = 0x10;
constexpr std::uint8_t kModeDoubleWidth = 0x20;

void append(std::vector<PrintCommand>& commands, std::uint8_t command_code, std::vector<std::uint8_t> data = {}) {
  commands.push_back(PrintCommand{command_code, std::move(data)});
}

void append_line_spacing(std::vector<PrintCommand>& commands, bool small) {
  append(commands, code::kRaw, {0x1B, 0x33, small ? kSmallFontSpacing : kNormalFontSpacing});
}

void append_picture(std::vector<PrintCommand>& commands, std::uint8_t picture) {
  append(commands, code::kRaw, {0x1C, 0x70, picture, 0x00});
}

// QR never reaches the switch because append_barcode handles it first; QR and any value outside
// the enumerators fall through to the EAN13 code 0x43.
std::uint8_t barcode_system(BarcodeType type) {
  switch (type) {
    case BarcodeType::EAN8: return 0x44;
    case BarcodeType::EAN13: return 0x43;
    case BarcodeType::CODE39: return 0x45;
    case BarcodeType::QR: break;
  }
  return 0x43;
}

void append_barcode(std::vector<PrintCommand>& commands, BarcodeType type, const formatter::Bytes& data) {
  if (type == BarcodeType::QR) {
    append(commands, code::kQrCode, data);
    return;
  }
  // The parser refuses longer data; the cut only guards the length byte of a line made elsewhere.
  const std::size_t length = std::min<std::size_t>(data.size(), 255);
  // 1D 68 18 sets the barcode height to 24 dots before 1D 6B m k starts the barcode itself.
  std::vector<std::uint8_t> raw{0x1D, 0x68, 0x18, 0x1D, 0x6B, barcode_system(type), static_cast<std::uint8_t>(length)};
  raw.insert(raw.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
  append(commands, code::kRaw, std::move(raw));
}

// An empty line also counts as blank, since all_of is true when there are no bytes.
bool blank(const formatter::FormattedLine& line) {
  return std::all_of(line.data.begin(), line.data.end(), [](std::uint8_t b) { return b == 0x20; });
}

}  // namespace

void print_fragment(std::vector<PrintCommand>& commands, const PrintFormFragment& fragment, std::uint8_t picture) {
  if (!fragment.text && !fragment.image) return;
  // The fragment's font only sets the small-font bit; bold and the double sizes never apply to
  // fragments.
  const bool small = fragment.font == Font::B;
  append(commands, code::kMode, {small ? kModeSmallFont : std::uint8_t{0}});
  append_line_spacing(commands, small);
  append(commands, code::kAlignment, {static_cast<std::uint8_t>(fragment.alignment.value_or(Alignment::CENTER))});
  const bool picture_after = fragment.imagePosition == ImagePosition::after;
  if (fragment.image && !picture_after) append_picture(commands, picture);
  if (fragment.text) {
    std::string_view text = *fragment.text;
    while (!text.empty()) {
      // With no newline left, find returns npos and the min takes the rest; e.g. "A\n\nB" gives
      // "A", "" and "B", while a trailing newline adds no empty line because the loop stops once
      // the text is empty.
      const std::size_t end = std::min(text.find('\n'), text.size());
      std::string_view line = text.substr(0, end);
      // Without the min, a last line with no newline would make remove_prefix step one byte past
      // the end.
      text.remove_prefix(std::min(end + 1, text.size()));
      // Drops the carriage return of CRLF text, so "BYE\r\n" prints just BYE.
      if (line.ends_with('\r')) line.remove_suffix(1);
      std::vector<std::uint8_t> data;
      util::cp866::encode_append(line, data);
      // The cut counts encoded bytes, not characters of the source text.
      if (data.size() > kMaxFragmentLineBytes) data.resize(kMaxFragmentLineBytes);
      append(commands, code::kTextLine, std::move(data));
    }
  }
  if (fragment.image && picture_after) append_picture(commands, picture);
}

void print_lines(std::vector<PrintCommand>& commands, std::span<const formatter::FormattedLine> lines,
                 TrackedState& state, bool small_font) {
  for (const formatter::FormattedLine& line : lines) {
    // A barcode counts as part of the state, so the text line that follows a barcode always gets
    // its mode and spacing again.
    if (line.double_width != state.double_width || line.double_height != state.double_height ||
        line.bold != state.bold || line.barcode != state.barcode) {
      state.double_width = line.double_width;
      state.double_height = line.double_height;
      state.bold = line.bold;
      state.barcode = line.barcode;
      // Barcode lines send no mode command, but the state above is still updated so the next line
      // is compared against the barcode.
      if (!line.barcode) {
        const auto mode = static_cast<std::uint8_t>((small_font ? kModeSmallFont : 0) | (line.bold ? kModeBold : 0) |
                                                    (line.double_height ? kModeDoubleHeight : 0) |
                                                    (line.double_width ? kModeDoubleWidth : 0));
        append(commands, code::kMode, {mode});
        append_line_spacing(commands, small_font);
      }
    }
    if (line.alignment != state.alignment) {
      state.alignment = line.alignment;
      append(commands, code::kAlignment, {static_cast<std::uint8_t>(line.alignment)});
    }
    if (line.barcode) append_barcode(commands, *line.barcode, line.data);
    else append(commands, code::kTextLine, line.data);
  }
}

std::vector<PrintCommand> generate(const std::vector<formatter::FormattedLine>& lines,
                                   const PrintFormSettings& settings, bool with_pictures) {
  const bool small = small_font(settings);
  std::vector<PrintCommand> commands;
  commands.reserve(lines.size() + 16);
  append(commands, code::kStart);
  if (with_pictures && settings.receiptTop) print_fragment(commands, *settings.receiptTop, kHeaderPicture);
  // Resets whatever the header changed and matches a new TrackedState (left, no styles), which
  // print_lines compares against.
  append(commands, code::kAlignment, {static_cast<std::uint8_t>(Alignment::LEFT)});
  append(commands, code::kMode, {small ? kModeSmallFont : std::uint8_t{0}});
  append_line_spacing(commands, small);

  // The blank lines that end the body go after the footer.
  const auto last_printed = std::find_if_not(lines.rbegin(), lines.rend(), blank);
  const std::span<const formatter::FormattedLine> all(lines);
  const auto body_size = static_cast<std::size_t>(lines.rend() - last_printed);
  TrackedState state;
  print_lines(commands, all.first(body_size), state, small);
  if (with_pictures && settings.receiptBottom) print_fragment(commands, *settings.receiptBottom, kFooterPicture);
  // print_fragment leaves state untouched, so the tail's mode and alignment commands depend only
  // on the last body line.
  print_lines(commands, all.subspan(body_size), state, small);
  // With the small font the two space lines are sent even when there are no lines at all.
  if (small) {
    append(commands, code::kTextLine, {0x20});
    append(commands, code::kTextLine, {0x20});
  }
  return commands;
}

}  // namespace printer::command_generator
