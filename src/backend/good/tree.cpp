#include "backend/good/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "docs_parser/json_write.hpp"
#include "util/log.hpp"

namespace backend::good {

namespace detail_tree {

constexpr std::string_view kLogTarget = "backend::good";

spdlog::logger& log() { return util::log::get(kLogTarget); }

// Groups first; then by name, byte by byte as unsigned values (std::string_view compares through
// char_traits<char>, which orders as unsigned char), a prefix first.
bool before(bool a_group, std::string_view a_name, bool b_group, std::string_view b_name) {
  if (a_group != b_group) return a_group;
  return a_name < b_name;
}

// Sorts every list of the tree. std::sort on the row indices of a list, in the order the list was
// filled, gives the order that sorting the nodes themselves would (the same comparisons).
void sort_all(GoodsTree& tree) {
  const auto& rows = tree.rows;
  const auto folder = tree.folder_type_id;
  auto sort_list = [&](std::vector<std::uint32_t>& list) {
    if (list.size() < 2) return;
    std::sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
      return before(rows[a].type_id == folder, rows[a].name, rows[b].type_id == folder, rows[b].name);
    });
  };
  sort_list(tree.top);
  for (auto& list : tree.lists) sort_list(list);
}

// A group while the tree is built: its row and its children's rows.
struct GroupSlot {
  std::uint32_t row = 0;
  std::vector<std::uint32_t> child;
  std::size_t expected = 0;  // goods and groups naming it, so that its list is allocated once
};

// The members of one node that its JSON form shows, whether it is a node or a row.
struct Head {
  const std::optional<std::int64_t>& id;
  bool group;
  std::string_view name;
  const std::optional<std::int64_t>& group_id;
  const std::optional<std::int64_t>& product_type;
  const std::optional<std::string>& article;
  const std::optional<std::string>& product_code;
  const std::optional<std::int64_t>& unit;
  const std::optional<std::int64_t>& taxation_types;
  const std::optional<std::int64_t>& nds;
  const std::optional<std::int64_t>& sum;
  const std::optional<std::int64_t>& price;
  const std::optional<std::int64_t>& extra_sum;
  const std::optional<std::int64_t>& purchase;
  const std::optional<std::int64_t>& provider;
  const std::optional<std::int64_t>& payment_agent;
};

Head head_of(const GoodNode& n) {
  return {n.id,  n.group,          n.name, n.group_id, n.product_type, n.article,  n.product_code, n.unit,
          n.taxation_types, n.nds, n.sum,  n.price,    n.extra_sum,    n.purchase, n.provider,     n.payment_agent};
}

// As node_of would make it.
Head head_of(const storage::good::Good& r, std::int64_t folder_type_id) {
  return {r.id,     r.type_id == folder_type_id, r.name, r.parent_id, r.kind_id,   r.code,        r.barcode, r.unit_id,
          r.sno_id, r.nds_id,                    r.cost, r.cost,      r.markup,    r.purchase_cost, r.supplier_id,
          r.agent_id};
}

// The text between a node's strings, gathered in a small buffer and appended at once: a
// catalogue's reply is megabytes of short keys and numbers.
class Piece {
 public:
  template <std::size_t N>
  void text(const char (&literal)[N]) {
    std::memcpy(at_, literal, N - 1);
    at_ += N - 1;
  }
  void integer(std::int64_t value) { at_ = std::to_chars(at_, std::end(buffer_), value).ptr; }
  void optional_int(const std::optional<std::int64_t>& value) {
    if (value) {
      integer(*value);
    } else {
      text("null");
    }
  }
  // `key` and the value, when there is a value.
  template <std::size_t N>
  void present_int(const char (&key)[N], const std::optional<std::int64_t>& value) {
    if (!value) return;
    text(key);
    integer(*value);
  }
  void flush(std::string& out) {
    out.append(buffer_, at_);
    at_ = buffer_;
  }

 private:
  // Enough for the longest run between two strings: ten keys and nine numbers.
  char buffer_[512];
  char* at_ = buffer_;
};

