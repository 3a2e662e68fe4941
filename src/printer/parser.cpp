/*
 * Turns markup text into PrintLines one line at a time. parse splits the text at newlines, and
 * tokenize cuts each line at tildes into text and directive tokens that alternate and start and
 * end with text. interpret maps 1, 3 or 5 tokens to a plain line, a left part with a mid-line
 * right part, or a line whose leading block sets alignment, font or barcode, with an optional
 * right part. parse_directive_block reads the letters of a leading block, and check_line_blocks
 * vets a mid-line block. The first fault stops parsing with its row and column, both counted from
 * 1, and some faults also write the line's tokens to the trace log.
 */
#include "printer/parser.hpp"

#include <utility>

#include "printer/internal/markup_messages.hpp"
#include "printer/internal/text_util.hpp"
#include "util/cp866.hpp"
#include "util/log.hpp"

namespace printer::parser {
namespace {

constexpr std::string_view kLogTarget = "printer::parser";

std::unexpected<ParserError> fail(std::uint32_t row, std::uint32_t col, std::string msg) {
  return std::unexpected(ParserError{row, col, std::move(msg)});
}

// Appends the value and a closing quote; each prefix passed in ends with the opening quote.
std::string quoted_message(std::string_view prefix, std::string_view value) {
  std::string msg(prefix);
  msg += value;
  msg += '\'';
  return msg;
}

// The tokens of a rejected line go to the trace log, so a template fault can be found.
void trace_rejected_line(const std::vector<MarkupToken>& tokens) {
  // Checking the level first skips building the token string when tracing is off.
  if (!util::log::enabled(kLogTarget, util::log::Level::trace)) return;
  util::log::get(kLogTarget).trace("{}{}", messages::kFaultyLineTrace, debug_string(tokens));
}

std::expected<PrintLine, ParserError> interpret(std::uint32_t row, const std::vector<MarkupToken>& tokens) {
  // The number of blocks decides before any block's letters are looked at.
  if (tokens.size() >= 7) return fail(row, tokens.back().col, std::string(messages::kTooManyBlocks));

  PrintLine line;
  // A lone text token means the line holds no block, so all of it is plain text with default
  // settings.
  if (tokens.size() == 1) {
    line.text = tokens[0].text;
    return line;
  }

  const MarkupToken& first_text = tokens[0];
  const MarkupToken& first_block = tokens[1];
  LineSettings settings;
  std::uint32_t text_col = 0;
  // The block's letters are only vetted here, not applied, so this line keeps the default
  // alignment and font.
  if (tokens.size() == 3 && !first_text.text.empty()) {
    // "left~>~right": a mid-line block after a left-aligned plain part.
    if (auto ok = check_line_blocks(row, first_block.col, first_block.text, true); !ok) {
      trace_rejected_line(tokens);
      return std::unexpected(std::move(ok.error()));
    }
    line.text = first_text.text;
    line.right = tokens[2].text;
    return line;
  }
  // Text before a leading block is allowed only in the three-token form.
  if (!first_text.text.empty()) {  // five tokens
    trace_rejected_line(tokens);
    return fail(row, first_block.col, std::string(messages::kFirstBlockNotAtStart));
  }

  auto parsed = parse_directive_block(row, first_block.col, first_block.text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  settings = *parsed;
  line.text = tokens[2].text;
  text_col = tokens[2].col;
  if (tokens.size() == 5) {
    const MarkupToken& second_block = tokens[3];
    // The mid-line block passes only as '>', and only when the leading block left the alignment
    // LEFT, which includes giving no alignment letter.
    if (auto ok = check_line_blocks(row, second_block.col, second_block.text,
                                    settings.alignment == Alignment::LEFT);
        !ok) {
      trace_rejected_line(tokens);
      return std::unexpected(std::move(ok.error()));
    }
    line.right = tokens[4].text;
  }

  // Linear barcode data is limited by its CP866 length, not its UTF-8 length; QR data has no limit
  // here. The fault column is that of the data.
  if (settings.barcode && *settings.barcode != BarcodeType::QR &&
      util::cp866::encoded_length(line.text) > kMaxLinearBarcodeBytes) {
    return fail(row, text_col, std::string(messages::kBarcodeTooLong));
  }
  line.alignment = settings.alignment;
  line.double_width = settings.double_width;
  line.double_height = settings.double_height;
  line.bold = settings.bold;
  line.barcode = settings.barcode;
  return line;
}

}  // namespace

// The display form, for example "row 3, column 7: " followed by the message.
std::string ParserError::to_string() const {
  return "row " + std::to_string(row) + ", column " + std::to_string(col) + ": " + msg;
}

// The debug form, with the message quoted and escaped by append_quoted.
std::string ParserError::debug_string() const {
  std::string out = "ParserError { row: " + std::to_string(row) + ", col: " + std::to_string(col) + ", msg: ";
  internal::append_quoted(out, msg);
  out += " }";
  return out;
}

// For example, the tokens of "a~B~" print as [Text(1, "a"), Directive(2, "B"), Text(5, "")].
std::string debug_string(const std::vector<MarkupToken>& tokens) {
  std::string out = "[";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i != 0) out += ", ";
    out += tokens[i].kind == MarkupToken::Kind::Text ? "Text(" : "Directive(";
    out += std::to_string(tokens[i].col);
    out += ", ";
    internal::append_quoted(out, tokens[i].text);
    out += ')';
  }
  out += ']';
  return out;
}

