#pragma once
// One FFD 1.05 goods row (record 1059) read back from TLV, with its agent data (1223), supplier
// data (1224) and product code (1162).

#include <cstddef>

#include "docs_parser/ffd2/rows.hpp"
#include "tlv/buf_reader.hpp"

namespace transform {

// Fills `item` (expected all absent) from the next `length` bytes of `reader` and leaves the
// cursor after them (or at the end, when fewer are left). Never fails: unknown tags are passed
// over, a record running past the item's end ends the item, a repeated single field keeps the last
// record, and the phone lists collect every record. `mark` is never set.
void read_item_ffd105(tlv::BufReader& reader, docs_parser::ffd2::Item& item, std::size_t length);

}  // namespace transform
