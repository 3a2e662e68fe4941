#include "storage/test_support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

namespace storage::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // Memory-backed when the system has it: these tests check behaviour, not durability, and
  // every new database costs a hundred synced writes on a disk.
  std::error_code ec;
  // The access() check picks /dev/shm only when this process can write to it; otherwise the system
  // temporary folder is used, and any error it reports is ignored.
  fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
  std::string pattern = (base / "storage-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  // mkdtemp returns null when it cannot create the folder, so the constructor throws instead of
  // keeping an empty path.
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first, so a folder that a test made read-only can still be
  // removed; the error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

Connection raw_connection(const fs::path& file) {
  auto conn = Connection::open(file);
  if (!conn) throw std::runtime_error(conn.error().text());
  return std::move(*conn);
}

std::int64_t scalar(Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql << ": " << (st ? "" : st.error().text());
  // -1 is returned only after gtest has recorded the failure, so the caller's test is already
  // marked failed.
  if (!st) return -1;
  auto row = st->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  if (!row || !*row) return -1;
  auto v = st->get<std::int64_t>(0);
  EXPECT_TRUE(v.has_value()) << sql;
  return v ? *v : -1;
}

std::vector<std::string> rows(Connection& conn, std::string_view sql) {
  std::vector<std::string> out;
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql << ": " << (st ? "" : st.error().text());
  if (!st) return out;
  for (;;) {
    auto row = st->step();
    EXPECT_TRUE(row.has_value()) << sql << ": " << (row ? "" : row.error().text());
    if (!row || !*row) break;
    std::string line;
    for (int i = 0; i < st->column_count(); ++i) {
      if (i) line += '|';
      // sqlite3_column_text converts integers and reals to text and returns null for SQL NULL,
      // which is shown as the word NULL.
      auto* text = sqlite3_column_text(st->handle(), i);
      line += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    out.push_back(std::move(line));
  }
  return out;
}

void PrintTo(const ColumnInfo& c, std::ostream* os) {
  *os << c.name << ' ' << c.type << (c.notnull ? " nn" : "") << (c.dflt.empty() ? "" : " =" + c.dflt)
      << (c.pk ? " pk" + std::to_string(c.pk) : "");
}

void PrintTo(const IndexInfo& i, std::ostream* os) {
  *os << i.origin << ' ' << i.unique << ' ' << i.name << ' ';
  for (std::size_t k = 0; k < i.columns.size(); ++k) *os << (k ? "," : "") << i.columns[k];
}

void PrintTo(const ForeignKeyInfo& f, std::ostream* os) { *os << f.from << " -> " << f.table << '(' << f.to << ')'; }

std::map<std::string, TableInfo> read_structure(Connection& conn) {
  std::map<std::string, TableInfo> tables;
  for (const auto& row : rows(conn, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    // The split is at the first '|', since the table name comes first and the CREATE text after it
    // may contain bars of its own.
    auto bar = row.find('|');
    std::string name = row.substr(0, bar);
    std::string sql = row.substr(bar + 1);
    TableInfo& t = tables[name];
    // AUTOINCREMENT is detected by plain substring search in the CREATE text.
    t.autoincrement = sql.find("AUTOINCREMENT") != std::string::npos;
    // Captures the name after CONSTRAINT, with or without double quotes, in any letter case.
    static const std::regex constraint(R"re(CONSTRAINT\s+"?(\w+)"?)re", std::regex::icase);
    for (std::sregex_iterator it(sql.begin(), sql.end(), constraint), end; it != end; ++it)
      t.constraint_names.insert((*it)[1]);

    for (const auto& c : rows(conn, "PRAGMA table_info(\"" + name + "\")")) {
      // cid|name|type|notnull|dflt_value|pk
      std::vector<std::string> f;
      std::size_t start = 0;
      // Five splits yield cid, name, type, notnull and dflt_value, and the remainder is pk; for
      // example "0|id|INTEGER|0|NULL|1" gives column id, no default, pk 1.
      for (int i = 0; i < 5; ++i) {
        auto end = c.find('|', start);
        f.push_back(c.substr(start, end - start));
        start = end + 1;
      }
      f.push_back(c.substr(start));
      t.columns.push_back({f[1], f[2], f[3] == "1", f[4] == "NULL" ? "" : f[4], std::stoi(f[5])});
    }
    for (const auto& i : rows(conn, "PRAGMA index_list(\"" + name + "\")")) {
      // seq|name|unique|origin|partial
      std::vector<std::string> f;
      std::size_t start = 0;
      // Four splits yield seq, name, unique and origin; the trailing partial flag is not kept.
      for (int k = 0; k < 4; ++k) {
        auto end = i.find('|', start);
        f.push_back(i.substr(start, end - start));
        start = end + 1;
      }
      IndexInfo index{f[1], f[2] == "1", f[3], {}};
      // Ordering by seqno keeps the key order of the index, which the comparison depends on.
      for (const auto& col : rows(conn, "SELECT name FROM pragma_index_info('" + f[1] + "') ORDER BY seqno"))
        index.columns.push_back(col);
      t.indexes.insert(std::move(index));
    }
    for (const auto& fk : rows(conn, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('" + name + "')")) {
      // Each row is from|table|to, split at its first two bars.
      auto a = fk.find('|'), b = fk.find('|', a + 1);
      t.foreign_keys.insert({fk.substr(0, a), fk.substr(a + 1, b - a - 1), fk.substr(b + 1)});
    }
    t.without_rowid = scalar(conn, "SELECT wr FROM pragma_table_list WHERE name = '" + name + "'") == 1;
  }
  return tables;
}

}  // namespace storage::test