// Columns count characters from 1, using char_length, not bytes.
std::expected<std::vector<MarkupToken>, ParserError> tokenize(std::uint32_t row, std::string_view line) {
  std::vector<MarkupToken> tokens;
  std::string buffer;
  std::uint32_t buffer_col = 1;
  bool in_block = false;
  std::string letters;
  std::uint32_t block_col = 0;

  std::uint32_t col = 1;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t n = internal::char_length(line, i);
    const bool tilde = line[i] == '~';
    if (!in_block) {
      // This applies only outside a block, and the doubled tilde advances two columns; inside a
      // block any tilde closes it.
      if (tilde && i + 1 < line.size() && line[i + 1] == '~') {  // "~~": a literal tilde
        buffer += '~';
        i += 2;
        col += 2;
        continue;
      }
      if (tilde) {
        // The text before a block is pushed even when empty, so the token count is always odd.
        tokens.push_back({MarkupToken::Kind::Text, buffer_col, std::move(buffer)});
        buffer.clear();
        in_block = true;
        // block_col is the opening tilde's column, and parse_directive_block numbers the letters
        // from block_col + 1.
        block_col = col;
        letters.clear();
      } else {
        buffer.append(line.substr(i, n));
      }
    } else if (tilde) {
      tokens.push_back({MarkupToken::Kind::Directive, block_col, std::move(letters)});
      letters.clear();
      in_block = false;
      // The next text starts one column after the closing tilde.
      buffer_col = col + 1;
    } else {
      letters.append(line.substr(i, n));
    }
    i += n;
    ++col;
  }
  // An unclosed block fails at the column of its opening tilde.
  if (in_block) return fail(row, block_col, std::string(messages::kUnclosedBlock));
  tokens.push_back({MarkupToken::Kind::Text, buffer_col, std::move(buffer)});
  return tokens;
}

