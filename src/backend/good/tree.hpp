#pragma once
// The goods catalogue of a cash box as the front-end shows it: a tree of goods groups and goods.
//
// The catalogue is stored flat (groups and goods are rows of `good`, told apart by their good
// type; a row names its group through parent_id). goods_tree places the rows:
// the top level holds the parentless groups and the goods without a group, every group holds
// its subgroups and goods, and every list is sorted (groups before goods, each by name as bytes).
// Rows that cannot be placed (a good naming no group, a group naming no group, groups in a
// ring) are left out with debug records of target "backend::good"; the build never fails.
//
// A whole catalogue is read on every request of the front-end, so the tree is built over the
// rows' places (GoodsTree: lists of row indices) and written from the rows themselves, with no
// node copied. build_goods_tree gives the same tree as nodes (GoodNode) for callers that keep or
// change it; both come from one placement and one order, and write the same JSON.
//
// JSON form of a node (compact, keys in this order; "?" keys are left out when absent, the
// others are null when absent):
//   {"id","group","name","groupId","productType"?,"article"?,"productCode"?,"unit"?,
//    "taxationTypes"?,"nds"?,"sum"?,"price"?,"extraSum"?,"purchase","provider"?,
//    "paymentAgent"?,"child":[...]}

#include <cstddef>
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

// The sorted tree of a cash box's rows, kept as the rows and lists of their indices.
struct GoodsTree {
  static constexpr std::uint32_t kNoList = UINT32_MAX;

  std::vector<storage::good::Good> rows;  // as read; rows left out stay unreferenced
  std::int64_t folder_type_id = 0;
  std::vector<std::uint32_t> top;                 // the top level, in order
  std::vector<std::vector<std::uint32_t>> lists;  // the children of the groups that have any
  std::vector<std::uint32_t> list_of;             // per row: its index in `lists`, or kNoList

  // The children of row `row`, in order (empty for goods and empty groups).
  const std::vector<std::uint32_t>& children(std::uint32_t row) const;
  // How many nodes the tree holds at every level.
  std::size_t node_count() const;
};

// The node of one row, without children; `group` when its type_id is `folder_type_id`.
GoodNode node_of(storage::good::Good row, std::int64_t folder_type_id);

// The sorted tree of `rows` (one cash box's rows, in any order; at most UINT32_MAX - 1 of them).
GoodsTree goods_tree(std::vector<storage::good::Good> rows, std::int64_t folder_type_id);
// The same tree as nodes.
std::vector<GoodNode> build_goods_tree(std::vector<storage::good::Good> rows, std::int64_t folder_type_id);

// The JSON form, appended to `out`.
void write_json(std::string& out, const GoodNode& node);
// A JSON array of the nodes.
void write_json(std::string& out, const std::vector<GoodNode>& nodes);
// A JSON array of the tree's top level: the same text as of build_goods_tree's nodes.
void write_json(std::string& out, const GoodsTree& tree);

}  // namespace backend::good
