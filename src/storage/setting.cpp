/*
 * Looks up one setting row by key, running a query matched either to the given cash box or to rows
 * with no cash box.
 */
#include "storage/setting.hpp"

namespace storage::setting {

DbResult<std::optional<Setting>> find_setting(Connection& conn, std::string_view key,
                                              std::optional<std::int64_t> cashbox_id) {
  if (cashbox_id) {
    return model::query_optional<Setting>(
        conn, "SELECT id, cashbox_id, key, value FROM setting WHERE key = :key AND cashbox_id = :cashbox_id",
        {{":key", key}, {":cashbox_id", *cashbox_id}});
  }
  // SQL's `cashbox_id = NULL` never matches, so service-wide rows need their own query with IS
  // NULL.
  return model::query_optional<Setting>(
      conn, "SELECT id, cashbox_id, key, value FROM setting WHERE key = :key AND cashbox_id IS NULL", {{":key", key}});
}

}  // namespace storage::setting
