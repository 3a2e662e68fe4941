#pragma once
// The marking flags of a fiscal drive, gathered during a shift from the marking-code checks and
// the operator's notifications, and turned into the shift closing's values of tags 2112 and 2113.
// A drive has at most one row; no row means every flag is clear.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/model.hpp"
#include "storage/queries/query.hpp"

namespace storage::marking_shift_state {

struct MarkingShiftState {
  bool tag2112_bit1 = false;
  bool tag2112_bit2 = false;
  bool tag2113_bit0 = false;
  bool tag2113_bit1 = false;

  friend bool operator==(const MarkingShiftState&, const MarkingShiftState&) = default;
};

inline constexpr auto describe(std::type_identity<MarkingShiftState>) {
  using namespace storage::model;
  using M = MarkingShiftState;
  return table<M>("MarkingShiftState", "marking_shift_state", column(":tag2112_bit1", &M::tag2112_bit1),
                  column(":tag2112_bit2", &M::tag2112_bit2), column(":tag2113_bit0", &M::tag2113_bit0),
                  column(":tag2113_bit1", &M::tag2113_bit1));
}

// The flags of the drive; absent when it has no row.
DbResult<std::optional<MarkingShiftState>> get(Connection& conn, std::int64_t fiscal_drive_id);
QueryResult<std::optional<MarkingShiftState>> get(const Storage& storage, std::int64_t fiscal_drive_id);

// Sets the flags that `flags` has set and keeps those already set (a merge never clears one);
// creates the drive's row when it has none. A drive id without a fiscal_drive row fails with
// SQLite's foreign-key message.
DbResult<void> merge(Connection& conn, std::int64_t fiscal_drive_id, const MarkingShiftState& flags);
QueryResult<void> merge(const Storage& storage, std::int64_t fiscal_drive_id, MarkingShiftState flags);

// merge() into the newest fiscal_drive row of the number (any cash box), in one transaction; a
// number without a row fails with "Query returned no rows" and writes nothing.
DbResult<void> merge_by_fiscal_drive_number(Connection& conn, const std::string& number,
                                            const MarkingShiftState& flags);
QueryResult<void> merge_by_fiscal_drive_number(const Storage& storage, std::string number, MarkingShiftState flags);

// Clears the four flags; a drive without a row stays without one.
DbResult<void> reset(Connection& conn, std::int64_t fiscal_drive_id);
QueryResult<void> reset(const Storage& storage, std::int64_t fiscal_drive_id);

// Other names of get() and reset().
inline QueryResult<std::optional<MarkingShiftState>> get_flags(const Storage& storage, std::int64_t fiscal_drive_id) {
  return get(storage, fiscal_drive_id);
}
inline QueryResult<void> reset_flags(const Storage& storage, std::int64_t fiscal_drive_id) {
  return reset(storage, fiscal_drive_id);
}

}  // namespace storage::marking_shift_state
