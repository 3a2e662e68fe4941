#pragma once
// Splits a template text into text runs and tags, and a tag into tokens. Applies the white-space
// control of the "-" markers, so the parser sees the texts as they will be printed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace template_engine::internal {

// A failure of the lexer or parser: where (byte offset in the text) and why.
struct SyntaxError {
  std::uint32_t offset = 0;
  std::string message;
};

enum class TokenKind { identifier, integer, floating, string, symbol };

struct Token {
  TokenKind kind;
  std::string_view text;  // as written (for strings: with the quotes)
  std::string value;      // strings: the decoded content
  std::uint32_t offset = 0;
};

// A comment, "raw" or "endraw" tag is kept as `trim_only`: it only stops white-space trimming.
enum class ItemKind { text, output, statement, trim_only };

struct Item {
  ItemKind kind;
  std::uint32_t offset = 0;    // where the text or the tag's "{" begins
  std::string_view text;       // text items: the text after trimming
  std::vector<Token> tokens;   // output and statement tags
  std::uint32_t end_offset = 0;  // tags: where the closing delimiter begins
  bool trim_left = false;
  bool trim_right = false;
};

// The items of `source` in order, texts already trimmed. `source` must outlive the items.
std::expected<std::vector<Item>, SyntaxError> lex(std::string_view source);

}  // namespace template_engine::internal
