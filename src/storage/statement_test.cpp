// The connection wrapper: the value kinds both ways, parameters by name and by position, and
// the texts of the database errors.

#include <gtest/gtest.h>

#include <limits>

#include <sqlite3.h>

#include "storage/connection.hpp"
#include "storage/test_support.hpp"

namespace storage {
namespace {

// Each test gets a fresh database file in a temporary directory and a table v whose column x has
// no declared type, so a stored value keeps the storage class its literal gives it.
class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The connection sits in a std::optional so it can be built here, after the directory exists,
    // and so a test can move it out.
    conn.emplace(test::raw_connection(dir.path() / "t.sqlite"));
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE v (id INTEGER PRIMARY KEY, x);").has_value());
  }

  // Stores `literal` (an SQL expression) in v.x and reads it back as T.
  template <class T>
  DbResult<T> read_as(std::string_view literal) {
    // Every call deletes first, so each read sees exactly one row. The literal is pasted into the
    // SQL rather than bound, so SQL decides its class: '7' stays TEXT while 7 is INTEGER.
    EXPECT_TRUE(conn->execute_batch("DELETE FROM v; INSERT INTO v (id, x) VALUES (1, " + std::string(literal) + ");"));
    auto st = conn->prepare("SELECT x FROM v");
    EXPECT_TRUE(st.has_value());
    // The statement must yield a row; value_or(false) turns a step error into a failed
    // expectation.
    EXPECT_TRUE(st->step().value_or(false));
    // Reading by name also exercises the column lookup on every case.
    return st->get<T>("x");
  }

  test::TempDir dir;
  std::optional<Connection> conn;
};

// Turns a result into one string for comparison: the error text, "absent" for an empty optional,
// or the value itself, with integers and bools printed by std::to_string so true shows as "1".
template <class T>
std::string outcome(const DbResult<T>& r) {
  if (!r) return "error: " + r.error().text();
  // The requires-expression picks out optional kinds at compile time; they need one more
  // dereference to reach the value.
  if constexpr (requires { r->has_value(); }) {
    if (!r->has_value()) return "absent";
    if constexpr (std::same_as<typename T::value_type, std::string>) return **r;
    else return std::to_string(**r);
  } else if constexpr (std::same_as<T, std::string>) {
    return *r;
  } else {
    return std::to_string(*r);
  }
}