std::expected<LineSettings, ParserError> parse_directive_block(std::uint32_t row, std::uint32_t block_col,
                                                               std::string_view letters) {
  // The stages follow a barcode: a 'C', then '[', then the type, then ']'.
  enum class Stage { none, after_c, in_brackets, closed };
  std::optional<Alignment> alignment;
  LineSettings settings;
  Stage stage = Stage::none;
  std::uint32_t barcode_col = 0;
  std::string type;

  std::uint32_t col = block_col;
  for (std::size_t i = 0; i < letters.size();) {
    const std::size_t n = internal::char_length(letters, i);
    const std::string_view letter = letters.substr(i, n);
    i += n;
    // The column is incremented before use, so the first letter gets block_col + 1.
    ++col;
    // Inside the brackets every character, including '<' or 'B', belongs to the type until ']'.
    if (stage == Stage::in_brackets) {
      if (letter == "]") stage = Stage::closed;
      else type += letter;
      continue;
    }
    // A multi-byte character maps to '\0' and so falls to the unknown-directive fault.
    const char c = n == 1 ? letter[0] : '\0';
    switch (c) {
      case '<':
      case '|':
      case '>':
        // A second alignment letter fails, naming the alignment already set.
        if (alignment) return fail(row, col, quoted_message(messages::kAlignmentAlreadySetPrefix, to_string(*alignment)));
        alignment = c == '<' ? Alignment::LEFT : c == '|' ? Alignment::CENTER : Alignment::RIGHT;
        break;
      case 'B': settings.bold = true; break;
      case 'H': settings.double_height = true; break;
      case 'W': settings.double_width = true; break;
      case 'C':
        // A second 'C' fails even after the first one's brackets have closed.
        if (stage != Stage::none) return fail(row, col, std::string(messages::kBarcodeAlreadySet));
        barcode_col = col;
        stage = Stage::after_c;
        break;
      case '[':
        // '[' is accepted only while a 'C' awaits its type; letters such as 'B' between the 'C'
        // and the '[' keep it waiting.
        if (stage != Stage::after_c) return fail(row, col, std::string(messages::kUnexpectedOpenBracket));
        stage = Stage::in_brackets;
        break;
      case ']': return fail(row, col, std::string(messages::kUnexpectedCloseBracket));
      default: return fail(row, col, quoted_message(messages::kUnknownDirectivePrefix, letter));
    }
  }

  if (stage != Stage::none) {
    // A 'C' with no brackets, with brackets left open, or with "[]" fails at the 'C' column.
    if (stage != Stage::closed || type.empty()) {
      return fail(row, barcode_col, std::string(messages::kBarcodeTypeMissing));
    }
    // The type must match one of the four names exactly, as to_string writes them.
    for (BarcodeType known : {BarcodeType::EAN8, BarcodeType::EAN13, BarcodeType::CODE39, BarcodeType::QR}) {
      if (type == to_string(known)) settings.barcode = known;
    }
    if (!settings.barcode) return fail(row, barcode_col, quoted_message(messages::kUnknownBarcodeTypePrefix, type));
    // A barcode line has no font of its own.
    settings.bold = settings.double_height = settings.double_width = false;
  }
  // With no alignment letter, the line is left-aligned.
  settings.alignment = alignment.value_or(Alignment::LEFT);
  return settings;
}

std::expected<void, ParserError> check_line_blocks(std::uint32_t row, std::uint32_t block_col,
                                                   std::string_view letters, bool first_part_left_aligned) {
  // Only the first character decides, reported at the column just after the tilde; every path
  // except '>' after a LEFT first part fails.
  const std::uint32_t col = block_col + 1;
  // An empty block leaves first empty, so it reaches the unknown-directive fault.
  const std::string_view first = letters.empty() ? letters : letters.substr(0, internal::char_length(letters, 0));
  const char c = first.size() == 1 ? first[0] : '\0';
  switch (c) {
    case '>':
      if (first_part_left_aligned) return {};
      return fail(row, col, std::string(messages::kRightAfterLeftOnly));
    case '<':
    case '|': return fail(row, col, std::string(messages::kMidLineOnlyRight));
    case 'B':
    case 'C':
    case 'H':
    case 'W': return fail(row, col, std::string(messages::kFontAtLineStartOnly));
    default: return fail(row, col, quoted_message(messages::kUnknownDirectivePrefix, first));
  }
}

// Rows count from 1. A final newline adds no empty line, while "\n" alone gives one empty line and
// empty text gives none.
std::expected<std::vector<PrintLine>, ParserError> parse(std::string_view text) {
  std::vector<PrintLine> lines;
  std::uint32_t row = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR before the LF is dropped, so CRLF text parses the same as LF text.
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = next;
    ++row;

    auto tokens = tokenize(row, line);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    auto parsed = interpret(row, *tokens);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    lines.push_back(std::move(*parsed));
  }
  return lines;
}

}  // namespace printer::parser
