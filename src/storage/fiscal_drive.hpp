#pragma once
// The fiscal drive record: one row of `fiscal_drive` per (cash box, drive number) pair.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/model.hpp"

namespace storage::fiscal_drive {

struct FiscalDrive {
  std::optional<std::int64_t> id;
  std::int64_t cashbox_id = 0;
  std::string number;
  std::uint32_t current = 0;  // 1 for the cash box's current drive

  friend bool operator==(const FiscalDrive&, const FiscalDrive&) = default;
};

inline constexpr auto describe(std::type_identity<FiscalDrive>) {
  using namespace storage::model;
  return table<FiscalDrive>("FiscalDrive", "fiscal_drive", column(":id", &FiscalDrive::id),
                            column(":cashbox_id", &FiscalDrive::cashbox_id), column(":number", &FiscalDrive::number),
                            column(":current", &FiscalDrive::current));
}

// The drive of a cash box by number (":cashbox_id", ":number").
inline constexpr std::string_view select_by_cashbox_and_number =
    "select id, cashbox_id, number, current from fiscal_drive where cashbox_id = :cashbox_id and number = :number";
// The newest row of a drive number whatever the cash box (":number").
inline constexpr std::string_view select_newest_by_number =
    "select id, cashbox_id, number, current from fiscal_drive where number = :number order by id desc limit 1";

// Runs a fiscal-drive SELECT and maps its first row; no row is "Query returned no rows".
DbResult<FiscalDrive> find_fiscal_drive(Connection& conn, std::string_view sql, NamedParams params);
inline DbResult<FiscalDrive> find_fiscal_drive(Connection& conn, std::string_view sql,
                                               std::initializer_list<NamedParam> params) {
  return find_fiscal_drive(conn, sql, NamedParams(params.begin(), params.size()));
}

}  // namespace storage::fiscal_drive
