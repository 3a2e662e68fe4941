/*
 * Reads, merges and clears the one marking_shift_state row of a fiscal drive. Each Connection&
 * function does the work on a connection the caller holds. Its Storage& twin runs that same
 * function as one job through storage.execute, with the arguments captured by value. merge is an
 * upsert whose OR keeps every flag already set. merge_by_fiscal_drive_number first finds the drive
 * by number and then merges, both inside one transaction.
 */
#include "storage/queries/marking_shift_state.hpp"

#include "storage/fiscal_drive.hpp"

namespace storage::marking_shift_state {

DbResult<std::optional<MarkingShiftState>> get(Connection& conn, std::int64_t fiscal_drive_id) {
  // query_optional turns a missing row into an absent value. The four flag columns are selected in
  // the order describe lists them.
  return model::query_optional<MarkingShiftState>(
      conn,
      "select tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 from marking_shift_state where fiscal_drive_id = "
      ":fiscal_drive_id",
      {{":fiscal_drive_id", fiscal_drive_id}});
}

QueryResult<std::optional<MarkingShiftState>> get(const Storage& storage, std::int64_t fiscal_drive_id) {
  return storage.execute([fiscal_drive_id](Connection& c) { return get(c, fiscal_drive_id); });
}

DbResult<void> merge(Connection& conn, std::int64_t fiscal_drive_id, const MarkingShiftState& flags) {
  // On conflict each column is ORed with the incoming value. A flag already set stays set, and a
  // clear flag in `flags` changes nothing: stored 1 with incoming 0 gives 1 | 0 = 1.
  auto r = conn.execute(
      "insert into marking_shift_state (fiscal_drive_id, tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1) "
      "values (:fiscal_drive_id, :tag2112_bit1, :tag2112_bit2, :tag2113_bit0, :tag2113_bit1) on conflict "
      "(fiscal_drive_id) do update set tag2112_bit1 = tag2112_bit1 | excluded.tag2112_bit1, tag2112_bit2 = "
      "tag2112_bit2 | excluded.tag2112_bit2, tag2113_bit0 = tag2113_bit0 | excluded.tag2113_bit0, tag2113_bit1 = "
      "tag2113_bit1 | excluded.tag2113_bit1",
      {{":fiscal_drive_id", fiscal_drive_id},
       {":tag2112_bit1", flags.tag2112_bit1},
       {":tag2112_bit2", flags.tag2112_bit2},
       {":tag2113_bit0", flags.tag2113_bit0},
       {":tag2113_bit1", flags.tag2113_bit1}});
  // Only the error of execute is kept; on success its result is dropped.
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

QueryResult<void> merge(const Storage& storage, std::int64_t fiscal_drive_id, MarkingShiftState flags) {
  // The id and the flags are copied into the job, so the caller may drop its own copies at once.
  return storage.execute([=](Connection& c) { return merge(c, fiscal_drive_id, flags); });
}

DbResult<void> merge_by_fiscal_drive_number(Connection& conn, const std::string& number,
                                            const MarkingShiftState& flags) {
  // The lookup and the write share one transaction. A lookup that fails returns before merge, so
  // nothing is written.
  return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
    auto drive = fiscal_drive::find_fiscal_drive(c, fiscal_drive::select_newest_by_number, {{":number", number}});
    if (!drive) return std::unexpected(std::move(drive.error()));
    return merge(c, drive->id.value_or(0), flags);
  });
}

QueryResult<void> merge_by_fiscal_drive_number(const Storage& storage, std::string number, MarkingShiftState flags) {
  // The number is moved into the job, which then owns its copy.
  return storage.execute(
      [number = std::move(number), flags](Connection& c) { return merge_by_fiscal_drive_number(c, number, flags); });
}

DbResult<void> reset(Connection& conn, std::int64_t fiscal_drive_id) {
  // This is an update only, so a drive without a row still has none afterwards.
  auto r = conn.execute(
      "update marking_shift_state set\n"
      "            tag2112_bit1 = 0,\n"
      "            tag2112_bit2 = 0,\n"
      "            tag2113_bit0 = 0,\n"
      "            tag2113_bit1 = 0\n"
      "        where fiscal_drive_id = :fiscal_drive_id",
      {{":fiscal_drive_id", fiscal_drive_id}});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

QueryResult<void> reset(const Storage& storage, std::int64_t fiscal_drive_id) {
  return storage.execute([fiscal_drive_id](Connection& c) { return reset(c, fiscal_drive_id); });
}

}  // namespace storage::marking_shift_state