// Each row stores one SQL literal and gives the expected outcome for eight kinds, in the order the
// loop reads them. Only INTEGER feeds the integer and bool kinds, only TEXT feeds strings, NULL is
// accepted only by optionals, and REAL and BLOB feed none.
TEST_F(StatementTest, ReadsEachKindOnlyFromItsStorageClass) {
  struct Case {
    const char* stored;
    std::string i64, opt_i64, u32, opt_u32, i32, boolean, text, opt_text;
  };
  // The error names the class found, then the 0-based index and the column name.
  const std::string type = "error: Invalid column type ";
  const Case cases[] = {
      {"7", "7", "7", "7", "7", "7", "1", type + "Integer at index: 0, name: x", type + "Integer at index: 0, name: x"},
      {"NULL", type + "Null at index: 0, name: x", "absent", type + "Null at index: 0, name: x", "absent",
       type + "Null at index: 0, name: x", type + "Null at index: 0, name: x", type + "Null at index: 0, name: x",
       "absent"},
      {"'7'", type + "Text at index: 0, name: x", type + "Text at index: 0, name: x", type + "Text at index: 0, name: x",
       type + "Text at index: 0, name: x", type + "Text at index: 0, name: x", type + "Text at index: 0, name: x", "7",
       "7"},
      {"1.5", type + "Real at index: 0, name: x", type + "Real at index: 0, name: x", type + "Real at index: 0, name: x",
       type + "Real at index: 0, name: x", type + "Real at index: 0, name: x", type + "Real at index: 0, name: x",
       type + "Real at index: 0, name: x", type + "Real at index: 0, name: x"},
      {"x'00'", type + "Blob at index: 0, name: x", type + "Blob at index: 0, name: x", type + "Blob at index: 0, name: x",
       type + "Blob at index: 0, name: x", type + "Blob at index: 0, name: x", type + "Blob at index: 0, name: x",
       type + "Blob at index: 0, name: x", type + "Blob at index: 0, name: x"},
      // Flags: any non-zero integer is true; an unsigned field keeps the number.
      {"2", "2", "2", "2", "2", "2", "1", type + "Integer at index: 0, name: x", type + "Integer at index: 0, name: x"},
      {"-1", "-1", "-1", "error: Integer -1 out of range at index 0", "error: Integer -1 out of range at index 0", "-1",
       "1", type + "Integer at index: 0, name: x", type + "Integer at index: 0, name: x"},
      {"4294967295", "4294967295", "4294967295", "4294967295", "4294967295",
       "error: Integer 4294967295 out of range at index 0", "1", type + "Integer at index: 0, name: x",
       type + "Integer at index: 0, name: x"},
      {"4294967296", "4294967296", "4294967296", "error: Integer 4294967296 out of range at index 0",
       "error: Integer 4294967296 out of range at index 0", "error: Integer 4294967296 out of range at index 0", "1",
       type + "Integer at index: 0, name: x", type + "Integer at index: 0, name: x"},
      {"-2147483648", "-2147483648", "-2147483648", "error: Integer -2147483648 out of range at index 0",
       "error: Integer -2147483648 out of range at index 0", "-2147483648", "1", type + "Integer at index: 0, name: x",
       type + "Integer at index: 0, name: x"},
      {"-2147483649", "-2147483649", "-2147483649", "error: Integer -2147483649 out of range at index 0",
       "error: Integer -2147483649 out of range at index 0", "error: Integer -2147483649 out of range at index 0", "1",
       type + "Integer at index: 0, name: x", type + "Integer at index: 0, name: x"},
      {"0", "0", "0", "0", "0", "0", "0", type + "Integer at index: 0, name: x", type + "Integer at index: 0, name: x"},
      {"'Кассир'", type + "Text at index: 0, name: x", type + "Text at index: 0, name: x",
       type + "Text at index: 0, name: x", type + "Text at index: 0, name: x", type + "Text at index: 0, name: x",
       type + "Text at index: 0, name: x", "Кассир", "Кассир"},
      // Bytes that are not UTF-8, stored as TEXT.
      {"CAST(x'ff41' AS TEXT)", type + "Text at index: 0, name: x", type + "Text at index: 0, name: x",
       type + "Text at index: 0, name: x", type + "Text at index: 0, name: x", type + "Text at index: 0, name: x",
       type + "Text at index: 0, name: x", "error: Invalid UTF-8 text at index: 0, name: x",
       "error: Invalid UTF-8 text at index: 0, name: x"},
  };
  // SCOPED_TRACE labels any failure with the stored literal, since one row checks eight kinds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(outcome(read_as<std::int64_t>(c.stored)), c.i64);
    EXPECT_EQ(outcome(read_as<std::optional<std::int64_t>>(c.stored)), c.opt_i64);
    EXPECT_EQ(outcome(read_as<std::uint32_t>(c.stored)), c.u32);
    EXPECT_EQ(outcome(read_as<std::optional<std::uint32_t>>(c.stored)), c.opt_u32);
    EXPECT_EQ(outcome(read_as<std::int32_t>(c.stored)), c.i32);
    EXPECT_EQ(outcome(read_as<bool>(c.stored)), c.boolean);
    EXPECT_EQ(outcome(read_as<std::string>(c.stored)), c.text);
    EXPECT_EQ(outcome(read_as<std::optional<std::string>>(c.stored)), c.opt_text);
  }
}

// Each value goes in through a named parameter and comes back through typeof and quote, which show
// the class SQLite received. Bools become integers 0 and 1, empty optionals become NULL, and texts
// stay text whether borrowed or owned.
TEST_F(StatementTest, WritesEachKindAsItsStorageClass) {
  struct Case {
    ParamValue value;
    const char* stored;  // typeof(x) || ':' || quote(x)
  };
  // A named lvalue, so ParamValue only borrows it; it has to outlive the cases that refer to it.
  std::string owned = "owned";
  const Case cases[] = {
      {ParamValue(), "null:NULL"},
      {ParamValue(std::optional<std::int64_t>()), "null:NULL"},
      {ParamValue(std::optional<std::int64_t>(-5)), "integer:-5"},
      {ParamValue(std::numeric_limits<std::int64_t>::min()), "integer:-9223372036854775808"},
      {ParamValue(std::uint32_t{4294967295u}), "integer:4294967295"},
      {ParamValue(true), "integer:1"},
      {ParamValue(false), "integer:0"},
      {ParamValue(std::optional<bool>(true)), "integer:1"},
      {ParamValue("text"), "text:'text'"},
      {ParamValue(std::string("temporary")), "text:'temporary'"},
      {ParamValue(owned), "text:'owned'"},
      {ParamValue(std::optional<std::string>("opt")), "text:'opt'"},
      {ParamValue(std::optional<std::string>()), "null:NULL"},
  };
  for (const auto& c : cases) {
    // INSERT OR REPLACE keeps the table at one row with id 1, so the query below returns exactly
    // one string per case.
    ASSERT_TRUE(conn->execute("INSERT OR REPLACE INTO v (id, x) VALUES (1, :x)", {{":x", c.value}}).has_value());
    EXPECT_EQ(test::rows(*conn, "SELECT typeof(x) || ':' || quote(x) FROM v"), std::vector<std::string>{c.stored});
  }
}

