/*
 * Declares the supplier record and how the model layer maps it to the supplier table: each of the
 * five fields is bound to a named column parameter, and the defaulted equality compares all five.
 */
#pragma once
// The supplier record.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/model.hpp"

namespace storage::supplier {

struct Supplier {
  std::optional<std::int64_t> id;
  std::int64_t cashbox_id = 0;
  std::int64_t backoffice_id = 0;  // required here although the column admits NULL
  std::string name;
  std::optional<std::string> inn;

  friend bool operator==(const Supplier&, const Supplier&) = default;
};

inline constexpr auto describe(std::type_identity<Supplier>) {
  using namespace storage::model;
  // The columns follow field order; each ":" name is the parameter the model layer binds that
  // field to.
  return table<Supplier>("Supplier", "supplier", column(":id", &Supplier::id),
                         column(":cashbox_id", &Supplier::cashbox_id),
                         column(":backoffice_id", &Supplier::backoffice_id), column(":name", &Supplier::name),
                         column(":inn", &Supplier::inn));
}

}  // namespace storage::supplier
