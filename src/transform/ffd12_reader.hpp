#pragma once
// FFD 1.2 documents read back from the TLV the register or the fiscal drive's archive hands out.
//
// The input starts with one outer record: tag = document type, value = the document's records.
// The reader never fails on what is inside: unknown tags (also valid tags another kind holds) are
// skipped, the last of a repeated single field wins, list fields collect every record, compound
// fields are replaced whole, and a record running past its container ends that container only.
// Date-times come back in UTC. Pick this reader when transform::ffd_version is 4.

#include <cstddef>
#include <optional>
#include <span>

#include "docs_parser/ffd4/document.hpp"
#include "tlv/buf_reader.hpp"

namespace transform {

// The document of `tlv`, or nothing when the outer record is not whole (fewer than 4 bytes, an
// outer length of 0 or past the end) or its tag is no document type (1-6, 11, 21, 31, 41). Bytes
// after the outer record are not looked at. `code` holds the outer tag.
std::optional<docs_parser::ffd4::Document> parse_document_ffd12(std::span<const std::uint8_t> tlv);

// The user property (STLV 1084) of the next `length` bytes: name 1085, value 1086.
docs_parser::ffd4::UserProperty read_user_property(tlv::BufReader& reader, std::size_t length);

}  // namespace transform