// Named parameters may be passed in any order because each name is resolved to its own index; the
// positional form fills "?" slots left to right.
TEST_F(StatementTest, BindsByNameAndByPosition) {
  auto named = conn->execute("INSERT INTO v (id, x) VALUES (:id, :x)", {{":x", "a"}, {":id", 10}});
  ASSERT_TRUE(named.has_value());
  // One insert changes one row.
  EXPECT_EQ(*named, 1);
  auto positional = conn->execute_positional("INSERT INTO v (id, x) VALUES (?, ?)", {11, "b"});
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(test::rows(*conn, "SELECT id, x FROM v ORDER BY id"), (std::vector<std::string>{"10|a", "11|b"}));
  // The positional insert ran last, so its explicit id 11 is the last rowid.
  EXPECT_EQ(conn->last_insert_rowid(), 11);

  auto updated = conn->execute("UPDATE v SET x = 'z'");
  ASSERT_TRUE(updated.has_value());
  // An UPDATE without WHERE touches both rows, so the count is 2.
  EXPECT_EQ(*updated, 2);
}

// Mismatches between the SQL text and the caller's arguments get their own error kinds and texts
// instead of SQLite errors.
TEST_F(StatementTest, ReportsMismatchesBetweenTextAndCode) {
  // The statement has no :y, so the error carries that name, colon included.
  auto missing_param = conn->execute("INSERT INTO v (id, x) VALUES (:id, :x)", {{":id", 1}, {":y", 2}});
  ASSERT_FALSE(missing_param.has_value());
  EXPECT_EQ(missing_param.error().text(), "Invalid parameter name: :y");
  EXPECT_EQ(missing_param.error().kind(), DbError::Kind::InvalidParameterName);

  // "Got" is the number of values passed and "needed" is the statement's placeholder count.
  auto count = conn->execute_positional("INSERT INTO v (id, x) VALUES (?, ?)", {1});
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().text(), "Wrong number of parameters passed to query. Got 1, needed 2");

  ASSERT_TRUE(conn->execute_batch("INSERT INTO v VALUES (1, 2)").has_value());
  auto st = conn->prepare("SELECT x FROM v");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->step().value_or(false));
  // The result has one column, x: a wrong name fails by name, index 1 is past the end and -1 is
  // below the start, while index 0 reads the stored 2.
  EXPECT_EQ(st->get<std::int64_t>("y").error().text(), "Invalid column name: y");
  EXPECT_EQ(st->get<std::int64_t>(1).error().text(), "Invalid column index: 1");
  EXPECT_EQ(st->get<std::int64_t>(-1).error().text(), "Invalid column index: -1");
  EXPECT_EQ(*st->get<std::int64_t>(0), 2);
}

// Failures raised by SQLite itself keep SQLite's message and its result code.
TEST_F(StatementTest, KeepsSqliteMessagesAndCodes) {
  auto syntax = conn->prepare("SELEKT 1");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().kind(), DbError::Kind::Sqlite);
  EXPECT_EQ(syntax.error().text(), "near \"SELEKT\": syntax error");
  // 1 is SQLite's generic error code, which is the code a syntax error carries.
  EXPECT_EQ(syntax.error().sqlite_code(), 1);

  ASSERT_TRUE(conn->execute_batch("CREATE TABLE u (a TEXT NOT NULL UNIQUE)").has_value());
  ASSERT_TRUE(conn->execute("INSERT INTO u VALUES ('k')").has_value());
  auto dup = conn->execute("INSERT INTO u VALUES ('k')");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().text(), "UNIQUE constraint failed: u.a");
  EXPECT_EQ(dup.error().sqlite_code(), 2067);  // SQLITE_CONSTRAINT_UNIQUE
  // debug() shows the code and the message together in one line.
  EXPECT_EQ(dup.error().debug(), "SqliteFailure(2067, \"UNIQUE constraint failed: u.a\")");

  // The batch runs its statements in order and stops at the failing one. The insert before it is
  // not undone, so the table holds 'k' and 'm'.
  auto batch = conn->execute_batch("INSERT INTO u VALUES ('m'); INSERT INTO u VALUES (NULL);");
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error().text(), "NOT NULL constraint failed: u.a");
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM u"), 2);  // the statement before it stays
}

