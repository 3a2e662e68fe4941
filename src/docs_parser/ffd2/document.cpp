/*
 * Writes a document as a one-member object: the kind key, then the held record's own serialized
 * body.
 */
#include "docs_parser/ffd2/document.hpp"

#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd2 {

void Document::serialize(std::string& out) const {
  out.push_back('{');
  json_write::write_string(out, kind_key());
  out.push_back(':');
  std::visit([&](const auto& body) { body.serialize(out); }, static_cast<const variant&>(*this));
  out.push_back('}');
}

}  // namespace docs_parser::ffd2
