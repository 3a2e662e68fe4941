#pragma once
// The duplicate-aware way of reading JSON text: the same value parse_json_text gives, and beside
// it every key an object repeated, with the JSON pointer (RFC 6901) of the object that holds it.
//
// parse_json_text keeps the last of repeated keys silently. Readers whose format refuses
// repeats read with parse_strict_json_text instead and decide for themselves which repeats
// matter: a whole text may be unreadable when any key repeats, or only when one repeats at the
// top level, while repeats inside a free-form member keep the last value as usual.
//
//   auto parsed = docs_parser::parse_strict_json_text(body);
//   if (!parsed) return fail(parsed.error());                 // same JsonTextError as parse_json_text
//   if (parsed->repeats_in("")) return fail("a top-level key is given twice");
//   read(parsed->value);
//
// Repeated keys quote the client's text: they belong in debug logs, never in replies.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs_parser/parser_error.hpp"

namespace docs_parser {

// A key an object held more than once (reported once per repetition: a key given three times is
// reported twice).
struct RepeatedKey {
  // The JSON pointer of the object holding the key: "" for the top-level value, "/receiptTop",
  // "/items/0", with "~" and "/" inside keys written "~0" and "~1".
  std::string object_pointer;
  std::string key;

  friend bool operator==(const RepeatedKey&, const RepeatedKey&) = default;
};

struct StrictJsonText {
  JsonValue value;                         // exactly as parse_json_text reads the text
  std::vector<RepeatedKey> repeated_keys;  // in the order the repeats stood in the text

  // Whether the object at `object_pointer` repeated a key.
  bool repeats_in(std::string_view object_pointer) const;
};

struct StrictJsonOptions {
  // How deep arrays and objects may nest, the outermost one counting as the first level; absent:
  // without limit. A text that opens one level more is refused where it opens it, before anything
  // of that level is built (a client's text cannot make the reader build an unbounded tree of
  // tiny containers).
  std::optional<std::size_t> max_depth;
};

// Parses `text` as parse_json_text does (objects sorted by key bytes, the last of repeated keys
// kept, integers within 64 bits as integers and wider ones as floating-point, only white space
// after the value, the same JsonTextError on a bad text) and reports every repeated key. Never
// throws. With a depth limit, a text nesting deeper fails with a JsonTextError whose byte is that
// of the first bracket too deep.
std::expected<StrictJsonText, JsonTextError> parse_strict_json_text(std::string_view text,
                                                                     StrictJsonOptions options = {});

// "key \"text\" repeated in /receiptTop" or "... at the top level": for a reader's message.
std::string describe(const RepeatedKey& repeat);

}  // namespace docs_parser
