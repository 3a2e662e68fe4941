#pragma once
// The cash box record: one row of `cashbox` per register the service has worked with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/model.hpp"

namespace storage::cashbox {

struct Cashbox {
  std::optional<std::int64_t> id;
  std::optional<std::string> uid;     // unique among cash boxes
  std::optional<std::string> rnm;     // registration number
  std::optional<std::string> number;  // factory number, unique; the connect step finds the row by it
  std::optional<std::string> model;
  std::optional<std::string> inn;     // INN of the register's user
  std::optional<std::string> code;    // back-office connection code (secret)
  std::optional<std::string> token;   // back-office synchronisation token (secret)
  bool websocket = false;
  bool is_remote = false;
  std::uint32_t demo = 0;
  std::int64_t cash = 0;  // kopecks in the drawer
  std::uint32_t last = 0;

  friend bool operator==(const Cashbox&, const Cashbox&) = default;
};

inline constexpr auto describe(std::type_identity<Cashbox>) {
  using namespace storage::model;
  return table<Cashbox>("Cashbox", "cashbox", column(":id", &Cashbox::id), column(":uid", &Cashbox::uid),
                        column(":rnm", &Cashbox::rnm), column(":number", &Cashbox::number),
                        column(":model", &Cashbox::model), column(":inn", &Cashbox::inn),
                        secret_column(":code", &Cashbox::code), secret_column(":token", &Cashbox::token),
                        column(":websocket", &Cashbox::websocket), column(":is_remote", &Cashbox::is_remote),
                        column(":demo", &Cashbox::demo), column(":cash", &Cashbox::cash),
                        column(":last", &Cashbox::last));
}

inline constexpr std::string_view select_by_id =
    "SELECT id, uid, rnm, number, model, inn, code, token, websocket, is_remote, demo, cash, last FROM cashbox WHERE id = :id";
inline constexpr std::string_view select_by_number =
    "SELECT id, uid, rnm, number, model, inn, code, token, websocket, is_remote, demo, cash, last FROM cashbox WHERE number = :number";

// Runs a cash-box SELECT (select_by_id with ":id", select_by_number with ":number") and maps its
// first row; no row is "Query returned no rows".
DbResult<Cashbox> find_cashbox(Connection& conn, std::string_view sql, NamedParams params);
inline DbResult<Cashbox> find_cashbox(Connection& conn, std::string_view sql, std::initializer_list<NamedParam> params) {
  return find_cashbox(conn, sql, NamedParams(params.begin(), params.size()));
}

}  // namespace storage::cashbox
