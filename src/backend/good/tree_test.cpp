// The goods catalogue tree: placement, sorting at every level, what is left out and logged, and
// the JSON form byte for byte.

#include "backend/good/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "util/log_capture.hpp"

namespace backend::good::tree_tests {
namespace {

using storage::good::Good;

// These are the type ids the helpers stamp on rows. build_goods_tree receives the folder id as an
// argument, and a row whose type_id equals it becomes a group, as the test passing kGood instead
// shows.
constexpr std::int64_t kFolder = 1;
constexpr std::int64_t kGood = 2;

// Builds a folder row in cashbox 1 with only id, name and optional parent set. Every other column
// stays at its default, so the JSON tests can show which keys are left out.
Good group(std::int64_t id, std::string name, std::optional<std::int64_t> parent = std::nullopt) {
  Good row;
  row.id = id;
  row.cashbox_id = 1;
  row.type_id = kFolder;
  row.parent_id = parent;
  row.name = std::move(name);
  return row;
}

Good item(std::int64_t id, std::string name, std::optional<std::int64_t> parent = std::nullopt) {
  // Built on group() so both helpers set the same columns. Only type_id differs.
  Good row = group(id, std::move(name), parent);
  row.type_id = kGood;
  return row;
}

// "name(child, child)" of every node, for comparing shapes.
std::string shape(const std::vector<GoodNode>& nodes) {
  // Siblings are joined by one space, and a non-empty child list is wrapped in parentheses after
  // its parent: a group a holding b and a good g gives "a(b g)". An empty child list adds nothing,
  // so an empty group and a good look alike.
  std::string out;
  for (const auto& node : nodes) {
    if (!out.empty()) out += ' ';
    out += node.name;
    if (!node.child.empty()) out += "(" + shape(node.child) + ")";
  }
  return out;
}

std::string json(const std::vector<GoodNode>& nodes) {
  std::string out;
  write_json(out, nodes);
  return out;
}

TEST(GoodsTree, NoRowsGiveAnEmptyArray) {
  // With nothing to place, the result is an empty vector and write_json writes a bare [].
  auto tree = build_goods_tree({}, kFolder);
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(json(tree), "[]");
}

TEST(GoodsTree, SmallCatalogueJsonByteForByte) {
  Good tea = item(3, "чай", 1);
  tea.code = "A-1";
  tea.barcode = "4600000000001";
  tea.unit_id = 11;
  tea.kind_id = 1;
  tea.sno_id = 2;
  tea.nds_id = 6;
  tea.cost = 12050;
  tea.supplier_id = 5;
  tea.agent_id = 4;
  tea.backoffice_id = 900;  // not carried into the node
  Good zeta = item(4, "Zeta");
  zeta.purchase_cost = -50;
  zeta.markup = 10;
  zeta.cost = 150;
  Good unnamed_id = item(0, "apple \"red\"");
  // A row without an id is still placed at the top level and written with "id":null.
  unnamed_id.id.reset();

  // The rows are given out of order. The top-level group beta sorts before Напитки by bytes, the
  // group Alpha sorts before the good чай inside Напитки, and the top-level goods follow both
  // groups, with Zeta before apple because 'Z' is below 'a'.
  auto tree = build_goods_tree(
      {group(1, "Напитки"), zeta, tea, unnamed_id, group(2, "Alpha", 1), group(6, "beta")}, kFolder);

  // A key whose optional column is unset is left out entirely, so Zeta has no productType. id,
  // groupId and purchase are always written, as null when unset. sum and price both come from
  // cost, extraSum comes from markup, and the quote in the name is escaped.
  EXPECT_EQ(json(tree),
            R"([{"id":6,"group":true,"name":"beta","groupId":null,"purchase":null,"child":[]},)"
            R"({"id":1,"group":true,"name":"Напитки","groupId":null,"purchase":null,"child":[)"
            R"({"id":2,"group":true,"name":"Alpha","groupId":1,"purchase":null,"child":[]},)"
            R"({"id":3,"group":false,"name":"чай","groupId":1,"productType":1,"article":"A-1",)"
            R"("productCode":"4600000000001","unit":11,"taxationTypes":2,"nds":6,"sum":12050,"price":12050,)"
            R"("purchase":null,"provider":5,"paymentAgent":4,"child":[]}]},)"
            R"({"id":4,"group":false,"name":"Zeta","groupId":null,"sum":150,"price":150,"extraSum":10,)"
            R"("purchase":-50,"child":[]},)"
            R"({"id":null,"group":false,"name":"apple \"red\"","groupId":null,"purchase":null,"child":[]}])");

