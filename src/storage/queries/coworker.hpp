#pragma once
// Queries of the cashiers (coworkers) of a cash box, their roles and permissions, and the
// attaching of the default coworker to a new cash box.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/coworker.hpp"
#include "storage/queries/query.hpp"

namespace storage::coworker::queries {

// The cash box's coworker whose role key is 'owner', active or not; absent when none.
DbResult<std::optional<Coworker>> find_owner(Connection& conn, std::int64_t cashbox_id);
QueryResult<std::optional<Coworker>> find_owner(const Storage& storage, std::int64_t cashbox_id);

// The cash box's active coworker with that access code; absent when none (an inactive one, or
// one of another cash box, is not found).
DbResult<std::optional<Coworker>> find_by_code(Connection& conn, std::int64_t cashbox_id, const std::string& code);
QueryResult<std::optional<Coworker>> find_by_code(const Storage& storage, std::int64_t cashbox_id, std::string code);

// The cash box's coworker `id`; "Query returned no rows" when it is not linked to the cash box.
DbResult<Coworker> find_by_id(Connection& conn, std::int64_t cashbox_id, std::int64_t id);
QueryResult<Coworker> find_by_id(const Storage& storage, std::int64_t cashbox_id, std::int64_t id);

// Every coworker of the cash box, inactive ones included.
DbResult<std::vector<Coworker>> list_by_cashbox(Connection& conn, std::int64_t cashbox_id);
QueryResult<std::vector<Coworker>> list_by_cashbox(const Storage& storage, std::int64_t cashbox_id);

// The active coworkers of the cash box.
DbResult<std::vector<Coworker>> list_active_by_cashbox(Connection& conn, std::int64_t cashbox_id);
QueryResult<std::vector<Coworker>> list_active_by_cashbox(const Storage& storage, std::int64_t cashbox_id);

// The keys of the sections (permissions) granted to the coworker.
DbResult<std::vector<std::string>> section_keys(Connection& conn, std::int64_t coworker_id);
QueryResult<std::vector<std::string>> section_keys(const Storage& storage, std::int64_t coworker_id);

// Deletes the section row `section.id` (a step of a larger job); no row is no failure.
DbResult<void> delete_coworker_section(Connection& conn, const CoworkerSection& section);

// Copies the default coworker (def = 1) into a new active coworker of the cash box (def 0) with
// the same permissions, in one transaction. The default coworker stays as it is and unlinked.
// Each call adds one more copy. Without a default coworker: "Query returned no rows", nothing
// written.
DbResult<void> attach_default_coworker(Connection& conn, std::int64_t cashbox_id);
QueryResult<void> attach_default_coworker(const Storage& storage, std::int64_t cashbox_id);

// Other names of attach_default_coworker(), list_active_by_cashbox() and section_keys().
inline QueryResult<void> link_default_coworker(const Storage& storage, std::int64_t cashbox_id) {
  return attach_default_coworker(storage, cashbox_id);
}
inline QueryResult<std::vector<Coworker>> active_coworkers(const Storage& storage, std::int64_t cashbox_id) {
  return list_active_by_cashbox(storage, cashbox_id);
}
inline QueryResult<std::vector<std::string>> permissions(const Storage& storage, std::int64_t coworker_id) {
  return section_keys(storage, coworker_id);
}

}  // namespace storage::coworker::queries

namespace storage::coworker::role {

// The role `id`; "Query returned no rows" when missing.
DbResult<RoleR> get_role(Connection& conn, std::int64_t id);
QueryResult<RoleR> get_role(const Storage& storage, std::int64_t id);

// The id of the role keyed 'owner'; "Query returned no rows" when missing.
DbResult<std::int64_t> owner_role_id(Connection& conn);
QueryResult<std::int64_t> owner_role_id(const Storage& storage);

}  // namespace storage::coworker::role
