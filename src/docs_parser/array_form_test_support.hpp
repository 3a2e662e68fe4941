#pragma once
// Records in their array form, written out by hand for the tests of both format versions: one
// element per field in declaration order.

#include <cstddef>
#include <string>
#include <string_view>

namespace docs_parser::testing {

// `count` elements, all null.
inline std::string nulls(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i ? ",null" : "null";
  return text + "]";
}

// `count` elements, all null but `value` at `position`.
inline std::string array_with(std::size_t count, std::size_t position, std::string_view value) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ",";
    text += i == position ? value : std::string_view("null");
  }
  return text + "]";
}

}  // namespace docs_parser::testing
