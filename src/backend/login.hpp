#pragma once
// Cashier sign-in: the reply record's JSON form and the text of a refused sign-in.
// Backend::login and Backend::system_login themselves are declared in backend.hpp.

#include <string>
#include <string_view>

#include "storage/coworker.hpp"

namespace backend {

// Why a sign-in was refused: no active coworker of the connected cash box fits the code (a wrong
// code, an inactive coworker, another cash box's coworker, an empty code where the owner is not
// the only active coworker).
inline constexpr std::string_view kLoginNoActiveCoworker = "Не найден активный сотрудник с данным кодом доступа";

// Appends the signed-in cashier as one compact JSON object, keys in this order:
//   {"id":…,"role":{"id":…,"key":"…","name":"…"},"firstName":…,"lastName":…,"middleName":…,
//    "login":…,"phone":…,"inn":…,"permissions":["…",…]}
// An absent value is null; "permissions" is [] when none are granted.
void write_json(std::string& out, const storage::coworker::CoworkerR& coworker);

}  // namespace backend
