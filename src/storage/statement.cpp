/*
 * Wraps one prepared SQLite statement and the connection it belongs to. ParamValue holds NULL, an
 * integer or a text, and bind maps each kind to the matching sqlite3_bind call. Named binds first
 * turn the colon-prefixed name into a 1-based index, while positional binds check the placeholder
 * count before binding anything. step and execute drive sqlite3_step and build errors from the
 * connection. get checks the column index, then the storage class, then (for text) the UTF-8
 * encoding, and never converts between classes; its template body lives here and is instantiated
 * for each kind ColumnType allows.
 */
#include "storage/statement.hpp"

#include <limits>
#include <utility>

#include <sqlite3.h>

#include "util/utf.hpp"

namespace storage {

// Both text alternatives come back as a view; for the owned std::string the view points into this
// ParamValue, so it lasts only as long as the value does.
std::optional<std::string_view> ParamValue::text() const {
  if (auto* v = std::get_if<std::string_view>(&value_)) return *v;
  if (auto* s = std::get_if<std::string>(&value_)) return std::string_view(*s);
  return std::nullopt;
}

// Equal when both are NULL, both are integers with the same value, or both are texts with the same
// bytes, so a borrowed and an owned "a" are equal. An integer never equals a text: 1 and "1"
// differ because the integer branch demands both sides be integers.
bool operator==(const ParamValue& a, const ParamValue& b) {
  if (a.is_null() || b.is_null()) return a.is_null() == b.is_null();
  if (a.integer() || b.integer()) return a.integer() && b.integer() && *a.integer() == *b.integer();
  return a.text() == b.text();
}

// Walks the text one decoded sequence at a time and stops at the first invalid one; an empty text
// passes.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto step = util::decode_utf8_step(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

// The source is left holding null handles, so its destructor's finalize has nothing to release.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The handle this object held is finalized before it takes over the other's; the self-check
    // keeps a self-move from finalizing the handle it would then keep.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Prefers the connection's extended code, which is how a unique violation reports 2067 in the
// tests, and falls back to the code the call returned when the connection reports none.
DbError Statement::last_error(int code) const {
  return DbError::sqlite(sqlite3_extended_errcode(db_) != SQLITE_OK ? sqlite3_extended_errcode(db_) : code,
                         sqlite3_errmsg(db_));
}

// Text is bound with SQLITE_TRANSIENT so SQLite copies the bytes during the call, which is why
// borrowed texts only need to live until bind returns.
DbResult<void> Statement::bind(int position, const ParamValue& value) {
  int rc;
  if (value.is_null()) {
    rc = sqlite3_bind_null(stmt_, position);
  } else if (auto* i = value.integer()) {
    rc = sqlite3_bind_int64(stmt_, position, *i);
  } else {
    // Neither NULL nor an integer, so the value holds one of the two text alternatives and text()
    // is set.
    auto text = *value.text();
    rc = sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

// SQLite needs a NUL-terminated name and a string_view may not be one, so the name is copied
// first; SQLite reports an unknown name as index 0.
std::optional<int> Statement::parameter_index(std::string_view name) const {
  std::string terminated(name);
  int index = sqlite3_bind_parameter_index(stmt_, terminated.c_str());
  if (index == 0) return std::nullopt;
  return index;
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

DbResult<void> Statement::bind(std::string_view name, const ParamValue& value) {
  auto index = parameter_index(name);
  if (!index) return std::unexpected(DbError::invalid_parameter_name(name));
  return bind(*index, value);
}

// Stops at the first failure; parameters bound before it stay bound.
DbResult<void> Statement::bind_named(NamedParams params) {
  for (const auto& p : params) {
    if (auto r = bind(p.name, p.value); !r) return r;
  }
  return {};
}

// Unknown names are skipped without error, but a failing bind on a known name still stops the
// loop.
DbResult<void> Statement::bind_present(NamedParams params) {
  for (const auto& p : params) {
    auto index = parameter_index(p.name);
    if (!index) continue;
    if (auto r = bind(*index, p.value); !r) return r;
  }
  return {};
}

// The count is checked before any bind, so one value for two placeholders binds nothing.
// Placeholders are numbered from 1, so values[i] goes to position i + 1.
DbResult<void> Statement::bind_positional(std::span<const ParamValue> values) {
  auto needed = static_cast<std::size_t>(parameter_count());
  if (values.size() != needed) return std::unexpected(DbError::invalid_parameter_count(values.size(), needed));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (auto r = bind(static_cast<int>(i + 1), values[i]); !r) return r;
  }
  return {};
}

DbResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is read before the reset so that the reset cannot replace what the connection
  // reports; the reset then lets the statement run again.
  auto error = last_error(rc);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

DbResult<std::int64_t> Statement::execute() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) break;
  }
  // The count comes from the connection, so it is the row count of its latest finished insert,
  // update or delete; an UPDATE of two rows gives 2.
  return sqlite3_changes64(db_);
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// SQLite returns a null name for a bad index, which becomes an empty view here.
std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

// Linear search on the exact name; with duplicate column names the first one wins.
DbResult<int> Statement::column_index(std::string_view name) const {
  int n = column_count();
  for (int i = 0; i < n; ++i) {
    if (column_name(i) == name) return i;
  }
  return std::unexpected(DbError::invalid_column_name(name));
}

namespace {

// Tells optional kinds from plain ones and names the wrapped type.
template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using Inner = T;
};

// Reads one non-NULL value of kind T at `index`; the column's class is `type`.
template <class T>
DbResult<T> read_value(const Statement& st, sqlite3_stmt* stmt, int index, int type) {
  if constexpr (std::same_as<T, std::string>) {
    if (type != SQLITE_TEXT) return std::unexpected(DbError::invalid_column_type(type, index, st.column_name(index)));
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    // The length comes from sqlite3_column_bytes rather than a terminator, so embedded NUL bytes
    // are kept; a null pointer reads as empty.
    std::string text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
    // The TEXT class alone is not enough: the bytes must also decode as UTF-8.
    if (!is_valid_utf8(text)) return std::unexpected(DbError::invalid_utf8(index, st.column_name(index)));
    return text;
  } else {
    if (type != SQLITE_INTEGER) return std::unexpected(DbError::invalid_column_type(type, index, st.column_name(index)));
    std::int64_t v = sqlite3_column_int64(stmt, index);
    // Any integer is a flag: 2 and -1 read as true, only 0 as false.
    if constexpr (std::same_as<T, bool>) {
      return v != 0;
    } else if constexpr (std::same_as<T, std::int64_t>) {
      return v;
    } else {
      // The max is cast to int64 so the comparison stays signed. For std::uint32_t, -1 and
      // 4294967296 fail while 4294967295 passes; for std::int32_t, -2147483648 passes and
      // -2147483649 fails.
      if (v < std::numeric_limits<T>::min() || v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(DbError::out_of_range(v, index));
      return static_cast<T>(v);
    }
  }
}

}  // namespace

template <ColumnType T>
DbResult<T> Statement::get(int index) const {
  // The index is checked first, so -1 or one past the last column gives an index error without
  // calling SQLite.
  if (index < 0 || index >= column_count()) return std::unexpected(DbError::invalid_column_index(index));
  int type = sqlite3_column_type(stmt_, index);
  // For optional kinds NULL becomes an empty value; any other class goes through the same strict
  // read as the plain kind and is then wrapped.
  if constexpr (Optional<T>::value) {
    if (type == SQLITE_NULL) return T{};
    auto v = read_value<typename Optional<T>::Inner>(*this, stmt_, index, type);
    if (!v) return std::unexpected(std::move(v.error()));
    return T(std::move(*v));
  } else {
    return read_value<T>(*this, stmt_, index, type);
  }
}

// One explicit instantiation per kind ColumnType allows, since get's body is visible only in this
// file.
template DbResult<std::int64_t> Statement::get(int) const;
template DbResult<std::optional<std::int64_t>> Statement::get(int) const;
template DbResult<std::int32_t> Statement::get(int) const;
template DbResult<std::optional<std::int32_t>> Statement::get(int) const;
template DbResult<std::uint32_t> Statement::get(int) const;
template DbResult<std::optional<std::uint32_t>> Statement::get(int) const;
template DbResult<bool> Statement::get(int) const;
template DbResult<std::optional<bool>> Statement::get(int) const;
template DbResult<std::string> Statement::get(int) const;
template DbResult<std::optional<std::string>> Statement::get(int) const;

}  // namespace storage
