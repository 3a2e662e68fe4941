#include "backend/good/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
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
bool before(const GoodNode& a, const GoodNode& b) {
  if (a.group != b.group) return a.group;
  return std::string_view(a.name) < std::string_view(b.name);
}

// Sorts one list: the order is found on indices, then applied by walking its cycles, so every
// node (a few hundred bytes) moves about once.
void sort_list(std::vector<GoodNode>& nodes, std::vector<std::uint32_t>& order) {
  const auto n = nodes.size();
  if (n < 2) return;
  order.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&nodes](std::uint32_t a, std::uint32_t b) { return before(nodes[a], nodes[b]); });
  // Position i receives the node at order[i].
  for (std::size_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    GoodNode held = std::move(nodes[i]);
    std::size_t at = i;
    for (;;) {
      const std::size_t from = order[at];
      order[at] = static_cast<std::uint32_t>(at);
      if (from == i) {
        nodes[at] = std::move(held);
        break;
      }
      nodes[at] = std::move(nodes[from]);
      at = from;
    }
  }
}

// Every level, without recursion: a catalogue from the back office may nest deeply.
void sort_all(std::vector<GoodNode>& top) {
  std::vector<std::vector<GoodNode>*> pending{&top};
  std::vector<std::uint32_t> order;
  while (!pending.empty()) {
    auto* list = pending.back();
    pending.pop_back();
    sort_list(*list, order);
    for (auto& node : *list) {
      if (!node.child.empty()) pending.push_back(&node.child);
    }
  }
}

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

// A group while the tree is built, with the number of children it may receive (its goods and
// the groups naming it), so that its list is allocated once.
struct GroupSlot {
  GoodNode node;
  std::size_t expected = 0;
};

void optional_int(std::string& out, const std::optional<std::int64_t>& value) {
  if (value) {
    docs_parser::json_write::write_int(out, *value);
  } else {
    out += "null";
  }
}

// Every member of the node up to and including the key of "child".
void write_head(std::string& out, const GoodNode& node) {
  using docs_parser::json_write::write_int;
  using docs_parser::json_write::write_string;
  out += "{\"id\":";
  optional_int(out, node.id);
  out += ",\"group\":";
  out += node.group ? "true" : "false";
  out += ",\"name\":";
  write_string(out, node.name);
  out += ",\"groupId\":";
  optional_int(out, node.group_id);
  auto present_int = [&out](std::string_view key, const std::optional<std::int64_t>& value) {
    if (!value) return;
    out += key;
    write_int(out, *value);
  };
  auto present_text = [&out](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out += key;
    write_string(out, *value);
  };
  present_int(",\"productType\":", node.product_type);
  present_text(",\"article\":", node.article);
  present_text(",\"productCode\":", node.product_code);
  present_int(",\"unit\":", node.unit);
  present_int(",\"taxationTypes\":", node.taxation_types);
  present_int(",\"nds\":", node.nds);
  present_int(",\"sum\":", node.sum);
  present_int(",\"price\":", node.price);
  present_int(",\"extraSum\":", node.extra_sum);
  out += ",\"purchase\":";
  optional_int(out, node.purchase);
  present_int(",\"provider\":", node.provider);
  present_int(",\"paymentAgent\":", node.payment_agent);
  out += ",\"child\":";
}