  std::string one;
  // The single-node overload of write_json writes the same object that the array form contains.
  write_json(one, tree[0]);
  EXPECT_EQ(one, R"({"id":6,"group":true,"name":"beta","groupId":null,"purchase":null,"child":[]})");
}

TEST(GoodsTree, EveryLevelSortedGroupsFirstThenByBytes) {
  // Capital Latin before small Latin before Cyrillic; a prefix before the longer name.
  auto tree = build_goods_tree(
      {item(10, "яблоко", 1), item(11, "apple", 1), item(12, "Apple", 1), item(13, "App", 1), group(1, "root"),
       group(2, "sub", 1), item(14, "Б", 2), item(15, "b", 2), item(16, "B", 2), group(3, "Яма"), group(4, "Ant"),
       item(17, "ё"), item(18, "е")},
      kFolder);
  // Groups precede goods on every level. Within each kind, names compare as raw UTF-8 bytes, so
  // every Cyrillic name follows every Latin one and е precedes ё by their byte values.
  EXPECT_EQ(shape(tree), "Ant root(sub(B b Б) App Apple apple яблоко) Яма е ё");
}

TEST(GoodsTree, LongListsAreSortedWithEveryNodeKept) {
  // The fixed seed makes the names and the shuffle the same on every run.
  std::mt19937 random(7);
  std::vector<Good> rows{group(1, "root")};
  std::multiset<std::string> names;
  for (std::int64_t id = 2; id < 500; ++id) {
    // Names are one to three bytes long. With 5 + 25 + 125 = 155 possible names for 498 rows,
    // equal names are certain, and the multiset check shows that none is merged or dropped.
    std::string name(1 + random() % 3, 'a');
    // random() % 5 picks one of the literal's five bytes. The two above 0x7F would sort before 'A'
    // if compared as signed char, but the std::string_view comparison in the check below orders
    // them after it.
    for (auto& c : name) c = "Aaz\xd0\xd1"[random() % 5];
    names.insert(name);
    // Multiples of 7 become groups (71 of the ids 2..499) and the rest become goods, all of them
    // under root 1.
    rows.push_back(id % 7 == 0 ? group(id, name, 1) : item(id, name, 1));
  }
  // The shuffle mixes the root in among its children, so placement cannot rely on a parent coming
  // first.
  std::shuffle(rows.begin(), rows.end(), random);
  auto tree = build_goods_tree(std::move(rows), kFolder);
  ASSERT_EQ(tree.size(), 1u);
  const auto& children = tree[0].child;
  std::multiset<std::string> kept;
  for (const auto& node : children) kept.insert(node.name);
  EXPECT_EQ(kept, names);
  // Checks the same ordering as the build: a group before a good, then std::string_view byte
  // order.
  EXPECT_TRUE(std::is_sorted(children.begin(), children.end(), [](const GoodNode& a, const GoodNode& b) {
    if (a.group != b.group) return a.group;
    return std::string_view(a.name) < std::string_view(b.name);
  }));
}

TEST(GoodsTree, GoodsDistributedWhateverTheirInputOrder) {
  // Goods before their group, a group before its parent: the places are the same.
  auto tree = build_goods_tree({item(9, "g2", 3), item(8, "g1", 2), group(3, "c", 2), group(2, "b", 1),
                                group(1, "a")},
                               kFolder);
  // Every row names a parent that comes later in the list, yet each one lands under its parent.
  EXPECT_EQ(shape(tree), "a(b(c(g2) g1))");
  ASSERT_EQ(tree.size(), 1u);
  // child[0] of a is the group b, which carries its parent's id 1 as group_id.
  EXPECT_EQ(tree[0].child[0].group_id, 1);
}

