#pragma once
// One FFD 1.2 goods row (record 1059) read back from TLV, with its nested records, and the
// industry requisite (1260 in an item, 1261 in a receipt).

#include <cstddef>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "tlv/buf_reader.hpp"

namespace transform {

// The item of the next `length` bytes of `reader`; the cursor ends after them (or at the end,
// when fewer are left). Never fails: unknown tags (the FFD 1.05 product code 1162 among them) are
// skipped, a record running past the item's end ends the item, a repeated single field keeps the
// last record, compound fields are replaced whole, and specificProperty and the phone lists
// collect every record. rawBarcodeBase64, rawBarcodeWithSubstitution, planningProductStatus,
// doNotParseBarcode and fractionQuantity.fraction are never set.
docs_parser::ffd4::Item read_item_ffd12(tlv::BufReader& reader, std::size_t length);

// The industry requisite of the next `length` bytes of `reader`, the same way. A document date
// (1263) that is no "%d.%m.%Y" date leaves documentDate absent.
docs_parser::ffd4::SpecificProperty read_specific_property_ffd12(tlv::BufReader& reader, std::size_t length);

}  // namespace transform
