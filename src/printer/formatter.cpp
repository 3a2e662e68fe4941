/*
 * Turns parsed print lines into byte lines for a paper width given in characters: the text is
 * encoded to code page 866, wrapped at spaces, and a line with a right part gets that part flush
 * right. format picks the width of each line (half for double width), copies barcode lines
 * unwrapped and passes the rest to wrap_words, or to lay_out_two_parts, which combines wrap_words
 * and layout_two_parts when the two parts do not fit on one line.
 */
#include "printer/formatter.hpp"

#include <algorithm>

#include "util/cp866.hpp"

namespace printer::formatter {
namespace {

constexpr std::uint8_t kSpace = 0x20;

// Code page 866 uses one byte per character, so all widths below count bytes and characters alike.
Bytes encode(const std::string& text) {
  Bytes out;
  out.reserve(text.size());
  util::cp866::encode_append(text, out);
  return out;
}

// The new line keeps every attribute of the source line and takes only the new data.
FormattedLine with_data(const PrintLine& line, Bytes data) {
  return FormattedLine{std::move(data), line.alignment, line.double_width, line.double_height, line.bold,
                       line.barcode};
}

// When both parts fit they share one line, e.g. width 10 with "ab" and "cd" gives "ab" and six
// spaces before "cd".
void lay_out_two_parts(const PrintLine& line, Bytes left, const Bytes& right, unsigned width,
                       std::vector<FormattedLine>& out) {
  if (left.size() + right.size() <= width) {
    out.push_back(with_data(line, layout_two_parts(left, right, width)));
    return;
  }
  // Full lines of the left part first; what is left of it shares a line with the right part.
  Bytes rest = std::move(left);
  // A left part as wide as the line, or wider, is wrapped; its last chunk is kept back to share a
  // line with the right part, unless it fills the whole line on its own.
  if (rest.size() >= width) {
    std::vector<Bytes> chunks = wrap_words(rest, width);
    rest = std::move(chunks.back());
    chunks.pop_back();
    for (Bytes& chunk : chunks) out.push_back(with_data(line, std::move(chunk)));
    if (rest.size() == width) {
      out.push_back(with_data(line, std::move(rest)));
      rest.clear();
    }
  }
  // Marks where the left bytes end in `joined`, so the first chunk can be split back into its two
  // parts.
  const std::size_t left_length = rest.size();
  Bytes joined = std::move(rest);
  joined.insert(joined.end(), right.begin(), right.end());
  bool first = true;
  for (const Bytes& chunk : wrap_words(joined, width)) {
    const std::span<const std::uint8_t> c(chunk);
    // Only the first chunk can hold left bytes; later chunks hold right bytes only and are padded
    // so they end flush right.
    const std::size_t split = first ? std::min(left_length, c.size()) : 0;
    out.push_back(with_data(line, layout_two_parts(c.first(split), c.subspan(split), width)));
    first = false;
  }
}

}  // namespace

std::vector<Bytes> wrap_words(std::span<const std::uint8_t> d, unsigned width) {
  // A width of 0 is taken as 1, so each chunk holds at least one byte and the loop always moves
  // on.
  const std::size_t w = std::max(width, 1u);
  std::vector<Bytes> chunks;
  std::size_t s = 0;
  while (s < d.size()) {
    // The rest fits as it is and is taken whole, trailing spaces included.
    if (d.size() - s <= w) {
      chunks.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(s), d.end());
      break;
    }
    const std::size_t e = s + w - 1;  // the last position that fits
    std::size_t p = e;
    while (p > s && d[p] != kSpace) --p;
    std::size_t last;  // the chunk is d[s..last]
    if (p == s) {
      last = e;  // no space after the first byte: a word longer than the line is cut
    } else {
      std::size_t q = p;
      while (q > s && d[q] == kSpace) --q;
      // Only spaces lie between s and p: a one-byte word ends the chunk at s, and a run of spaces
      // at s is cut at full width.
      if (q > s) last = q;
      else last = d[s] != kSpace ? s : e;  // one word followed by spaces only
    }
    chunks.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(s), d.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    s = last + 1;
    while (s < d.size() && d[s] == kSpace) ++s;
  }
  return chunks;
}

Bytes layout_two_parts(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right, unsigned width) {
  Bytes out(left.begin(), left.end());
  if (right.empty()) return out;
  // Padding happens only when the parts together are shorter than the width; parts that fill it
  // exactly are joined with no space between them.
  if (left.size() + right.size() < width) out.resize(width - right.size(), kSpace);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

std::vector<FormattedLine> format(const std::vector<PrintLine>& lines, unsigned paper_width) {
  std::vector<FormattedLine> out;
  out.reserve(lines.size());
  for (const PrintLine& line : lines) {
    // A double-width line holds half the characters: 32 gives 16, never less than 1.
    const unsigned width = std::max(line.double_width ? paper_width / 2 : paper_width, 1u);
    // A barcode line is encoded as one line and never wrapped, whatever its length.
    if (line.barcode) {
      out.push_back(with_data(line, encode(line.text)));
      continue;
    }
    Bytes text = encode(line.text);
    if (line.right.empty()) {
      // Text that fits is copied as one line; longer text is split at spaces into lines of at most
      // the width.
      if (text.size() <= width) {
        out.push_back(with_data(line, std::move(text)));
      } else {
        for (Bytes& chunk : wrap_words(text, width)) out.push_back(with_data(line, std::move(chunk)));
      }
      continue;
    }
    lay_out_two_parts(line, std::move(text), encode(line.right), width, out);
  }
  return out;
}

}  // namespace printer::formatter
