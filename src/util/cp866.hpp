#pragma once
// Code page 866 (IBM866, DOS Cyrillic): the register's text encoding.
//
// Bytes 00..7F are ASCII; 80..FF hold the Cyrillic alphabet, box drawing, Ё/ё, Є/є, Ї/ї, Ў/ў,
// °, ∙, ·, √, №, ¤, ■ and no-break space. A character outside the code page, and every ill-formed
// UTF-8 subsequence, is written as '?' so a text always fits the register, one byte per character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util::cp866 {

// The IBM866 bytes of a UTF-8 text; unrepresentable characters and bad UTF-8 become '?'.
std::string encode(std::string_view utf8);

// Same as encode(), appended to `out`.
void encode_append(std::string_view utf8, std::vector<std::uint8_t>& out);

// The UTF-8 text of IBM866 bytes. Every byte has a character, so decoding never fails.
std::string decode(std::string_view cp866_bytes);

// The number of bytes encode(utf8) returns, without building it.
std::size_t encoded_length(std::string_view utf8);

}  // namespace util::cp866
