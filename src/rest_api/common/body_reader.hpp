#pragma once
// The one way the REST groups read a JSON request body into a record: the duplicate-aware parse
// (a known key given twice is refused, unknown values at any depth are read past), then the
// record's schema. A refusal explains the fault without quoting the client's values, so it can go
// into a log line as it is.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "docs_parser/json_read.hpp"
#include "docs_parser/repeats.hpp"
#include "docs_parser/strict_json.hpp"

namespace rest_api::common {

// Why a body was refused: the fault without the client's values.
template <class T>
using BodyRecord = std::expected<T, std::string>;

namespace detail_body_reader {

// Names the first field (in field order) whose value fails on its own, for the explanation.
template <class Schema>
std::string faulty_field(const docs_parser::JsonValue& value) {
  using C = docs_parser::json_read::detail::Compiled<Schema>;
  for (std::size_t i = 0; i < C::count; ++i) {
    const auto located = docs_parser::repeats::locate(value, "", C::keys[i], i);
    if (located.value == nullptr) continue;
    typename Schema::Record scratch{};
    if (!C::readers[i](*located.value, scratch)) return std::string(" (field `") + std::string(C::keys[i]) + "`)";
  }
  return {};
}

// No nested record whose keys may not repeat.
struct NoNestedRepeats {
  const docs_parser::RepeatedKey* operator()(const docs_parser::JsonValue&,
                                             std::span<const docs_parser::RepeatedKey>) const {
    return nullptr;
  }
};

}  // namespace detail_body_reader

// `nested_repeat(value, repeats)` finds a repeated key of a record nested in the body (nullptr:
// none), for schemas that nest one.
template <class Schema, class NestedRepeat = detail_body_reader::NoNestedRepeats>
BodyRecord<typename Schema::Record> read_body(std::string_view body, NestedRepeat nested_repeat = {}) {
  // The parser's own message names the fault and its line and column; it ends before the
  // token it stopped at, which may be the client's data.
  auto parsed = docs_parser::parse_strict_json_text(body);
  if (!parsed) return std::unexpected(parsed.error().log_text());
  const docs_parser::JsonValue& value = parsed->value;
  if (value.is_object()) {
    // Keys of the record are constants of ours, so naming the repeated one quotes nothing.
    if (const auto* repeat = docs_parser::repeats::find_own<Schema>(parsed->repeated_keys, "")) {
      return std::unexpected("duplicate field: " + docs_parser::describe(*repeat));
    }
  }
  if (const auto* repeat = nested_repeat(value, parsed->repeated_keys)) {
    return std::unexpected("duplicate field: " + docs_parser::describe(*repeat));
  }
  auto record = docs_parser::json_read::read_record<Schema>(value);
  if (!record) return std::unexpected(record.error().log_text() + detail_body_reader::faulty_field<Schema>(value));
  return std::move(*record);
}

}  // namespace rest_api::common
