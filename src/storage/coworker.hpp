#pragma once
// Staff records: coworkers, their permission sections and roles, and the signed-in coworker as
// the session keeps it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/model.hpp"

namespace storage::coworker {

struct Coworker {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> backoffice_id;
  std::int64_t role_id = 0;
  std::optional<std::string> firstname;
  std::optional<std::string> lastname;
  std::optional<std::string> middlename;
  std::optional<std::string> login;
  std::optional<std::string> phone;
  std::optional<std::string> inn;
  std::optional<std::string> code;  // access code entered at sign-in (secret)
  bool is_internet_cashier = false;
  std::uint32_t def = 0;     // 1: the default coworker, template for a new cash box's staff
  std::uint32_t active = 1;  // only 1 signs in

  friend bool operator==(const Coworker&, const Coworker&) = default;
};

inline constexpr auto describe(std::type_identity<Coworker>) {
  using namespace storage::model;
  return table<Coworker>(
      "Coworker", "coworker", column(":id", &Coworker::id), column(":backoffice_id", &Coworker::backoffice_id),
      column(":role_id", &Coworker::role_id), column(":firstname", &Coworker::firstname),
      column(":lastname", &Coworker::lastname), column(":middlename", &Coworker::middlename),
      column(":login", &Coworker::login), secret_column(":phone", &Coworker::phone),
      secret_column(":inn", &Coworker::inn), secret_column(":code", &Coworker::code),
      column(":is_internet_cashier", &Coworker::is_internet_cashier), column(":def", &Coworker::def),
      column(":active", &Coworker::active));
}

// One permission section granted to a coworker.
struct CoworkerSection {
  std::optional<std::int64_t> id;
  std::int64_t coworker_id = 0;
  std::int64_t section_id = 0;

  friend bool operator==(const CoworkerSection&, const CoworkerSection&) = default;
};

inline constexpr auto describe(std::type_identity<CoworkerSection>) {
  using namespace storage::model;
  return table<CoworkerSection>("CoworkerSection", "coworker_section", column(":id", &CoworkerSection::id),
                                column(":coworker_id", &CoworkerSection::coworker_id),
                                column(":section_id", &CoworkerSection::section_id));
}

// A role row; read only.
struct RoleR {
  std::optional<std::int64_t> id;
  std::string key;  // "owner", "admin", "cashier", "high_cashier", "user"
  std::string name;

  friend bool operator==(const RoleR&, const RoleR&) = default;
};

inline constexpr auto describe(std::type_identity<RoleR>) {
  using namespace storage::model;
  return table<RoleR>("RoleR", "role", column(":id", &RoleR::id), column(":key", &RoleR::key),
                      column(":name", &RoleR::name));
}

// The signed-in coworker, assembled from the coworker row, its role and its sections; never saved.
struct CoworkerR {
  std::optional<std::int64_t> id;
  RoleR role;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> middle_name;
  std::optional<std::string> login;
  std::optional<std::string> phone;
  std::optional<std::string> inn;
  std::vector<std::string> permissions;  // section keys

  friend bool operator==(const CoworkerR&, const CoworkerR&) = default;
};

// `CoworkerR { id: 1, role: RoleR { ... }, ..., permissions: ["operations", ...] }`; phone and
// INN are hidden.
std::string debug_string(const CoworkerR& coworker);

// Runs a one-row coworker SELECT (the thirteen columns under the alias cw) and maps the row;
// no row is "Query returned no rows". Callers that look a coworker up turn that into absent.
DbResult<Coworker> query_coworker(Connection& conn, std::string_view sql, NamedParams params = {});
inline DbResult<Coworker> query_coworker(Connection& conn, std::string_view sql,
                                         std::initializer_list<NamedParam> params) {
  return query_coworker(conn, sql, NamedParams(params.begin(), params.size()));
}

// Inserts `coworker` as a new row whatever its `id` (the default-coworker copy and the cashier
// sync give it records read from other rows), sets `id` to the new row id and links the row to
// the cash box. Opens no transaction: run it inside the caller's.
DbResult<void> insert_coworker_for_cashbox(Connection& conn, Coworker& coworker, std::int64_t cashbox_id);

// The sections of a coworker, in SQLite's order.
DbResult<std::vector<CoworkerSection>> coworker_sections(Connection& conn, std::int64_t coworker_id);

}  // namespace storage::coworker

namespace storage::coworker::role {

// The id of the role with `key`; a missing key is "Query returned no rows".
DbResult<std::int64_t> role_id_by_key(Connection& conn, std::string_view key);

}  // namespace storage::coworker::role
