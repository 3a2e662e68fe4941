#pragma once
// The goods catalogue of a cash box as the front-end shows it: a tree of goods groups and goods.
//
// The catalogue is stored flat (groups and goods are rows of `good`, told apart by their good
// type; a row names its group through parent_id). build_goods_tree turns the rows into nodes:
// the top level holds the parentless groups and the goods without a group, every group holds
// its subgroups and goods, and every list is sorted (groups before goods, each by name as bytes).
// Rows that cannot be placed (a good naming no group, a group naming no group, groups in a
// ring) are left out with debug records of target "backend::good"; the build never fails.
//
// JSON form of a node (compact, keys in this order; "?" keys are left out when absent, the
// others are null when absent):
//   {"id","group","name","groupId","productType"?,"article"?,"productCode"?,"unit"?,
//    "taxationTypes"?,"nds"?,"sum"?,"price"?,"extraSum"?,"purchase","provider"?,
//    "paymentAgent"?,"child":[...]}

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/good.hpp"

namespace backend::good {

struct GoodNode {
  std::optional<std::int64_t> id;
  bool group = false;  // the row's type is the folder type
  std::string name;
  std::optional<std::int64_t> group_id;        // "groupId": parent_id
  std::optional<std::int64_t> product_type;    // "productType": kind_id
  std::optional<std::string> article;          // code
  std::optional<std::string> product_code;     // "productCode": barcode
  std::optional<std::int64_t> unit;            // unit_id
  std::optional<std::int64_t> taxation_types;  // "taxationTypes": sno_id
  std::optional<std::int64_t> nds;             // nds_id
  std::optional<std::int64_t> sum;             // cost
  std::optional<std::int64_t> price;           // cost as well
  std::optional<std::int64_t> extra_sum;       // "extraSum": markup
  std::optional<std::int64_t> purchase;        // purchase_cost
  std::optional<std::int64_t> provider;        // supplier_id
  std::optional<std::int64_t> payment_agent;   // "paymentAgent": agent_id
  std::vector<GoodNode> child;

  GoodNode() = default;
  GoodNode(const GoodNode&) = default;
  GoodNode(GoodNode&&) noexcept = default;
  GoodNode& operator=(const GoodNode&) = default;
  GoodNode& operator=(GoodNode&&) noexcept = default;
  // Takes the subtree apart without recursion: a catalogue may nest as deep as it has groups.
  ~GoodNode();

  friend bool operator==(const GoodNode&, const GoodNode&) = default;
};

// The node of one row, without children; `group` when its type_id is `folder_type_id`.
GoodNode node_of(storage::good::Good row, std::int64_t folder_type_id);

// The sorted tree of `rows` (one cash box's rows, in any order).
std::vector<GoodNode> build_goods_tree(std::vector<storage::good::Good> rows, std::int64_t folder_type_id);

// The JSON form, appended to `out`.
void write_json(std::string& out, const GoodNode& node);
// A JSON array of the nodes.
void write_json(std::string& out, const std::vector<GoodNode>& nodes);

}  // namespace backend::good