// A Transaction that leaves scope without a commit rolls back. in_transaction commits only when
// the callable succeeds; otherwise it rolls back and passes the callable's error on.
TEST_F(StatementTest, TransactionRollsBackUnlessCommitted) {
  {
    // The transaction is open as soon as begin succeeds.
    auto tx = Transaction::begin(*conn);
    ASSERT_TRUE(tx.has_value());
    EXPECT_TRUE(conn->in_transaction());
    ASSERT_TRUE(conn->execute("INSERT INTO v VALUES (1, 1)").has_value());
  }
  // The guard ended uncommitted, so no transaction remains open and the insert is gone.
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM v"), 0);

  auto failed = in_transaction(*conn, [](Connection& c) -> DbResult<int> {
    if (auto r = c.execute("INSERT INTO v VALUES (1, 1)"); !r) return std::unexpected(r.error());
    // The same id twice violates the primary key; the rollback also removes the first insert.
    if (auto r = c.execute("INSERT INTO v VALUES (1, 2)"); !r) return std::unexpected(r.error());
    return 0;
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "UNIQUE constraint failed: v.id");
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM v"), 0);

  auto done = in_transaction(*conn, [](Connection& c) -> DbResult<std::int64_t> {
    if (auto r = c.execute("INSERT INTO v VALUES (1, 1)"); !r) return std::unexpected(r.error());
    // Read inside the transaction, the rowid is the explicit id 1, and it becomes the committed
    // result.
    return c.last_insert_rowid();
  });
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(*done, 1);
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM v"), 1);
}

// A kept statement is prepared once per connection and text, and every lease ends it reset: no
// read stays open after it (a writer on another connection would wait for it), and a move of the
// connection keeps it.
TEST_F(StatementTest, KeptStatementsArePreparedOnceAndResetAfterEachLease) {
  ASSERT_TRUE(conn->execute_batch("INSERT INTO v (id, x) VALUES (1, 10), (2, 20);"));
  constexpr std::string_view sql = "SELECT x FROM v WHERE id >= :id ORDER BY id";
  sqlite3_stmt* first = nullptr;
  {
    auto kept = conn->kept(sql);
    ASSERT_TRUE(kept.has_value());
    // The raw handle is kept so identity can be checked after the lease ends and after the
    // connection moves.
    first = (*kept)->handle();
    ASSERT_TRUE((*kept)->bind(":id", 1));
    ASSERT_TRUE((*kept)->step().value_or(false));
    EXPECT_EQ((*kept)->get<std::int64_t>(0).value_or(0), 10);
    // One step taken with a row still left keeps the statement busy.
    EXPECT_TRUE(sqlite3_stmt_busy(first)) << "mid-way: a read is open";
  }
  // Ending the lease reset the statement even though rows remained.
  EXPECT_FALSE(sqlite3_stmt_busy(first)) << "the lease's end reset it";
  // The kept statements travel with the moved connection, so the same handle comes back below.
  Connection moved = std::move(*conn);
  auto again = moved.kept(sql);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->handle(), first) << "prepared once";
  // The new lease binds a fresh :id, so the read starts from the second row.
  ASSERT_TRUE((*again)->bind(":id", 2));
  ASSERT_TRUE((*again)->step().value_or(false));
  EXPECT_EQ((*again)->get<std::int64_t>(0).value_or(0), 20);
  // A different SQL text gets its own prepared statement.
  auto other = moved.kept("SELECT 1");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE((*other)->handle(), first);
  // SQL that fails to prepare yields an error instead of a lease.
  EXPECT_FALSE(moved.kept("SELECT nothing FROM nowhere").has_value());
}

// Each error factory produces a fixed text; 5 is SQLite's code for the NULL class, so it prints as
// Null.
TEST(DbErrorText, NamesEveryKind) {
  EXPECT_EQ(DbError::no_rows().text(), "Query returned no rows");
  EXPECT_EQ(DbError::changed_rows(0).text(), "Query changed 0 rows");
  EXPECT_EQ(DbError::invalid_column_type(5, 3, "code_id").text(), "Invalid column type Null at index: 3, name: code_id");
  EXPECT_EQ(DbError::out_of_range(-1, 2).text(), "Integer -1 out of range at index 2");
  EXPECT_EQ(DbError::invalid_parameter_count(3, 2).text(),
            "Wrong number of parameters passed to query. Got 3, needed 2");
  // Only the no-rows error reports itself as no rows; a changed-rows error does not, whatever its
  // count.
  EXPECT_TRUE(DbError::no_rows().is_no_rows());
  EXPECT_FALSE(DbError::changed_rows(2).is_no_rows());
}

}  // namespace
}  // namespace storage
