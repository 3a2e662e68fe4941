/*
 * Matches reported key repeats to the object they occur in, and builds JSON pointers to a record's
 * children, escaping '~' as ~0 and '/' as ~1 in keys. locate reaches a field by key in an object
 * or by index in an array, and returns the child's pointer so that nested repeats can be checked
 * there.
 */
#include "docs_parser/repeats.hpp"

#include <algorithm>

namespace docs_parser::repeats {

const RepeatedKey* find(Repeats repeats, std::string_view pointer, std::span<const std::string_view> keys) {
  for (const RepeatedKey& repeat : repeats) {
    if (repeat.object_pointer == pointer && std::ranges::find(keys, repeat.key) != keys.end()) return &repeat;
  }
  return nullptr;
}

std::string child(std::string_view pointer, std::string_view key) {
  std::string out(pointer);
  out.push_back('/');
  // Example: key "a/b~" under "/x" becomes "/x/a~1b~0".
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string child(std::string_view pointer, std::size_t index) {
  std::string out(pointer);
  out.push_back('/');
  out += std::to_string(index);
  return out;
}

Located locate(const JsonValue& record, std::string_view pointer, std::string_view key, std::size_t index) {
  if (record.is_object()) {
    const auto& members = record.get_ref<const JsonValue::object_t&>();
    const auto found = members.find(std::string(key));
    if (found == members.end()) return {};
    return {&found->second, child(pointer, key)};
  }
  if (record.is_array() && index < record.size()) return {&record[index], child(pointer, index)};
  return {};
}

}  // namespace docs_parser::repeats
