#pragma once
// Small text helpers of the printer: walking UTF-8 by characters and quoting texts for logs.

#include <cstddef>
#include <string>
#include <string_view>

namespace printer::internal {

// Length in bytes of the character starting at s[i] (i < s.size()): a lead byte and the
// continuation bytes it announces, as far as they are there. A stray continuation byte or an
// invalid lead byte counts as a character of its own, so columns stay defined for any input.
std::size_t char_length(std::string_view s, std::size_t i);

// Appends `text` in double quotes, with the quote, the backslash and control characters escaped
// (\" \\ \n \r \t \u{1b}); other characters as they are.
void append_quoted(std::string& out, std::string_view text);

}  // namespace printer::internal
