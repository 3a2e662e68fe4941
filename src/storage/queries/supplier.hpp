#pragma once
// Queries of the suppliers of a cash box and their phones.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "storage/queries/query.hpp"
#include "storage/supplier.hpp"

namespace storage::supplier {

// (supplier id, phone) pairs, in the order they were read.
using PhonePairs = std::vector<std::pair<std::int64_t, std::string>>;

// The suppliers of the cash box; a row without a back-office id fails the whole list.
DbResult<std::vector<Supplier>> list_suppliers(Connection& conn, std::int64_t cashbox_id);
QueryResult<std::vector<Supplier>> list_suppliers(const Storage& storage, std::int64_t cashbox_id);

// The supplier `id` of the cash box; "Query returned no rows" when missing or of another cash
// box. A step of a larger job only.
DbResult<Supplier> get_supplier(Connection& conn, std::int64_t cashbox_id, std::int64_t id);

// The phones of the cash box's suppliers; a NULL phone fails the whole list.
DbResult<PhonePairs> list_supplier_phones(Connection& conn, std::int64_t cashbox_id);
QueryResult<PhonePairs> list_supplier_phones(const Storage& storage, std::int64_t cashbox_id);

}  // namespace storage::supplier
