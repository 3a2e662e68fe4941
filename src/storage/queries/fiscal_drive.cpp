/*
 * Finds fiscal drive rows by number and makes a named drive the current one of its cash box. Each
 * query has a Connection overload that does the work and a Storage overload that moves its
 * arguments into a lambda run through storage.execute. find_or_create_current works in one
 * transaction. It looks up the cash box and number row and returns at once when that row is
 * already the cash box's only current drive. Otherwise it clears current on every row of the cash
 * box and saves the drive with current 1.
 */
#include "storage/queries/fiscal_drive.hpp"

namespace storage::fiscal_drive {

DbResult<std::optional<FiscalDrive>> find_by_number(Connection& conn, const std::string& number) {
  return model::optional_row(find_fiscal_drive(conn, select_newest_by_number, {{":number", number}}));
}

QueryResult<std::optional<FiscalDrive>> find_by_number(const Storage& storage, std::string number) {
  return storage.execute([number = std::move(number)](Connection& c) { return find_by_number(c, number); });
}

DbResult<FiscalDrive> find_or_create_current(Connection& conn, std::int64_t cashbox_id, const std::string& number) {
  // Every early return of an error below happens inside this transaction, so the rows stay as they
  // were (the test with the BAD drive checks this).
  return in_transaction(conn, [&](Connection& c) -> DbResult<FiscalDrive> {
    auto found = model::optional_row(
        find_fiscal_drive(c, select_by_cashbox_and_number, {{":cashbox_id", cashbox_id}, {":number", number}}));
    if (!found) return std::unexpected(std::move(found.error()));
    FiscalDrive drive;
    if (*found) {
      drive = std::move(**found);
      // Already the cash box's only current drive (every connect after the first): nothing to
      // write, so the transaction commits without touching the disk.
      if (drive.current == 1 && drive.id) {
        // Counts current rows of this cash box other than the drive itself; a stray one (FN-X in
        // the tests) makes the count 1 and sends the call on to the clearing step.
        const ParamValue values[] = {cashbox_id, *drive.id};
        auto others = queries::first_integer(
            c, "select count(*) from fiscal_drive where cashbox_id = ? and current = 1 and id <> ?", values);
        if (!others) return std::unexpected(std::move(others.error()));
        if (*others == 0) return drive;
      }
    } else {
      // A pair seen for the first time is saved with current 0 to get its row (id 3 for FN-2 in
      // the tests); it is marked current only after the clear below.
      drive = FiscalDrive{std::nullopt, cashbox_id, number, 0};
      if (auto r = model::save(drive, c); !r) return std::unexpected(std::move(r.error()));
    }
    // Clears the drive's own row too, so current must be set back to 1 and saved after this
    // update, never before it.
    if (auto r = c.execute_positional("update fiscal_drive set current = 0 where cashbox_id = ?", {cashbox_id}); !r)
      return std::unexpected(std::move(r.error()));
    drive.current = 1;
    if (auto r = model::save(drive, c); !r) return std::unexpected(std::move(r.error()));
    return drive;
  });
}

QueryResult<FiscalDrive> find_or_create_current(const Storage& storage, std::int64_t cashbox_id, std::string number) {
  return storage.execute([cashbox_id, number = std::move(number)](Connection& c) {
    return find_or_create_current(c, cashbox_id, number);
  });
}

}  // namespace storage::fiscal_drive
