#pragma once
// Queries of the cash box rows and the cash balance kept in them.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/cashbox.hpp"
#include "storage/queries/query.hpp"

namespace storage::cashbox::queries {

// The cash box `id`; a missing row is "Query returned no rows".
DbResult<Cashbox> get_cashbox(Connection& conn, std::int64_t id);
QueryResult<Cashbox> get_cashbox(const Storage& storage, std::int64_t id);

// The cash box of a register serial number; absent when none has it.
DbResult<std::optional<Cashbox>> find_cashbox_by_number(Connection& conn, const std::string& number);
QueryResult<std::optional<Cashbox>> find_cashbox_by_number(const Storage& storage, std::string number);

// Another name of find_cashbox_by_number().
inline QueryResult<std::optional<Cashbox>> find_by_number(const Storage& storage, std::string number) {
  return find_cashbox_by_number(storage, std::move(number));
}

// Inserts the record when its id is absent (the returned copy carries the new id), else updates
// the row with that id (a missing row changes nothing). A uid or number that another row has
// fails with SQLite's unique-constraint message.
DbResult<Cashbox> save_cashbox(Connection& conn, Cashbox cashbox);
QueryResult<Cashbox> save_cashbox(const Storage& storage, Cashbox cashbox);

// Adds `amount` kopecks (negative takes cash out). A balance that would leave the signed 64-bit
// range is refused with "cash balance out of range" and left as it was. A cash box id without a
// row changes nothing and succeeds.
DbResult<void> add_cash(Connection& conn, std::int64_t cashbox_id, std::int64_t amount);
QueryResult<void> add_cash(const Storage& storage, std::int64_t cashbox_id, std::int64_t amount);

// Sets the balance to `amount` kopecks; a cash box id without a row changes nothing and succeeds.
DbResult<void> set_cash(Connection& conn, std::int64_t cashbox_id, std::int64_t amount);
QueryResult<void> set_cash(const Storage& storage, std::int64_t cashbox_id, std::int64_t amount);

}  // namespace storage::cashbox::queries
