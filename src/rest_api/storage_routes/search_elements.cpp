/*
 * Turns one stored search row into the JSON element the reply lists, and writes such elements as
 * text. documents_to_json reads the row's stored text back into a fiscal document using the row's
 * format hint. It has the document's kind serialize its own members, parses that output again into
 * a JSON value, and adds the row's reference number for codes 3, 4, 31 and 41. write_element then
 * appends the value compactly, recursing through objects and arrays. A row that cannot be read
 * back or parsed is logged at info level and gives no element.
 */
#include "rest_api/storage_routes/search_elements.hpp"

#include <cstdint>
#include <utility>
#include <variant>

#include "backend/document/document_text.hpp"
#include "docs_parser/json_write.hpp"
#include "docs_parser/parser_error.hpp"
#include "util/log.hpp"

namespace rest_api::storage_routes {

namespace detail_search_elements {

using docs_parser::JsonValue;

// The members the document's kind writes under its kind key, without that key: the body of the
// register group's document replies.
std::string kind_body(const kkt_commands::FiscalDocument& document) {
  std::string out;
  std::visit(
      [&](const auto& versioned) {
        using Versioned = std::remove_cvref_t<decltype(versioned)>;
        // The outer visit picks the format version. Casting that version to its nested variant
        // type lets the inner visit reach the kind itself, which appends its members to out.
        std::visit([&](const auto& kind) { kind.serialize(out); },
                   static_cast<const typename Versioned::variant&>(versioned));
      },
      document);
  return out;
}

bool takes_reference_number(const JsonValue& element) {
  const auto code = element.find("code");
  // Only an unsigned-integer code can match, so a missing, negative, fractional or text code adds
  // no reference number.
  if (code == element.end() || !code->is_number_unsigned()) return false;
  const auto value = code->get<std::uint64_t>();
  return value == 3 || value == 4 || value == 31 || value == 41;
}

}  // namespace detail_search_elements

std::optional<docs_parser::JsonValue> documents_to_json(storage::document::queries::DocumentPageItem row) {
  auto& log = util::log::get("rest_api::storage_routes");
  auto document = backend::document::read_document_text(row.data, row.ffd);
  if (!document) {
    // The stored text holds customer data, and the exact cause may quote it: the line carries
    // the error's log form, which keeps only the kinds of the values met.
    log.info("cannot parse doc data (doc_id = {}): {}", row.id, document.error().log_text());
    return std::nullopt;
  }
  // The kind writes text, not a JSON value, so its output is parsed again to get an object that a
  // member can be added to.
  auto element = docs_parser::parse_json_text(detail_search_elements::kind_body(*document));
  if (!element || !element->is_object()) {
    log.info("cannot serialize doc to json (doc_id = {}): {}", row.id,
             element ? std::string("not an object") : element.error().log_text());
    return std::nullopt;
  }
  // An empty reference number still counts as present and is written as "". The assignment
  // replaces any "referenceNumber" the kind itself wrote.
  if (row.reference_number && detail_search_elements::takes_reference_number(*element)) {
    (*element)["referenceNumber"] = std::move(*row.reference_number);
  }
  return std::move(*element);
}

void write_element(std::string& out, const docs_parser::JsonValue& value) {
  namespace json_write = docs_parser::json_write;
  using docs_parser::JsonValue;
  switch (value.type()) {
    case JsonValue::value_t::object: {
      json_write::ObjectWriter object(out);
      // Members come in the object's own iteration order, which the tests show as ascending by
      // key. key() hands back the buffer that the member's value is appended to.
      for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) write_element(object.key(key), member);
      object.close();
      return;
    }
    case JsonValue::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_ref<const JsonValue::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_element(out, element);
      }
      out.push_back(']');
      return;
    }
    case JsonValue::value_t::string: json_write::write_string(out, value.get_ref<const std::string&>()); return;
    case JsonValue::value_t::boolean: json_write::write_bool(out, value.get<bool>()); return;
    case JsonValue::value_t::number_unsigned: json_write::write_uint(out, value.get<std::uint64_t>()); return;
    case JsonValue::value_t::number_integer: json_write::write_int(out, value.get<std::int64_t>()); return;
    case JsonValue::value_t::number_float: json_write::write_quantity(out, value.get<double>()); return;
    // Null and every remaining value type are written as null.
    default: out += "null"; return;
  }
}

}  // namespace rest_api::storage_routes