// The array of `top`, every level written without recursion.
void write_array(std::string& out, const std::vector<GoodNode>& top) {
  struct Frame {
    const std::vector<GoodNode>* list;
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
    write_head(out, node);
    out += '[';
    frames.push_back({&node.child, 0});
  }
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

std::vector<GoodNode> build_goods_tree(std::vector<storage::good::Good> rows, std::int64_t folder_type_id) {
  auto& log = detail_tree::log();
  const bool debug = log.should_log(spdlog::level::debug);

  // Groups by id (0 for an absent id); a later group replaces an earlier one.
  std::map<std::int64_t, detail_tree::GroupSlot> groups;
  for (auto& row : rows) {
    if (row.type_id != folder_type_id) continue;
    const auto key = row.id.value_or(0);
    groups.insert_or_assign(key, detail_tree::GroupSlot{node_of(std::move(row), folder_type_id)});
  }

  // Where each good goes: the group it names (counted, so each list is allocated once), no group
  // for a parentless good, and the ids of the groups that are missing.
  std::vector<detail_tree::GroupSlot*> targets(rows.size(), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (row.type_id == folder_type_id || !row.parent_id) continue;
    if (auto group = groups.find(*row.parent_id); group != groups.end()) {
      targets[i] = &group->second;
      ++group->second.expected;
    }
  }
  for (const auto& [id, slot] : groups) {
    if (!slot.node.group_id) continue;
    if (auto parent = groups.find(*slot.node.group_id); parent != groups.end()) ++parent->second.expected;
  }
  for (auto& [id, slot] : groups) slot.node.child.reserve(slot.expected);

  std::vector<GoodNode> result;
  std::set<std::int64_t> missing;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows[i];
    if (row.type_id == folder_type_id) continue;
    const auto parent = row.parent_id;
    if (targets[i] != nullptr) {
      targets[i]->node.child.push_back(node_of(std::move(row), folder_type_id));
    } else if (parent) {
      missing.insert(*parent);  // its goods are left out
    } else {
      result.push_back(node_of(std::move(row), folder_type_id));
    }
  }
  targets.clear();
  rows.clear();
  if (debug) {
    for (const auto id : missing) log.debug("Группа с id = {} не найдена", id);
  }

  std::map<std::int64_t, std::vector<std::int64_t>> subgroups;
  for (const auto& [id, slot] : groups) {
    if (slot.node.group_id) subgroups[*slot.node.group_id].push_back(id);
  }

  // Bottom-up folding. An entry can be folded once none of its child groups still waits for
  // subgroups of its own; the smallest such parent id goes first. `waiting` counts, per entry,
  // the child ids that are still keys of `subgroups`; keys only ever leave, so an entry that
  // becomes ready stays ready.
  std::map<std::int64_t, std::size_t> waiting;
  std::set<std::int64_t> ready;
  for (const auto& [parent, children] : subgroups) {
    const auto count = static_cast<std::size_t>(
        std::count_if(children.begin(), children.end(), [&](std::int64_t id) { return subgroups.contains(id); }));
    if (count == 0) {
      ready.insert(parent);
    } else {
      waiting[parent] = count;
    }
  }
  while (!ready.empty()) {
    const auto parent = *ready.begin();
    ready.erase(ready.begin());
    auto entry = subgroups.extract(parent);
    // `parent` is no longer a key: the entry that lists it as a child waits for one less.
    auto holder = groups.find(parent);
    if (holder != groups.end() && holder->second.node.group_id) {
      const auto grandparent = *holder->second.node.group_id;
      if (auto counter = waiting.find(grandparent); counter != waiting.end() && --counter->second == 0) {
        waiting.erase(counter);
        ready.insert(grandparent);
      }
    }
    for (const auto child_id : entry.mapped()) {
      auto taken = groups.extract(child_id);
      if (taken.empty()) continue;
      // Without a group of that id the subtree is dropped unlogged.
      if (holder != groups.end()) holder->second.node.child.push_back(std::move(taken.mapped().node));
    }
  }
  if (!subgroups.empty() && debug) {
    log.debug("Не удалось свернуть все группы товаров: {}", detail_tree::debug_pending(subgroups));
  }

  for (auto& [id, slot] : groups) {
    if (!slot.node.group_id) {
      result.push_back(std::move(slot.node));
    } else if (debug) {
      log.debug("Для группа с id = {} не найдена родительская с id = {}", id, *slot.node.group_id);
    }
  }
  groups.clear();

  detail_tree::sort_all(result);
  return result;
}

void write_json(std::string& out, const GoodNode& node) {
  detail_tree::write_head(out, node);
  detail_tree::write_array(out, node.child);
  out += '}';
}

void write_json(std::string& out, const std::vector<GoodNode>& nodes) {
  // Room for a node of usual length, so that a large catalogue is not copied as it grows.
  out.reserve(out.size() + 2 + detail_tree::count_all(nodes) * 256);
  detail_tree::write_array(out, nodes);
}

}  // namespace backend::good
