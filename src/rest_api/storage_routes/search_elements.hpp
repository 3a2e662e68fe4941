#pragma once
// Stored documents as elements of the search reply. Apart from the service's core, so the fuzz
// target links it alone.

#include <optional>
#include <string>

#include "docs_parser/read_error.hpp"
#include "storage/queries/document.hpp"

namespace rest_api::storage_routes {

// One stored row as an element of the reply's "documents": the document read back from its text
// (the row's format column choosing the first reader) as the JSON object its kind writes, without
// the kind key, objects sorted by key at every depth, with "referenceNumber" set to the row's
// reference number when the document's "code" is 3, 4, 31 or 41. Absent when the row cannot be
// read back or converted; that is logged at info level without the stored text (it holds
// customer data).
std::optional<docs_parser::JsonValue> documents_to_json(storage::document::queries::DocumentPageItem row);

// Appends `value` in the canonical compact form, the members of every object in ascending byte
// order of their keys.
void write_element(std::string& out, const docs_parser::JsonValue& value);

}  // namespace rest_api::storage_routes