// Every member of the node up to and including the key of "child".
void write_head(std::string& out, const Head& node) {
  using docs_parser::json_write::write_string;
  Piece piece;
  piece.text("{\"id\":");
  piece.optional_int(node.id);
  if (node.group) {
    piece.text(",\"group\":true,\"name\":");
  } else {
    piece.text(",\"group\":false,\"name\":");
  }
  piece.flush(out);
  write_string(out, node.name);
  piece.text(",\"groupId\":");
  piece.optional_int(node.group_id);
  piece.present_int(",\"productType\":", node.product_type);
  if (node.article) {
    piece.text(",\"article\":");
    piece.flush(out);
    write_string(out, *node.article);
  }
  if (node.product_code) {
    piece.text(",\"productCode\":");
    piece.flush(out);
    write_string(out, *node.product_code);
  }
  piece.present_int(",\"unit\":", node.unit);
  piece.present_int(",\"taxationTypes\":", node.taxation_types);
  piece.present_int(",\"nds\":", node.nds);
  piece.present_int(",\"sum\":", node.sum);
  piece.present_int(",\"price\":", node.price);
  piece.present_int(",\"extraSum\":", node.extra_sum);
  piece.text(",\"purchase\":");
  piece.optional_int(node.purchase);
  piece.present_int(",\"provider\":", node.provider);
  piece.present_int(",\"paymentAgent\":", node.payment_agent);
  piece.text(",\"child\":");
  piece.flush(out);
}

// The array of a top list, every level written without recursion. `List` is a list of nodes
// (`Source` reads a node's head and its children) or of row indices.
template <class List, class Source>
void write_array(std::string& out, const List& top, const Source& source) {
  struct Frame {
    const List* list;
    std::size_t next;
  };
  std::vector<Frame> frames{{&top, 0}};
  out += '[';
  while (!frames.empty()) {
    auto& frame = frames.back();
    if (frame.next == frame.list->size()) {
      out += ']';
      frames.pop_back();
      if (!frames.empty()) out += '}';  // the node that owned the finished list
      continue;
    }
    if (frame.next != 0) out += ',';
    const auto& node = (*frame.list)[frame.next++];
    write_head(out, source.head(node));
    out += '[';
    frames.push_back({&source.children(node), 0});
  }
}

struct NodeSource {
  Head head(const GoodNode& node) const { return head_of(node); }
  const std::vector<GoodNode>& children(const GoodNode& node) const { return node.child; }
};

struct RowSource {
  const GoodsTree& tree;
  Head head(std::uint32_t row) const { return head_of(tree.rows[row], tree.folder_type_id); }
  const std::vector<std::uint32_t>& children(std::uint32_t row) const { return tree.children(row); }
};

// How many nodes the lists hold at every level.
std::size_t count_all(const std::vector<GoodNode>& top) {
  std::size_t count = 0;
  std::vector<const std::vector<GoodNode>*> pending{&top};
  while (!pending.empty()) {
    const auto* list = pending.back();
    pending.pop_back();
    count += list->size();
    for (const auto& node : *list) {
      if (!node.child.empty()) pending.push_back(&node.child);
    }
  }
  return count;
}

// "{1: [2, 3], 7: [7]}".
std::string debug_pending(const std::map<std::int64_t, std::vector<std::int64_t>>& pending) {
  std::string out = "{";
  bool first = true;
  for (const auto& [parent, children] : pending) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: [{}]", parent, fmt::join(children, ", "));
  }
  out += '}';
  return out;
}

}  // namespace detail_tree

GoodNode::~GoodNode() {
  if (child.empty()) return;
  // Every descendant is moved into one flat list, so each node dies with no children left.
  std::vector<GoodNode> flat = std::move(child);
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (flat[i].child.empty()) continue;
    auto below = std::move(flat[i].child);
    flat[i].child.clear();
    for (auto& node : below) flat.push_back(std::move(node));
  }
}

