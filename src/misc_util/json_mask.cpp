#include "misc_util/json_mask.hpp"

#include <algorithm>
#include <cstdint>

#include "util/utf.hpp"

namespace misc_util::json_mask {

namespace detail_json_mask {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// A reader of one JSON text that checks the grammar of RFC 8259 and notes where the values of
// the chosen keys stand. Containers are kept on a stack of its own, not the call stack.
class Scanner {
 public:
  Scanner(std::string_view text, std::span<const std::string_view> keys) : text_(text), keys_(keys) {}

  std::optional<std::vector<Span>> run() {
    if (!util::is_valid_utf8(text_)) return std::nullopt;
    if (!value()) return std::nullopt;
    skip_blanks();
    if (pos_ != text_.size()) return std::nullopt;
    return std::move(spans_);
  }

 private:
  // Reads values until the outermost one is complete.
  bool value() {
    for (;;) {
      skip_blanks();
      if (pos_ >= text_.size()) return false;
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        const bool object = c == '{';
        ++pos_;
        stack_.push_back(object ? '{' : '[');
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == (object ? '}' : ']')) {
          ++pos_;
          stack_.pop_back();
        } else {
          if (object && !member_key()) return false;
          continue;  // the first element or member value
        }
      } else if (c == '"') {
        if (!string(nullptr)) return false;
      } else if (c == '-' || is_digit(c)) {
        if (!number()) return false;
      } else if (!literal("true") && !literal("false") && !literal("null")) {
        return false;
      }
      // A value is complete: close the containers it completes, or go on with the next element.
      for (;;) {
        value_done();
        if (stack_.empty()) return true;
        skip_blanks();
        if (pos_ >= text_.size()) return false;
        const char next = text_[pos_];
        const bool object = stack_.back() == '{';
        if (next == ',') {
          ++pos_;
          if (object && !member_key()) return false;
          break;
        }
        if (next != (object ? '}' : ']')) return false;
        ++pos_;
        stack_.pop_back();
      }
    }
  }

  // Reads `"key" :` and, when the key is one to hide and no hidden value encloses it, marks the
  // value that follows.
  bool member_key() {
    skip_blanks();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    key_.clear();
    if (!string(&key_)) return false;
    skip_blanks();
    if (pos_ >= text_.size() || text_[pos_] != ':') return false;
    ++pos_;
    if (hidden_from_ == kNone && std::ranges::find(keys_, std::string_view(key_)) != keys_.end()) {
      skip_blanks();
      hidden_from_ = pos_;
      hidden_depth_ = stack_.size();
    }
    return true;
  }

  // A value has just been read at the current depth.
  void value_done() {
    if (hidden_from_ != kNone && stack_.size() == hidden_depth_) {
      spans_.push_back({hidden_from_, pos_});
      hidden_from_ = kNone;
    }
  }

  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool digits() {
    const auto start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool number() {
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(std::uint32_t& out) {
    if (text_.size() - pos_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(text_[pos_ + i]);
      if (v < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(v);
    }
    pos_ += 4;
    return true;
  }

  // Reads a string at pos_ (its opening quote); decodes it into `decoded` when given.
  bool string(std::string* decoded) {
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        if (decoded) decoded->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          // A lone surrogate reads as U+FFFD, as lenient readers take it; a key spelt with one
          // matches no key to hide either way.
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const auto saved = pos_;
            pos_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = saved;  // the second escape is read on its own
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          if (decoded) util::append_utf8(static_cast<char32_t>(cp), *decoded);
          continue;
        }
        default: return false;
      }
      if (decoded) decoded->push_back(plain);
    }
  }

  std::string_view text_;
  std::span<const std::string_view> keys_;
  std::size_t pos_ = 0;
  std::string stack_;  // '{' or '[' per open container
  std::string key_;
  std::size_t hidden_from_ = kNone;
  std::size_t hidden_depth_ = 0;
  std::vector<Span> spans_;
};

}  // namespace detail_json_mask

std::string byte_count(std::size_t size) { return "<" + std::to_string(size) + " bytes>"; }

std::optional<std::vector<Span>> hidden_values(std::string_view text, std::span<const std::string_view> keys) {
  return detail_json_mask::Scanner(text, keys).run();
}

std::string mask(std::string_view text, std::span<const std::string_view> keys) {
  const auto spans = hidden_values(text, keys);
  if (!spans) return byte_count(text.size());
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const auto& span : *spans) {
    out.append(text.substr(copied, span.begin - copied));
    out.append(kHiddenValue);
    copied = span.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace misc_util::json_mask
