#pragma once
// The goods catalogue record: goods and goods groups of a cash box in one tree.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/model.hpp"

namespace storage::good {

struct Good {
  std::optional<std::int64_t> id;
  std::int64_t cashbox_id = 0;
  std::optional<std::int64_t> backoffice_id;  // absent for goods created locally
  std::int64_t type_id = 0;                   // good_type: "folder" (group) or "good"
  std::optional<std::int64_t> parent_id;      // the group holding it; absent at the top
  std::optional<std::int64_t> unit_id;
  std::optional<std::int64_t> kind_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> barcode;
  std::optional<std::int64_t> sno_id;
  std::optional<std::int64_t> nds_id;
  std::optional<std::int64_t> purchase_cost;  // kopecks
  std::optional<std::int64_t> markup;         // kopecks
  std::optional<std::int64_t> cost;           // kopecks
  std::optional<std::int64_t> agent_id;
  std::optional<std::int64_t> supplier_id;

  friend bool operator==(const Good&, const Good&) = default;
};

inline constexpr auto describe(std::type_identity<Good>) {
  using namespace storage::model;
  return table<Good>(
      "Good", "good", column(":id", &Good::id), column(":cashbox_id", &Good::cashbox_id),
      column(":backoffice_id", &Good::backoffice_id), column(":type_id", &Good::type_id),
      column(":parent_id", &Good::parent_id), column(":unit_id", &Good::unit_id), column(":kind_id", &Good::kind_id),
      column(":name", &Good::name), column(":code", &Good::code), column(":barcode", &Good::barcode),
      column(":sno_id", &Good::sno_id), column(":nds_id", &Good::nds_id),
      column(":purchase_cost", &Good::purchase_cost), column(":markup", &Good::markup), column(":cost", &Good::cost),
      column(":agent_id", &Good::agent_id), column(":supplier_id", &Good::supplier_id));
}

// The good `id` of cash box `cashbox_id`; absent when there is none (a good of another cash box
// is not found). Read failures of a column are failures.
DbResult<std::optional<Good>> find_good(Connection& conn, std::int64_t cashbox_id, std::int64_t id);

// Switches every VAT rate off; the goods sync runs it before it writes the rates it received.
DbResult<void> deactivate_good_nds(Connection& conn);

// A goods edit as the goods commands receive it. Absent values overwrite present ones.
struct GoodEdit {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> parent_id;
  std::optional<std::int64_t> kind_id;
  std::optional<std::int64_t> unit_id;
  std::optional<std::int64_t> sno_id;
  std::optional<std::int64_t> nds_id;
  std::optional<std::int64_t> cost;
  std::optional<std::int64_t> markup;
  std::optional<std::int64_t> purchase_cost;
  std::optional<std::int64_t> supplier_id;
  std::optional<std::int64_t> agent_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> barcode;
};

// A goods-group edit.
struct GroupEdit {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> parent_id;
  std::string name;
};

// Copies the edit into `good`; cashbox_id, backoffice_id and type_id keep their values.
void apply_good_edit(const GoodEdit& edit, Good& good);
// Copies id, parent_id and name; every other field keeps its value.
void apply_group_edit(const GroupEdit& edit, Good& good);

}  // namespace storage::good
