#pragma once
// Reading and writing single settings. A setting belongs to one cash box or to the whole
// service; the two are separate rows and neither stands in for the other.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/queries/query.hpp"
#include "storage/setting.hpp"

namespace storage::setting {

// The value of `key` for the cash box, or the service-wide one without a cash box id; absent
// when there is no row or its value is NULL.
DbResult<std::optional<std::string>> get(Connection& conn, std::optional<std::int64_t> cashbox_id,
                                         const std::string& key);
QueryResult<std::optional<std::string>> get(const Storage& storage, std::optional<std::int64_t> cashbox_id,
                                            std::string key);

// Replaces the value of the row it finds as get() does, or inserts a new row. Lookup and write
// run in one job, so no other writer can slip a second row of the same key in between (the
// unique index does not stop that for service-wide keys, whose cashbox_id is NULL). A cash box
// id without a cashbox row fails with SQLite's foreign-key message.
DbResult<void> set(Connection& conn, std::optional<std::int64_t> cashbox_id, const std::string& key,
                   std::optional<std::string> value);
QueryResult<void> set(const Storage& storage, std::optional<std::int64_t> cashbox_id, std::string key,
                      std::optional<std::string> value);

}  // namespace storage::setting
