/*
 * Turns a template string into a flat list of items: text runs between tags, output tags "{{ }}",
 * statement tags "{% %}", and comment or raw markers that carry only trim flags. Lexer::run scans
 * for each tag opener and keeps the text before it as a view into the source. lex_tag then reads
 * the tag's tokens up to its closer, and hands over to lex_raw after a lone "raw" statement. Only
 * after every tag is read does apply_trims strip white space next to "-" markers, so trimming sees
 * the final order of items. The first error stops the scan and returns one SyntaxError with a byte
 * offset.
 */
#include "template_engine/internal/lexer.hpp"

#include <cstring>

namespace template_engine::internal {
namespace {

// The same six characters the C locale treats as space, tested directly so the result never
// depends on the locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters and "_" start a name; a byte of 0x80 or more falls through to the symbol
// branch of lex_token and is rejected there with its hex value.
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

// Both helpers return views into the same buffer, so a trimmed text still points into the source.
std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return s.substr(i);
}
std::string_view trim_end(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && is_space(s[n - 1])) --n;
  return s.substr(0, n);
}

// Single use: run() advances pos_ and moves items_ out, so each Lexer serves one call of lex().
class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  std::expected<std::vector<Item>, SyntaxError> run() {
    // Offsets are stored as uint32_t, so longer texts are refused before any offset is cast.
    if (src_.size() > UINT32_MAX / 2) return fail(0, "template text too long");
    while (pos_ < src_.size()) {
      // find_tag_open returns src_.size() when no opener remains; the rest of the source then
      // becomes one final text and the loop ends.
      std::size_t open = find_tag_open(pos_);
      if (open > pos_) push_text(pos_, open);
      if (open == src_.size()) break;
      pos_ = open;
      // lex_tag leaves pos_ past the tag's closer, or past "{% endraw %}" for a raw block, which
      // is what moves this loop forward.
      if (auto r = lex_tag(); !r) return std::unexpected(std::move(r.error()));
    }
    apply_trims();
    return std::move(items_);
  }

 private:
  static std::unexpected<SyntaxError> fail(std::size_t offset, std::string message) {
    return std::unexpected(SyntaxError{static_cast<std::uint32_t>(offset), std::move(message)});
  }

  // A "{" opens a tag only when the next byte is "{", "%" or "#"; in "a{b{{x}}" this returns 3.
  // The loop stops one byte early, so a "{" at the very end stays text.
  std::size_t find_tag_open(std::size_t from) const {
    for (std::size_t i = from; i + 1 < src_.size(); ++i) {
      if (src_[i] == '{' && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#'))
        return i;
    }
    return src_.size();
  }

  void push_text(std::size_t from, std::size_t to) {
    Item item{ItemKind::text};
    item.offset = static_cast<std::uint32_t>(from);
    item.text = src_.substr(from, to - from);
    items_.push_back(std::move(item));
  }

  std::expected<void, SyntaxError> lex_tag() {
    const std::size_t start = pos_;
    // pos_ + 1 is in range because find_tag_open only returns an index that has a following byte.
    const char kind = src_[pos_ + 1];
    pos_ += 2;
    Item item{kind == '{' ? ItemKind::output : kind == '%' ? ItemKind::statement
                                                            : ItemKind::trim_only};
    item.offset = static_cast<std::uint32_t>(start);
    // A "-" right after the opener marks left trim, so "{{- x }}" trims the text before it.
    if (pos_ < src_.size() && src_[pos_] == '-') {
      item.trim_left = true;
      ++pos_;
    }
    if (kind == '#') {
      // Comments are not tokenized, and the first "#}" ends one, so comments do not nest.
      std::size_t close = src_.find("#}", pos_);
      if (close == std::string_view::npos) return fail(start, "unclosed comment (missing \"#}\")");
      // close > pos_ keeps a single "-" from counting twice: in "{#-#}" it is taken as the left
      // marker and trim_right stays false.
      item.trim_right = close > pos_ && src_[close - 1] == '-';
      item.end_offset = static_cast<std::uint32_t>(close);
      pos_ = close + 2;
      items_.push_back(std::move(item));
      return {};
    }
    const char closer = kind == '{' ? '}' : '%';
    for (;;) {
      while (pos_ < src_.size() && is_space(src_[pos_])) ++pos_;
      if (pos_ >= src_.size()) {
        return fail(start, kind == '{' ? "unclosed tag (missing \"}}\")"
                                       : "unclosed tag (missing \"%}\")");
      }
      // The trim closer is tested before any token is read, so a "-" directly before "}}" or "%}"
      // is a marker, while "{{ a - }}" still yields a "-" token.
      if (src_[pos_] == '-' && pos_ + 2 < src_.size() && src_[pos_ + 1] == closer &&
          src_[pos_ + 2] == '}') {
        item.trim_right = true;
        item.end_offset = static_cast<std::uint32_t>(pos_);
        pos_ += 3;
        break;
      }
      if (src_[pos_] == closer && pos_ + 1 < src_.size() && src_[pos_ + 1] == '}') {
        item.end_offset = static_cast<std::uint32_t>(pos_);
        pos_ += 2;
        break;
      }
      // Tells lex_token that a number follows ".", so "a.0.1" yields the integers 0 and 1 rather
      // than the float 0.1.
      const bool after_dot = !item.tokens.empty() && item.tokens.back().kind == TokenKind::symbol &&
                             item.tokens.back().text == ".";
      auto token = lex_token(after_dot);
      if (!token) return std::unexpected(std::move(token.error()));
      item.tokens.push_back(std::move(*token));
    }
    // Only a tag holding exactly the word "raw" starts a raw block; it is kept as trim_only so its
    // "-" markers still reach apply_trims.
    if (item.kind == ItemKind::statement && item.tokens.size() == 1 &&
        item.tokens[0].kind == TokenKind::identifier && item.tokens[0].text == "raw") {
      item.kind = ItemKind::trim_only;
      items_.push_back(std::move(item));
      return lex_raw(start);
    }
    items_.push_back(std::move(item));
    return {};
  }

  // After "{% raw %}": everything up to "{% endraw %}" is text.
  std::expected<void, SyntaxError> lex_raw(std::size_t raw_start) {
    // Accepts only "{%", an optional "-", spaces, "endraw", spaces, an optional "-" and "%}"; "{%
    // endrawx %}" and every other tag stay text and are never tokenized.
    for (std::size_t i = src_.find("{%", pos_); i != std::string_view::npos;
         i = src_.find("{%", i + 2)) {
      std::size_t j = i + 2;
      bool trim_left = false, trim_right = false;
      if (j < src_.size() && src_[j] == '-') { trim_left = true; ++j; }
      while (j < src_.size() && is_space(src_[j])) ++j;
      if (src_.substr(j, 6) != "endraw") continue;
      j += 6;
      while (j < src_.size() && is_space(src_[j])) ++j;
      if (j < src_.size() && src_[j] == '-') { trim_right = true; ++j; }
      if (src_.substr(j, 2) != "%}") continue;
      // The raw text is pushed in one piece even if it contains "{{"; end_offset is where "%}"
      // begins, as for other tags.
      if (i > pos_) push_text(pos_, i);
      Item end{ItemKind::trim_only};
      end.offset = static_cast<std::uint32_t>(i);
      end.end_offset = static_cast<std::uint32_t>(j);
      end.trim_left = trim_left;
      end.trim_right = trim_right;
      items_.push_back(std::move(end));
      pos_ = j + 2;
      return {};
    }
    return fail(raw_start, "unclosed raw block (missing \"{% endraw %}\")");
  }

  // The caller has already skipped white space and checked pos_ < src_.size(), so c is a real,
  // non-space byte.
  std::expected<Token, SyntaxError> lex_token(bool after_dot) {
    const std::size_t start = pos_;
    const char c = src_[pos_];
    Token token{TokenKind::symbol};
    token.offset = static_cast<std::uint32_t>(start);
    if (is_ident_start(c)) {
      while (pos_ < src_.size() && is_ident_char(src_[pos_])) ++pos_;
      token.kind = TokenKind::identifier;
    } else if (is_digit(c)) {
      while (pos_ < src_.size() && is_digit(src_[pos_])) ++pos_;
      token.kind = TokenKind::integer;
      // After "." only an index follows ("a.0.1" is two steps, not a float).
      if (!after_dot && pos_ + 1 < src_.size() && src_[pos_] == '.' && is_digit(src_[pos_ + 1])) {
        ++pos_;
        while (pos_ < src_.size() && is_digit(src_[pos_])) ++pos_;
        token.kind = TokenKind::floating;
      }
      // An exponent needs at least one digit after an optional sign: "1e5" and "2.5E-3" become
      // floats, while in "1e" the "e" is left for the check below.
      if (!after_dot && pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
        std::size_t k = pos_ + 1;
        if (k < src_.size() && (src_[k] == '+' || src_[k] == '-')) ++k;
        if (k < src_.size() && is_digit(src_[k])) {
          pos_ = k;
          while (pos_ < src_.size() && is_digit(src_[pos_])) ++pos_;
          token.kind = TokenKind::floating;
        }
      }
      // A number may not run into a name, so "12abc", "1e" and "a.0e5" fail here instead of
      // splitting into two tokens.
      if (pos_ < src_.size() && is_ident_char(src_[pos_]))
        return fail(pos_, "unexpected character after a number");
    } else if (c == '"' || c == '\'') {
      // Either quote opens a string and only the same quote closes it; raw newlines inside are
      // copied unchanged.
      ++pos_;
      std::string value;
      for (;;) {
        if (pos_ >= src_.size()) return fail(start, "unclosed string literal");
        char d = src_[pos_++];
        if (d == c) break;
        if (d == '\\') {
          if (pos_ >= src_.size()) return fail(start, "unclosed string literal");
          char e = src_[pos_++];
          switch (e) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': case '"': case '\'': value += e; break;
            // The offset points at the backslash, two bytes before pos_.
            default: return fail(pos_ - 2, std::string("unknown escape \"\\") + e + "\" in a string");
          }
          continue;
        }
        value += d;
      }
      token.kind = TokenKind::string;
      token.value = std::move(value);
    } else {
      // Two-character operators are tried first, so "==" becomes one token and not two "=" tokens.
      static constexpr std::string_view two[] = {"::", "==", "!=", "<=", ">="};
      for (std::string_view op : two) {
        if (src_.substr(pos_, 2) == op) {
          pos_ += 2;
          token.text = src_.substr(start, 2);
          return token;
        }
      }
      // strchr also matches the terminating NUL, so a '\0' byte in the text has to be rejected
      // explicitly.
      if (std::strchr("<>+-~|.,()[]=", c) == nullptr || c == '\0')
        return fail(start, describe_char(c));
      ++pos_;
    }
    // For strings this span includes both quotes, while value holds the decoded content.
    token.text = src_.substr(start, pos_ - start);
    return token;
  }

  // Printable ASCII is shown quoted; any other byte is shown as two hex digits, e.g. byte 0x7F
  // gives "unexpected byte 0x7F".
  static std::string describe_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("unexpected character \"") + c + "\"";
    static const char* hex = "0123456789ABCDEF";
    return std::string("unexpected byte 0x") + hex[u >> 4] + hex[u & 15];
  }

  // Applies the "-" markers to the neighbouring texts; a tag between stops a trim.
  void apply_trims() {
    // Only the directly adjacent item is touched, and a text trimmed to nothing stays in the list
    // as an empty item.
    for (std::size_t i = 0; i < items_.size(); ++i) {
      Item& item = items_[i];
      if (item.kind == ItemKind::text) continue;
      if (item.trim_left && i > 0 && items_[i - 1].kind == ItemKind::text) {
        items_[i - 1].text = trim_end(items_[i - 1].text);
      }
      // The offset moves with the start: a text at offset 10 reading "  \nx" after a "-}}" becomes
      // "x" at offset 13, so later errors still point at the right byte.
      if (item.trim_right && i + 1 < items_.size() && items_[i + 1].kind == ItemKind::text) {
        std::string_view& t = items_[i + 1].text;
        std::string_view trimmed = trim_start(t);
        items_[i + 1].offset += static_cast<std::uint32_t>(t.size() - trimmed.size());
        t = trimmed;
      }
    }
  }

  // Item texts and token texts are views into this, never copies.
  std::string_view src_;
  std::size_t pos_ = 0;
  std::vector<Item> items_;
};

}  // namespace

std::expected<std::vector<Item>, SyntaxError> lex(std::string_view source) {
  return Lexer(source).run();
}

}  // namespace template_engine::internal