TEST(GoodsTree, RowsThatCannotBePlacedAreLeftOutAndLogged) {
  struct Case {
    const char* name;
    std::vector<Good> rows;
    const char* shape;
    std::vector<std::string> log;
  };
  // In these cases, a good whose parent is missing or is a good is dropped and logged, with one
  // line for the two goods naming 77. A group whose parent is missing or is a good is dropped with
  // its subtree and nothing is logged. A ring logs a summary mapping each unplaced parent id to
  // its child group ids, then one line per unplaced group, including group 3 below the ring but
  // not the good x. Of two groups with one id, the later keeps the goods.
  const std::vector<Case> cases = {
      {"good naming a missing group",
       {group(1, "a"), item(2, "lost", 77), item(3, "lost too", 77), item(4, "kept", 1)},
       "a(kept)",
       {"debug [backend::good] Группа с id = 77 не найдена"}},
      {"good naming a good",
       {item(1, "plain"), item(2, "under a good", 1)},
       "plain",
       {"debug [backend::good] Группа с id = 1 не найдена"}},
      {"group naming a good, with its subtree",
       {item(1, "plain"), group(2, "g", 1), group(3, "h", 2), item(4, "x", 3)},
       "plain",
       {}},
      {"group naming a missing row",
       {group(2, "g", 50), item(4, "x", 2), group(5, "kept")},
       "kept",
       {}},
      {"two groups naming each other, with a group and a good below",
       {group(1, "A", 2), group(2, "B", 1), group(3, "C", 1), item(4, "x", 3), group(5, "kept")},
       "kept",
       {"debug [backend::good] Не удалось свернуть все группы товаров: {1: [2, 3], 2: [1]}",
        "debug [backend::good] Для группа с id = 1 не найдена родительская с id = 2",
        "debug [backend::good] Для группа с id = 2 не найдена родительская с id = 1",
        "debug [backend::good] Для группа с id = 3 не найдена родительская с id = 1"}},
      {"a group that is its own parent",
       {group(7, "self", 7), item(8, "x", 7), item(9, "top")},
       "top",
       {"debug [backend::good] Не удалось свернуть все группы товаров: {7: [7]}",
        "debug [backend::good] Для группа с id = 7 не найдена родительская с id = 7"}},
      {"two groups with one id: the later stays",
       {group(1, "first"), item(2, "x", 1), group(1, "second")},
       "second(x)",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, at debug level, so each case compares only its own lines.
    util::log::LogCapture log(util::log::Level::debug);
    auto tree = build_goods_tree(c.rows, kFolder);
    EXPECT_EQ(shape(tree), c.shape);
    EXPECT_EQ(log.lines(), c.log);
  }
}

TEST(GoodsTree, RowsAreWrittenAsTheirNodes) {
  // The reply is written from the rows and their index lists; the nodes are the tree's other
  // form. Both texts must agree for every shape: groups on several levels with every column set,
  // equal names (their order comes from the sort alone), rows left out, a ring, one id twice.
  std::mt19937 random(11);
  std::vector<Good> rows;
  for (std::int64_t id = 1; id <= 60; ++id) {
    // Ids 1..12 are groups: 1..4 sit at the top and 5..12 go under 1 + id % 4, so 5 goes under 2
    // and 8 under 1. Ids 13..60 are goods under ids 1..14, so the goods naming 13 or 14 sit under
    // a good and are left out.
    Good row = id <= 12 ? group(id, "g" + std::to_string(random() % 4), id > 4 ? std::optional<std::int64_t>(1 + id % 4)
                                                                                 : std::nullopt)
                        : item(id, "i" + std::to_string(random() % 5), 1 + static_cast<std::int64_t>(random() % 14));
    // Every third row gets every column set, including a quote in the article and a negative
    // markup.
    if (id % 3 == 0) {
      row.kind_id = 1;
      row.code = "A-\"" + std::to_string(id);
      row.barcode = "46" + std::to_string(id);
      row.unit_id = 11;
      row.sno_id = 1;
      row.nds_id = 6;
      row.cost = 100 * id;
      row.markup = -id;
      row.purchase_cost = 90 * id;
      row.supplier_id = 2;
      row.agent_id = 3;
    }
    rows.push_back(std::move(row));
  }
  // Ids 20 and 21 repeat good ids from the loop, and 3 repeats a group id.
  rows.push_back(group(20, "ring a", 21));
  rows.push_back(group(21, "ring b", 20));
  rows.push_back(group(3, "the later group 3", 1));
  rows.push_back(item(70, "top"));
  std::shuffle(rows.begin(), rows.end(), random);

  // Both forms receive the same shuffled rows, so the byte comparison also covers the order of
  // equal names.
  const auto tree = goods_tree(rows, kFolder);
  std::string from_rows;
  write_json(from_rows, tree);
  const auto nodes = build_goods_tree(rows, kFolder);
  EXPECT_EQ(from_rows, json(nodes));
  std::size_t count = 0;
  // Each written node contributes exactly one "id": key, and no name or article here contains that
  // text, so the count equals the number of nodes written.
  for (std::size_t at = 0; (at = from_rows.find("\"id\":", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(tree.node_count(), count);
  EXPECT_LT(count, rows.size());  // some rows were left out
}

TEST(GoodsTree, SumAndPriceAlwaysTogether) {
  Good without = item(1, "without");
  Good with = item(2, "with");
  // A cost of 0 still writes sum and price; only an unset cost leaves both out. "with" sorts
  // before "without" because it is a prefix of it.
  with.cost = 0;
  auto tree = build_goods_tree({without, with}, kFolder);
  EXPECT_EQ(json(tree),
            R"([{"id":2,"group":false,"name":"with","groupId":null,"sum":0,"price":0,"purchase":null,"child":[]},)"
            R"({"id":1,"group":false,"name":"without","groupId":null,"purchase":null,"child":[]}])");
}

TEST(GoodsTree, AnotherFolderTypeIdMakesOtherRowsGroups) {
  // The type id is the caller's lookup of "folder", not a constant of the build.
  auto tree = build_goods_tree({group(1, "was group"), item(2, "was good")}, kGood);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].name, "was good");
  EXPECT_TRUE(tree[0].group);
  EXPECT_FALSE(tree[1].group);
}

TEST(GoodsTree, DeepNestingIsBuiltWrittenAndDropped) {
  // A chain of 50000 groups, each under the one before, with a leaf at the bottom. The build,
  // write_json and the tree's destruction at the end of the test all have to handle that depth.
  constexpr std::int64_t kDepth = 50000;
  std::vector<Good> rows;
  rows.reserve(kDepth + 1);
  for (std::int64_t id = 1; id <= kDepth; ++id) {
    rows.push_back(id == 1 ? group(id, "g") : group(id, "g", id - 1));
  }
  rows.push_back(item(kDepth + 1, "leaf", kDepth));
  auto tree = build_goods_tree(std::move(rows), kFolder);
  ASSERT_EQ(tree.size(), 1u);
  std::string out;
  write_json(out, tree);
  std::string closing;
  // Each of the 50000 groups closes its child array and then itself with "]}", and the final "]"
  // closes the top-level array.
  for (std::int64_t i = 0; i < kDepth; ++i) closing += "]}";
  EXPECT_TRUE(out.ends_with("{\"id\":" + std::to_string(kDepth + 1) + R"(,"group":false,"name":"leaf","groupId":)" +
                            std::to_string(kDepth) + R"(,"purchase":null,"child":[]})" + closing + "]"));
  std::size_t depth = 0;
  const GoodNode* node = &tree[0];
  // Following first children from group 1 takes 49999 steps to reach group 50000 and one more to
  // reach the leaf, so depth ends at 50000.
  while (!node->child.empty()) {
    node = &node->child[0];
    ++depth;
  }
  EXPECT_EQ(depth, static_cast<std::size_t>(kDepth));
  EXPECT_EQ(node->name, "leaf");
}

}  // namespace
}  // namespace backend::good::tree_tests
