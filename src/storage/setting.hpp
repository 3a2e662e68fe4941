#pragma once
// The setting record: a key and a text value, for one cash box or service-wide.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/model.hpp"

namespace storage::setting {

struct Setting {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> cashbox_id;  // absent: a service-wide setting
  std::string key;
  std::optional<std::string> value;

  friend bool operator==(const Setting&, const Setting&) = default;
};

inline constexpr auto describe(std::type_identity<Setting>) {
  using namespace storage::model;
  return table<Setting>("Setting", "setting", column(":id", &Setting::id), column(":cashbox_id", &Setting::cashbox_id),
                        column(":key", &Setting::key), column(":value", &Setting::value));
}

// The row of `key` for `cashbox_id`, or the service-wide row when no cash box is given; the two
// never stand in for each other. No row is an absent result.
//
// A unique index does not keep service-wide keys apart (NULLs are distinct), so writers must
// look the row up with this first and update what they find.
DbResult<std::optional<Setting>> find_setting(Connection& conn, std::string_view key,
                                              std::optional<std::int64_t> cashbox_id);

}  // namespace storage::setting
