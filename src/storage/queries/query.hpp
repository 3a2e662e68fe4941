#pragma once
// What every query of the database shares.
//
// A query comes in two forms with the same name and arguments after the first:
//   foo(Connection&, ...)      the work itself, on a connection the caller already holds: a step
//                              of a larger job (inside its transaction, if it opened one);
//   foo(const Storage&, ...)   the query operation: the same work as one job on the database
//                              thread; the caller suspends until the job's reply.
// The operation copies its arguments into the job, so the caller may drop them (and the
// Storage handle) as soon as it has the awaitable. Failures of the job arrive as
// Error::SqlError carrying the DbError; nothing is retried or logged here.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/connection.hpp"
#include "storage/db_error.hpp"
#include "storage/error.hpp"
#include "storage/executor.hpp"
#include "storage/statement.hpp"

namespace storage {

// The result of a query operation.
template <class T>
using QueryResult = boost::asio::awaitable<std::expected<T, Error>>;

namespace queries {

// Column 0 of every row of `sql` as a required text, in SQLite's order.
DbResult<std::vector<std::string>> texts(Connection& conn, std::string_view sql, NamedParams params);
inline DbResult<std::vector<std::string>> texts(Connection& conn, std::string_view sql,
                                                std::initializer_list<NamedParam> params) {
  return texts(conn, sql, NamedParams(params.begin(), params.size()));
}

// Column 0 of the first row of `sql`, "?" placeholders bound in order, as a required integer;
// no row is "Query returned no rows".
DbResult<std::int64_t> first_integer(Connection& conn, std::string_view sql, std::span<const ParamValue> values);

}  // namespace queries
}  // namespace storage
