#include "backend/fiscal/write_request.hpp"

#include <utility>

#include "docs_parser/json_read.hpp"
#include "docs_parser/strict_json.hpp"

namespace backend::fiscal {

namespace write_request_detail {

using docs_parser::JsonValue;
using docs_parser::ReadError;
using Failure = std::unexpected<std::string>;
using Items = std::vector<std::optional<std::int64_t>>;

// The texts name what was found by its kind only ("invalid type: string, expected i64").
std::expected<std::optional<Items>, std::string> read_items(const JsonValue& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) return Failure("items: " + ReadError::invalid_type(value, "a sequence").log_text());
  Items items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const JsonValue& element = value[i];
    if (element.is_null()) {
      items.emplace_back();
      continue;
    }
    std::int64_t id = 0;
    if (auto read = docs_parser::json_read::read_signed(element, id); !read) {
      return Failure("items[" + std::to_string(i) + "]: " + read.error().log_text());
    }
    items.emplace_back(id);
  }
  return items;
}

std::expected<std::optional<std::string>, std::string> read_rrn(const JsonValue& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return Failure("rrn: " + ReadError::invalid_type(value, "a string").log_text());
  return value.get<std::string>();
}

std::expected<WriteDocumentRequest, std::string> assemble(JsonValue document, const JsonValue* items,
                                                          const JsonValue* rrn) {
  WriteDocumentRequest request{.document = std::move(document), .items = std::nullopt, .rrn = std::nullopt};
  if (items != nullptr) {
    auto read = read_items(*items);
    if (!read) return Failure(std::move(read.error()));
    request.items = std::move(*read);
  }
  if (rrn != nullptr) {
    auto read = read_rrn(*rrn);
    if (!read) return Failure(std::move(read.error()));
    request.rrn = std::move(*read);
  }
  return request;
}

}  // namespace write_request_detail

std::expected<WriteDocumentRequest, std::string> read_write_document_request(std::string_view body) {
  using namespace write_request_detail;
  auto parsed = docs_parser::parse_strict_json_text(body);
  if (!parsed) return Failure(parsed.error().log_text());
  JsonValue& value = parsed->value;

  if (value.is_object()) {
    // A repeat inside "document" is the document's own affair; at the top level it is a
    // contradiction the request cannot be read past.
    for (const auto& repeat : parsed->repeated_keys) {
      if (repeat.object_pointer.empty()) return Failure(docs_parser::describe(repeat));
    }
    auto& members = value.get_ref<JsonValue::object_t&>();
    const auto document = members.find("document");
    if (document == members.end()) return Failure(ReadError::missing_field("document").log_text());
    const auto items = members.find("items");
    const auto rrn = members.find("rrn");
    return assemble(std::move(document->second), items == members.end() ? nullptr : &items->second,
                    rrn == members.end() ? nullptr : &rrn->second);
  }
  if (value.is_array()) {
    if (value.size() != 3) {
      return Failure(ReadError::invalid_length(value.size(), "struct WriteDocumentRequest with 3 elements").log_text());
    }
    return assemble(std::move(value[0]), &value[1], &value[2]);
  }
  return Failure(ReadError::invalid_type(value, "struct WriteDocumentRequest").log_text());
}

}  // namespace backend::fiscal
