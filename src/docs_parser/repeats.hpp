#pragma once
// Which repeated keys of a client's text matter to one record read from it.
//
// parse_strict_json_text reports every repeated key with the JSON pointer of its object. A record
// that refuses repeats fails when one of its own keys repeats in the object it is read from (or
// in one of its nested records); repeats of keys it does not know, or inside values it skips, do
// not concern it.
//
//   auto parsed = parse_strict_json_text(text);
//   if (auto* repeat = repeats::find_own<MySchema>(parsed->repeated_keys, "")) fail(describe(*repeat));

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "docs_parser/json_read.hpp"
#include "docs_parser/strict_json.hpp"

namespace docs_parser::repeats {

using Repeats = std::span<const RepeatedKey>;

// The first repeat of one of `keys` in the object at `pointer`; nullptr when there is none.
const RepeatedKey* find(Repeats repeats, std::string_view pointer, std::span<const std::string_view> keys);

// The same for the keys of the record of `Schema`.
template <class Schema>
const RepeatedKey* find_own(Repeats repeats, std::string_view pointer) {
  if (repeats.empty()) return nullptr;
  return find(repeats, pointer, json_read::detail::Compiled<Schema>::keys);
}

// `pointer` extended by one key (with "~" and "/" escaped) or one array index.
std::string child(std::string_view pointer, std::string_view key);
std::string child(std::string_view pointer, std::size_t index);

// Where one field of a record stands: the value of `key` when `record` is an object, element
// `index` when it is an array, with its pointer; `value` is nullptr when the record has none.
struct Located {
  const JsonValue* value = nullptr;
  std::string pointer;
};
Located locate(const JsonValue& record, std::string_view pointer, std::string_view key, std::size_t index);

}  // namespace docs_parser::repeats
