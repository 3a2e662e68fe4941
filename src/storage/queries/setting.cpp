#include "storage/queries/setting.hpp"

namespace storage::setting {

DbResult<std::optional<std::string>> get(Connection& conn, std::optional<std::int64_t> cashbox_id,
                                         const std::string& key) {
  auto found = find_setting(conn, key, cashbox_id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::optional<std::string>();
  return std::move((*found)->value);
}

QueryResult<std::optional<std::string>> get(const Storage& storage, std::optional<std::int64_t> cashbox_id,
                                            std::string key) {
  return storage.execute([cashbox_id, key = std::move(key)](Connection& c) { return get(c, cashbox_id, key); });
}

DbResult<void> set(Connection& conn, std::optional<std::int64_t> cashbox_id, const std::string& key,
                   std::optional<std::string> value) {
  auto found = find_setting(conn, key, cashbox_id);
  if (!found) return std::unexpected(std::move(found.error()));
  Setting row = *found ? std::move(**found) : Setting{std::nullopt, cashbox_id, key, std::nullopt};
  row.value = std::move(value);
  return model::save(row, conn);
}

QueryResult<void> set(const Storage& storage, std::optional<std::int64_t> cashbox_id, std::string key,
                      std::optional<std::string> value) {
  return storage.execute([cashbox_id, key = std::move(key), value = std::move(value)](Connection& c) mutable {
    return set(c, cashbox_id, key, std::move(value));
  });
}

}  // namespace storage::setting
