#pragma once
// Queries of the fiscal drive rows: which drives a cash box has met and which one is current.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/fiscal_drive.hpp"
#include "storage/queries/query.hpp"

namespace storage::fiscal_drive {

// The newest row (highest id) of a drive number, whatever its cash box; absent when none.
DbResult<std::optional<FiscalDrive>> find_by_number(Connection& conn, const std::string& number);
QueryResult<std::optional<FiscalDrive>> find_by_number(const Storage& storage, std::string number);

// Makes the drive `number` the current one of the cash box, creating its row when the pair has
// none, in one transaction: afterwards it is the cash box's only drive with current 1; rows of
// other cash boxes stay as they were. On failure nothing changes. Returns the drive, current 1.
DbResult<FiscalDrive> find_or_create_current(Connection& conn, std::int64_t cashbox_id, const std::string& number);
QueryResult<FiscalDrive> find_or_create_current(const Storage& storage, std::int64_t cashbox_id, std::string number);

}  // namespace storage::fiscal_drive
