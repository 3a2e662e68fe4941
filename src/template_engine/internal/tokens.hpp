/*
 * Gives the statement and expression parsers one cursor over a tag's tokens, plus helpers for
 * building syntax errors. A parser builds a Tokens over the lexer's vector and uses peek/is_* to
 * look ahead without moving. It uses accept_* to consume a token if it matches and expect_* to
 * consume it or get a SyntaxError placed at the current offset. It finishes with expect_end(),
 * which reports any token left over. Every error message ends with describe_next(), so it names
 * the token that was found, or the end of the tag.
 */
#pragma once
// The tokens of one tag and a cursor over them, shared by the statement and expression parsers.

#include <algorithm>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "template_engine/internal/lexer.hpp"

namespace template_engine::internal {

using Fail = std::unexpected<SyntaxError>;

// Wraps an offset and message as the error value, so a parser can write `return fail(...)` from
// any function returning std::expected<…, SyntaxError>.
inline Fail fail(std::uint32_t offset, std::string message) {
  return Fail(SyntaxError{offset, std::move(message)});
}

// These words can't be names, so expect_name() rejects them; both capitalisations of the boolean
// literals are reserved.
inline bool is_keyword(std::string_view word) {
  static constexpr std::string_view words[] = {"and", "or", "not", "is", "in", "true", "false",
                                               "True", "False"};
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// The tokens of one tag and a cursor over them.
class Tokens {
 public:
  // Only a reference to `tokens` is kept, so the vector must outlive this cursor; `end_offset` is
  // the offset reported once every token is used.
  Tokens(const std::vector<Token>& tokens, std::uint32_t end_offset)
      : tokens_(tokens), end_offset_(end_offset) {}

  bool at_end() const { return pos_ >= tokens_.size(); }
  const Token* peek(std::size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  const Token& next() { return tokens_[pos_++]; }
  // At the end there is no token to point at, so an error such as "unexpected the end of the tag"
  // is placed at end_offset_.
  std::uint32_t offset() const { return at_end() ? end_offset_ : tokens_[pos_].offset; }

  bool is_symbol(std::string_view s, std::size_t ahead = 0) const {
    const Token* t = peek(ahead);
    return t && t->kind == TokenKind::symbol && t->text == s;
  }
  bool is_word(std::string_view w, std::size_t ahead = 0) const {
    const Token* t = peek(ahead);
    return t && t->kind == TokenKind::identifier && t->text == w;
  }
  bool accept_symbol(std::string_view s) {
    if (!is_symbol(s)) return false;
    ++pos_;
    return true;
  }
  bool accept_word(std::string_view w) {
    if (!is_word(w)) return false;
    ++pos_;
    return true;
  }

  std::string describe_next() const {
    if (at_end()) return "the end of the tag";
    std::string quoted(1, '"');
    quoted += tokens_[pos_].text;
    quoted += '"';
    return quoted;
  }

  std::expected<void, SyntaxError> expect_symbol(std::string_view s) {
    if (accept_symbol(s)) return {};
    return fail(offset(), "expected \"" + std::string(s) + "\", found " + describe_next());
  }
  std::expected<std::string, SyntaxError> expect_name(std::string_view what) {
    const Token* t = peek();
    if (!t || t->kind != TokenKind::identifier || is_keyword(t->text))
      return fail(offset(), "expected " + std::string(what) + ", found " + describe_next());
    ++pos_;
    return std::string(t->text);
  }
  // Returns the token's decoded `value`, not its raw `text`, so quotes and escapes are already
  // gone.
  std::expected<std::string, SyntaxError> expect_string(std::string_view what) {
    const Token* t = peek();
    if (!t || t->kind != TokenKind::string)
      return fail(offset(), "expected " + std::string(what) + " as a quoted text, found " +
                                describe_next());
    ++pos_;
    return t->value;
  }
  std::expected<void, SyntaxError> expect_end() {
    if (at_end()) return {};
    return fail(offset(), "unexpected " + describe_next());
  }

 private:
  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  std::uint32_t end_offset_;
};

}  // namespace template_engine::internal
