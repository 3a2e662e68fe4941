#pragma once
// Queries of the goods catalogue (goods and goods groups in one tree) and of its dictionaries:
// units, kinds, taxation systems, VAT rates and agent types. Dictionary rows that the back
// office switched off (active 0) stay in their tables but are not listed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/good.hpp"
#include "storage/model.hpp"
#include "storage/queries/query.hpp"

namespace storage::good::queries {

// A row of good_sno, good_kind, good_nds or agent_type.
struct DictionaryRow {
  std::optional<std::int64_t> id;
  std::string key;
  std::uint32_t value = 0;
  std::string name;
  std::uint32_t active = 0;

  friend bool operator==(const DictionaryRow&, const DictionaryRow&) = default;
};

inline constexpr auto describe(std::type_identity<DictionaryRow>) {
  using namespace storage::model;
  using D = DictionaryRow;
  // Read only: the same shape serves four tables, so no table is named for saving.
  return table<D>("DictionaryRow", "", column(":id", &D::id), column(":key", &D::key), column(":value", &D::value),
                  column(":name", &D::name), column(":active", &D::active));
}

// A row of good_unit.
struct UnitRow {
  std::optional<std::int64_t> id;
  std::string key;
  std::string value;  // the unit's short form
  std::string name;
  std::uint32_t fractional = 0;  // non-zero: fractional quantities allowed
  std::uint32_t active = 0;

  friend bool operator==(const UnitRow&, const UnitRow&) = default;
};

inline constexpr auto describe(std::type_identity<UnitRow>) {
  using namespace storage::model;
  return table<UnitRow>("UnitRow", "good_unit", column(":id", &UnitRow::id), column(":key", &UnitRow::key),
                        column(":value", &UnitRow::value), column(":name", &UnitRow::name),
                        column(":fractional", &UnitRow::fractional), column(":active", &UnitRow::active));
}

// The active rows of each dictionary, in SQLite's order; VAT rates by ascending value and
// without the retired 18 % rates ('nds_18', 'nds_118'), whatever their active flag.
DbResult<std::vector<UnitRow>> list_units(Connection& conn);
QueryResult<std::vector<UnitRow>> list_units(const Storage& storage);
DbResult<std::vector<DictionaryRow>> list_kinds(Connection& conn);
QueryResult<std::vector<DictionaryRow>> list_kinds(const Storage& storage);
DbResult<std::vector<DictionaryRow>> list_sno(Connection& conn);
QueryResult<std::vector<DictionaryRow>> list_sno(const Storage& storage);
DbResult<std::vector<DictionaryRow>> list_nds(Connection& conn);
QueryResult<std::vector<DictionaryRow>> list_nds(const Storage& storage);

// The goods and groups of the cash box.
DbResult<std::vector<Good>> list_goods(Connection& conn, std::int64_t cashbox_id);
QueryResult<std::vector<Good>> list_goods(const Storage& storage, std::int64_t cashbox_id);

// The good or group `id` of the cash box; absent when the cash box has none with that id.
DbResult<std::optional<Good>> get_good(Connection& conn, std::int64_t cashbox_id, std::int64_t id);
QueryResult<std::optional<Good>> get_good(const Storage& storage, std::int64_t cashbox_id, std::int64_t id);

// Saves the good or group: insert when its id is absent, else update of the row with that id.
DbResult<void> insert_good(Connection& conn, Good good);
QueryResult<void> insert_good(const Storage& storage, Good good);

// Deletes the one row `id`, whatever its type, leaving rows below it alone; an absent id or one
// without a row deletes nothing.
DbResult<void> delete_good(Connection& conn, std::optional<std::int64_t> id);
QueryResult<void> delete_good(const Storage& storage, std::optional<std::int64_t> id);

// Deletes every row below the group at any depth, following parent_id alone (any cash box); the
// group row itself stays. Deleting a group: this, then delete_good() of the group.
DbResult<void> delete_group_members(Connection& conn, std::int64_t group_id);
QueryResult<void> delete_group_members(const Storage& storage, std::int64_t group_id);

// The id of good type 'folder' (a goods group) or 'good'; "Query returned no rows" when missing.
DbResult<std::int64_t> good_type_id(Connection& conn, bool folder);
QueryResult<std::int64_t> good_type_id(const Storage& storage, bool folder);

// Whether the row `id` of the cash box is `ancestor` or lies below it at any depth: the walk goes
// up from `id` through parent_id over the cash box's rows and ends at the top, at a row of another
// cash box or a missing one, and on a ring already stored (each row is visited once).
DbResult<bool> is_within(Connection& conn, std::int64_t cashbox_id, std::int64_t ancestor, std::int64_t id);
QueryResult<bool> is_within(const Storage& storage, std::int64_t cashbox_id, std::int64_t ancestor, std::int64_t id);

}  // namespace storage::good::queries

namespace storage::agent::queries {

// The active agent types.
DbResult<std::vector<good::queries::DictionaryRow>> list_agent_types(Connection& conn);
QueryResult<std::vector<good::queries::DictionaryRow>> list_agent_types(const Storage& storage);

}  // namespace storage::agent::queries
