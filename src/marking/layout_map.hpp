#pragma once
// The keyboard-layout repair of scans: a scanner that types into a host set to the Russian
// layout delivers the Cyrillic (or punctuation) character of each key instead of the Latin one.

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace marking {

// Pairs {character typed under the Russian layout, character of the same key under the US
// layout}, keyboard row by row. Every other character is not a key of the table.
inline constexpr std::array<std::pair<char32_t, char32_t>, 74> LAYOUT_MAP = {{
    {U'ё', U'`'}, {U'Ё', U'~'}, {U'"', U'@'}, {U'№', U'#'}, {U';', U'$'}, {U':', U'^'},
    {U'?', U'&'}, {U'й', U'q'}, {U'ц', U'w'}, {U'у', U'e'}, {U'к', U'r'}, {U'е', U't'},
    {U'н', U'y'}, {U'г', U'u'}, {U'ш', U'i'}, {U'щ', U'o'}, {U'з', U'p'}, {U'х', U'['},
    {U'ъ', U']'}, {U'Й', U'Q'}, {U'Ц', U'W'}, {U'У', U'E'}, {U'К', U'R'}, {U'Е', U'T'},
    {U'Н', U'Y'}, {U'Г', U'U'}, {U'Ш', U'I'}, {U'Щ', U'O'}, {U'З', U'P'}, {U'Х', U'{'},
    {U'Ъ', U'}'}, {U'/', U'|'}, {U'ф', U'a'}, {U'ы', U's'}, {U'в', U'd'}, {U'а', U'f'},
    {U'п', U'g'}, {U'р', U'h'}, {U'о', U'j'}, {U'л', U'k'}, {U'д', U'l'}, {U'ж', U';'},
    {U'э', U'\''}, {U'Ф', U'A'}, {U'Ы', U'S'}, {U'В', U'D'}, {U'А', U'F'}, {U'П', U'G'},
    {U'Р', U'H'}, {U'О', U'J'}, {U'Л', U'K'}, {U'Д', U'L'}, {U'Ж', U':'}, {U'Э', U'"'},
    {U'я', U'z'}, {U'ч', U'x'}, {U'с', U'c'}, {U'м', U'v'}, {U'и', U'b'}, {U'т', U'n'},
    {U'ь', U'm'}, {U'б', U','}, {U'ю', U'.'}, {U'.', U'/'}, {U'Я', U'Z'}, {U'Ч', U'X'},
    {U'С', U'C'}, {U'М', U'V'}, {U'И', U'B'}, {U'Т', U'N'}, {U'Ь', U'M'}, {U'Б', U'<'},
    {U'Ю', U'>'}, {U',', U'?'},
}};

// `text` with every key of LAYOUT_MAP replaced by its partner, in one pass (a replacement is
// never replaced again); other characters, and ill-formed UTF-8 as U+FFFD, kept.
std::string apply_layout_map(std::string_view text);

// True when every byte of `text` is ASCII.
bool is_ascii(std::string_view text);

}  // namespace marking
