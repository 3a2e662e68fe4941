/*
 * Two helpers that read a single column. texts collects column 0 of every row, binding named
 * parameters; first_integer reads column 0 of the first row, binding positional ones. Each returns
 * the DbError of the first failing prepare, bind, step or column read.
 */
#include "storage/queries/query.hpp"

namespace storage::queries {

DbResult<std::vector<std::string>> texts(Connection& conn, std::string_view sql, NamedParams params) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_named(params); !b) return std::unexpected(std::move(b.error()));
  std::vector<std::string> out;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // A step that yields no row means the rows have run out; the list so far is the result, and it
    // may be empty.
    if (!*row) return out;
    auto text = st->get<std::string>(0);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
}

DbResult<std::int64_t> first_integer(Connection& conn, std::string_view sql, std::span<const ParamValue> values) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_positional(values); !b) return std::unexpected(std::move(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // A statement that yields no row becomes the NoRows error instead of a value.
  if (!*row) return std::unexpected(DbError::no_rows());
  return st->get<std::int64_t>(0);
}

}  // namespace storage::queries
