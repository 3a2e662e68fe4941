#pragma once
// The body of the write_request fuzz target, shared with the regression test that replays the
// kept inputs. It reads one text as a WriteDocumentRequest and, when that succeeds, the document
// in it as either version, and traps when a reading disagrees with itself: the request written
// back (object and array form) must read as the same request, and a document must read back from
// its own JSON form as the same kind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/fiscal/write_request.hpp"
#include "docs_parser/parse.hpp"
#include "docs_parser/ffd4/document.hpp"

namespace backend::fiscal::fuzz {

inline docs_parser::JsonValue write_request_items_json(const WriteDocumentRequest& request) {
  if (!request.items) return nullptr;
  auto items = docs_parser::JsonValue::array();
  for (const auto& item : *request.items) {
    if (item) {
      items.push_back(*item);
    } else {
      items.push_back(nullptr);
    }
  }
  return items;
}

template <class Doc, class Parse>
void write_request_document_round_trip(const docs_parser::JsonValue& value, Parse parse) {
  const auto document = parse(value);
  if (!document) {
    if (document.error().msg.empty()) __builtin_trap();
    return;
  }
  std::string text;
  document->serialize(text);
  const auto again = docs_parser::parse_json_text(text);
  if (!again) __builtin_trap();
  const auto reread = parse(*again);
  if (!reread || reread->index() != document->index()) __builtin_trap();
}

inline int write_request_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = read_write_document_request(text);
  if (!request) {
    // Every refusal says why, for the debug log.
    if (request.error().empty()) __builtin_trap();
    return 0;
  }

  const auto items = write_request_items_json(*request);
  const docs_parser::JsonValue rrn = request->rrn ? docs_parser::JsonValue(*request->rrn) : docs_parser::JsonValue();
  auto object = docs_parser::JsonValue::object();
  object["document"] = request->document;
  object["items"] = items;
  object["rrn"] = rrn;
  const auto as_object = read_write_document_request(object.dump());
  if (!as_object || !(*as_object == *request)) __builtin_trap();
  const auto as_array = read_write_document_request(docs_parser::JsonValue::array({request->document, items, rrn}).dump());
  if (!as_array || !(*as_array == *request)) __builtin_trap();

  write_request_document_round_trip<docs_parser::ffd2::Document>(request->document, [](const auto& v) {
    return docs_parser::parse_ffd2(v);
  });
  write_request_document_round_trip<docs_parser::ffd4::Document>(request->document, [](const auto& v) {
    return docs_parser::parse_ffd4(v);
  });
  return 0;
}

}  // namespace backend::fiscal::fuzz
