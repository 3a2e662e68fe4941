#pragma once
// Both JSON text readings refuse a NUL byte anywhere in the text: JSON has no place for one
// (inside a string it must be escaped), and the parser underneath would take it for the end of
// the text, reading "[1]\0 x" as [1].

#include <optional>
#include <string_view>

#include "docs_parser/parser_error.hpp"

namespace docs_parser::detail_nul_byte {

// The error of a text that holds a NUL byte (at the first one), or nothing.
std::optional<JsonTextError> nul_byte_error(std::string_view text);

}  // namespace docs_parser::detail_nul_byte