GoodNode node_of(storage::good::Good row, std::int64_t folder_type_id) {
  GoodNode node;
  node.id = row.id;
  node.group = row.type_id == folder_type_id;
  node.name = std::move(row.name);
  node.group_id = row.parent_id;
  node.product_type = row.kind_id;
  node.article = std::move(row.code);
  node.product_code = std::move(row.barcode);
  node.unit = row.unit_id;
  node.taxation_types = row.sno_id;
  node.nds = row.nds_id;
  node.sum = row.cost;
  node.price = row.cost;
  node.extra_sum = row.markup;
  node.purchase = row.purchase_cost;
  node.provider = row.supplier_id;
  node.payment_agent = row.agent_id;
  return node;
}

GoodsTree goods_tree(std::vector<storage::good::Good> rows, std::int64_t folder_type_id) {
  auto& log = detail_tree::log();
  const bool debug = log.should_log(spdlog::level::debug);
  GoodsTree tree;
  tree.folder_type_id = folder_type_id;
  tree.rows = std::move(rows);
  const auto& all = tree.rows;
  const auto count = static_cast<std::uint32_t>(all.size());

  // Groups by id (0 for an absent id); a later group replaces an earlier one.
  std::map<std::int64_t, detail_tree::GroupSlot> groups;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (all[i].type_id != folder_type_id) continue;
    groups.insert_or_assign(all[i].id.value_or(0), detail_tree::GroupSlot{i, {}, 0});
  }
  auto parent_of = [&](const detail_tree::GroupSlot& slot) -> const std::optional<std::int64_t>& {
    return all[slot.row].parent_id;
  };

  // Where each good goes: the group it names (counted, so each list is allocated once), no group
  // for a parentless good, and the ids of the groups that are missing.
  std::vector<detail_tree::GroupSlot*> targets(count, nullptr);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& row = all[i];
    if (row.type_id == folder_type_id || !row.parent_id) continue;
    if (auto group = groups.find(*row.parent_id); group != groups.end()) {
      targets[i] = &group->second;
      ++group->second.expected;
    }
  }
  for (const auto& [id, slot] : groups) {
    if (!parent_of(slot)) continue;
    if (auto parent = groups.find(*parent_of(slot)); parent != groups.end()) ++parent->second.expected;
  }
  for (auto& [id, slot] : groups) slot.child.reserve(slot.expected);

  std::set<std::int64_t> missing;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& row = all[i];
    if (row.type_id == folder_type_id) continue;
    if (targets[i] != nullptr) {
      targets[i]->child.push_back(i);
    } else if (row.parent_id) {
      missing.insert(*row.parent_id);  // its goods are left out
    } else {
      tree.top.push_back(i);
    }
  }
  targets.clear();
  if (debug) {
    for (const auto id : missing) log.debug("Группа с id = {} не найдена", id);
  }

  std::map<std::int64_t, std::vector<std::int64_t>> subgroups;
  for (const auto& [id, slot] : groups) {
    if (parent_of(slot)) subgroups[*parent_of(slot)].push_back(id);
  }

  // The lists of the groups that end up in the tree, by the group's row.
  tree.list_of.assign(count, GoodsTree::kNoList);
  auto keep_list = [&tree](detail_tree::GroupSlot& slot) {
    if (slot.child.empty()) return;
    tree.list_of[slot.row] = static_cast<std::uint32_t>(tree.lists.size());
    tree.lists.push_back(std::move(slot.child));
  };

  // Bottom-up folding. An entry can be folded once none of its child groups still waits for
  // subgroups of its own; the smallest such parent id goes first. `waiting` counts, per entry,
  // the child ids that are still keys of `subgroups`; keys only ever leave, so an entry that
  // becomes ready stays ready.
  std::map<std::int64_t, std::size_t> waiting;
  std::set<std::int64_t> ready;
  for (const auto& [parent, children] : subgroups) {
    const auto waits = static_cast<std::size_t>(
        std::count_if(children.begin(), children.end(), [&](std::int64_t id) { return subgroups.contains(id); }));
    if (waits == 0) {
      ready.insert(parent);
    } else {
      waiting[parent] = waits;
    }
  }
  while (!ready.empty()) {
    const auto parent = *ready.begin();
    ready.erase(ready.begin());
    auto entry = subgroups.extract(parent);
    // `parent` is no longer a key: the entry that lists it as a child waits for one less.
    auto holder = groups.find(parent);
    if (holder != groups.end() && parent_of(holder->second)) {
      const auto grandparent = *parent_of(holder->second);
      if (auto counter = waiting.find(grandparent); counter != waiting.end() && --counter->second == 0) {
        waiting.erase(counter);
        ready.insert(grandparent);
      }
    }
    for (const auto child_id : entry.mapped()) {
      auto taken = groups.extract(child_id);
      if (taken.empty()) continue;
      // Without a group of that id the subtree is dropped unlogged.
      if (holder == groups.end()) continue;
      keep_list(taken.mapped());
      holder->second.child.push_back(taken.mapped().row);
    }
  }
  if (!subgroups.empty() && debug) {
    log.debug("Не удалось свернуть все группы товаров: {}", detail_tree::debug_pending(subgroups));
  }

  for (auto& [id, slot] : groups) {
    if (!parent_of(slot)) {
      keep_list(slot);
      tree.top.push_back(slot.row);
    } else if (debug) {
      log.debug("Для группа с id = {} не найдена родительская с id = {}", id, *parent_of(slot));
    }
  }
  groups.clear();

  detail_tree::sort_all(tree);
  return tree;
}

