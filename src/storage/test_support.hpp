#pragma once
// Helpers shared by the storage tests: a scratch folder, a log capture, and a reader of a
// database's structure (columns, indexes, foreign keys, constraint names) for comparisons.

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "util/log_capture.hpp"

namespace storage::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using util::log::LogCapture;

// A plain connection without the schema or any pragma (fixtures, inspection).
Connection raw_connection(const std::filesystem::path& file);

// First column of the first row of `sql` as an integer; fails the test on error.
std::int64_t scalar(Connection& conn, std::string_view sql);
// Every row of `sql`, each column rendered as text ("NULL" for NULL), joined by '|'.
std::vector<std::string> rows(Connection& conn, std::string_view sql);

struct ColumnInfo {
  std::string name, type;
  bool notnull;
  std::string dflt;  // "" when none
  int pk;
  friend auto operator<=>(const ColumnInfo&, const ColumnInfo&) = default;
};

struct IndexInfo {
  std::string name;
  bool unique;
  std::string origin;  // "c" CREATE INDEX, "u" UNIQUE constraint, "pk" primary key
  std::vector<std::string> columns;
  friend auto operator<=>(const IndexInfo&, const IndexInfo&) = default;
};

struct ForeignKeyInfo {
  std::string from, table, to;
  friend auto operator<=>(const ForeignKeyInfo&, const ForeignKeyInfo&) = default;
};

struct TableInfo {
  std::vector<ColumnInfo> columns;  // in table order
  std::set<IndexInfo> indexes;
  std::set<ForeignKeyInfo> foreign_keys;
  std::set<std::string> constraint_names;  // names given with CONSTRAINT
  bool autoincrement = false;
  bool without_rowid = false;
};

void PrintTo(const ColumnInfo& c, std::ostream* os);
void PrintTo(const IndexInfo& i, std::ostream* os);
void PrintTo(const ForeignKeyInfo& f, std::ostream* os);

// Every table but SQLite's own.
std::map<std::string, TableInfo> read_structure(Connection& conn);

}  // namespace storage::test
