#pragma once
// Helpers shared by the template engine tests and its fuzz target.

#include <string>
#include <string_view>

namespace template_engine::testing {

// An escaper that doubles every tilde: by it the tests tell escaped data text from template
// text, which is left as written.
inline void double_tildes(std::string_view text, std::string& out) {
  for (char c : text) {
    out += c;
    if (c == '~') out += '~';
  }
}

}  // namespace template_engine::testing
