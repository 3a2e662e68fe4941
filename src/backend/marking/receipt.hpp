#pragma once
// The marking data of an FFD 1.2 receipt's items from the codes confirmed in the code
// registration session.

#include <vector>

#include "backend/marking/session.hpp"
#include "docs_parser/ffd4/items.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"

namespace backend::marking {

// The marking data of one receipt item.
using ItemMarking = kkt_device::ffd4::ItemMarkingData;

// One entry per row, in the rows' order; absent: the row is registered without marking data.
// A row whose code is found gets its planned product status set.
kkt_device::ffd4::ItemMarkingEntries apply_check_results(std::vector<docs_parser::ffd4::Row>& rows,
                                                         const CheckedCodes& codes);

}  // namespace backend::marking