const std::vector<std::uint32_t>& GoodsTree::children(std::uint32_t row) const {
  static const std::vector<std::uint32_t> none;
  const auto list = list_of[row];
  return list == kNoList ? none : lists[list];
}

std::size_t GoodsTree::node_count() const {
  // From the top: a list kept for a group that was then left out holds no node of the tree.
  std::size_t count = 0;
  std::vector<const std::vector<std::uint32_t>*> pending{&top};
  while (!pending.empty()) {
    const auto* list = pending.back();
    pending.pop_back();
    count += list->size();
    for (const auto row : *list) {
      if (const auto& below = children(row); !below.empty()) pending.push_back(&below);
    }
  }
  return count;
}

std::vector<GoodNode> build_goods_tree(std::vector<storage::good::Good> rows, std::int64_t folder_type_id) {
  auto tree = goods_tree(std::move(rows), folder_type_id);
  // Every list is made at its final size before the lists below it are pointed at, so the
  // pointers held stay valid; no recursion, however deep the catalogue.
  std::vector<GoodNode> result;
  struct Pending {
    std::vector<GoodNode>* into;
    const std::vector<std::uint32_t>* rows;
  };
  std::vector<Pending> pending{{&result, &tree.top}};
  while (!pending.empty()) {
    const auto [into, list] = pending.back();
    pending.pop_back();
    into->reserve(list->size());
    for (const auto row : *list) into->push_back(node_of(std::move(tree.rows[row]), folder_type_id));
    for (std::size_t k = 0; k < list->size(); ++k) {
      const auto& below = tree.children((*list)[k]);
      if (!below.empty()) pending.push_back({&(*into)[k].child, &below});
    }
  }
  return result;
}

void write_json(std::string& out, const GoodNode& node) {
  detail_tree::write_head(out, detail_tree::head_of(node));
  detail_tree::write_array(out, node.child, detail_tree::NodeSource{});
  out += '}';
}

void write_json(std::string& out, const std::vector<GoodNode>& nodes) {
  // Room for a node of usual length, so that a large catalogue is not copied as it grows.
  out.reserve(out.size() + 2 + detail_tree::count_all(nodes) * 256);
  detail_tree::write_array(out, nodes, detail_tree::NodeSource{});
}

void write_json(std::string& out, const GoodsTree& tree) {
  out.reserve(out.size() + 2 + tree.node_count() * 256);
  detail_tree::write_array(out, tree.top, detail_tree::RowSource{tree});
}

}  // namespace backend::good
