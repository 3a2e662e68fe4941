#pragma once
// Reading records from parsed JSON values, driven by one field table per record.
//
// A record is a plain struct; its JSON form is a Schema: the record's name and a tuple of fields
// in declaration order, each naming its JSON key and the member it fills.
//
//   struct ProductCodeSchema {
//     using Record = ProductCode;
//     static constexpr std::string_view name = "ProductCode";          // for "struct ProductCode"
//     static constexpr auto fields = std::tuple{
//         json_read::field<&ProductCode::typeCode>("typeCode", json_read::Presence::required),
//         json_read::field<&ProductCode::gtin>("gtin"),
//         json_read::field<&ProductCode::serialNumber, &read_serial>("serialNumber"),  // own reader
//     };
//   };
//   Result<ProductCode> ProductCode::deserialize(const JsonValue& v) {
//     return json_read::read_record<ProductCodeSchema>(v);
//   }
//
// read_record accepts
//   - an object: members are visited in ascending byte order of their keys (the order the parsed
//     object keeps) and matched in full, case-sensitively; unknown keys are skipped with their
//     values; the first faulty member ends the read; afterwards the first required field (in
//     declaration order) that was not met fails with "missing field `key`";
//   - an array with exactly one element per field, in declaration order; a shorter array fails
//     with "invalid length <n>, expected struct <Name> with <N> elements" after its elements were
//     read, a longer one with "invalid length <n>, expected fewer elements in array" after the
//     first N were read;
//   - nothing else: "invalid type: <found>, expected struct <Name>".
//
// A member's value is converted by ValueReader<member type>:
//   std::optional<T>       null -> absent, anything else read as T
//   std::uint8_t/16/32/64  JSON integer within the width ("u8" "u16" "u32" "u64"); a negative or
//                          too large integer is an invalid value, anything else an invalid type
//   std::int32_t/64_t      JSON integer within the width ("i32" "i64")
//   double                 any JSON number ("f64")
//   bool                   true or false ("a boolean")
//   std::string            a JSON string, unchanged ("a string")
//   std::vector<T>         a JSON array, each element read as T, never null ("a sequence")
//   a record R             R::deserialize(value) -> Result<R>  (so nested records plug in)
// A field given its own reader (Status fn(const JsonValue&, Member&)) bypasses ValueReader; it
// receives the value as found, null included.
//
// Specialise ValueReader for further member types. Errors come from ReadError's factories.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "docs_parser/read_error.hpp"

namespace docs_parser {

template <class T>
using Result = std::expected<T, ReadError>;
using Status = std::expected<void, ReadError>;

namespace json_read {

// ---------------------------------------------------------------------------------------------
// Value conversion by member type.

template <class T>
struct ValueReader;  // undefined for types without a JSON form

// Integers: `expected` is "u8", "u16", "u32", "u64" or "i64".
Status read_unsigned(const JsonValue& value, std::uint64_t max, std::uint64_t& out, const char* expected);
Status read_signed(const JsonValue& value, std::int64_t& out);

template <class T>
  requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
struct ValueReader<T> {
  static Status read(const JsonValue& value, T& out) {
    std::uint64_t wide = 0;
    auto status = read_unsigned(value, std::numeric_limits<T>::max(), wide, expectation());
    if (status) out = static_cast<T>(wide);
    return status;
  }
  static constexpr const char* expectation() {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
};

template <>
struct ValueReader<std::int64_t> {
  static Status read(const JsonValue& value, std::int64_t& out) { return read_signed(value, out); }
};

// A JSON integer from -2147483648 to 2147483647 ("i32"); a fraction or exponent form is an
// invalid type, an integer beyond the width an invalid value.
template <>
struct ValueReader<std::int32_t> {
  static Status read(const JsonValue& value, std::int32_t& out);
};

template <>
struct ValueReader<double> {
  static Status read(const JsonValue& value, double& out);
};

template <>
struct ValueReader<bool> {
  static Status read(const JsonValue& value, bool& out);
};

template <>
struct ValueReader<std::string> {
  static Status read(const JsonValue& value, std::string& out);
};

template <class T>
struct ValueReader<std::optional<T>> {
  static Status read(const JsonValue& value, std::optional<T>& out) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    return ValueReader<T>::read(value, out.emplace());
  }
};

template <class T>
struct ValueReader<std::vector<T>> {
  static Status read(const JsonValue& value, std::vector<T>& out) {
    if (!value.is_array()) return std::unexpected(ReadError::invalid_type(value, "a sequence"));
    const auto& elements = value.get_ref<const JsonValue::array_t&>();
    out.clear();
    out.reserve(elements.size());
    for (const auto& element : elements) {
      if (auto status = ValueReader<T>::read(element, out.emplace_back()); !status) return status;
    }
    return {};
  }
};

// A nested record reads itself.
template <class T>
concept SelfReading = requires(const JsonValue& value) {
  { T::deserialize(value) } -> std::same_as<Result<T>>;
};

template <SelfReading T>
struct ValueReader<T> {
  static Status read(const JsonValue& value, T& out) {
    auto record = T::deserialize(value);
    if (!record) return std::unexpected(std::move(record.error()));
    out = std::move(*record);
    return {};
  }
};

// ---------------------------------------------------------------------------------------------
// Field tables.

enum class Presence : std::uint8_t { optional, required };

template <auto Member>
struct MemberOf;
template <class R, class M, M R::*P>
struct MemberOf<P> {
  using Record = R;
  using Type = M;
};

// One field of a record: its JSON key, the member, optional own reader/writer (nullptr: by
// member type; see json_write.hpp for the writer's signature).
template <auto Member, auto Reader, auto Writer>
struct Field {
  using Record = typename MemberOf<Member>::Record;
  using Type = typename MemberOf<Member>::Type;
  static constexpr auto member = Member;
  static constexpr auto reader = Reader;
  static constexpr auto writer = Writer;

  std::string_view key;
  Presence presence = Presence::optional;
};

template <auto Member, auto Reader = nullptr, auto Writer = nullptr>
constexpr Field<Member, Reader, Writer> field(std::string_view key, Presence presence = Presence::optional) {
  return {key, presence};
}

namespace detail {

template <class Schema>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Schema::fields)>>;

template <class Record>
using FieldReadFn = Status (*)(const JsonValue&, Record&);

template <class F>
Status read_field(const JsonValue& value, typename F::Record& record) {
  if constexpr (std::is_same_v<std::remove_cv_t<decltype(F::reader)>, std::nullptr_t>) {
    return ValueReader<typename F::Type>::read(value, record.*F::member);
  } else {
    return F::reader(value, record.*F::member);
  }
}

struct KeyIndex {
  std::string_view key;
  std::uint16_t index;
};

// Everything read_record needs, computed once per schema at compile time.
template <class Schema>
struct Compiled {
  using Record = typename Schema::Record;
  static constexpr std::size_t count = field_count<Schema>;

  static constexpr std::array<FieldReadFn<Record>, count> readers = std::apply(
      [](const auto&... fields) {
        return std::array<FieldReadFn<Record>, count>{&read_field<std::remove_cvref_t<decltype(fields)>>...};
      },
      Schema::fields);

  static constexpr std::array<std::string_view, count> keys =
      std::apply([](const auto&... fields) { return std::array<std::string_view, count>{fields.key...}; }, Schema::fields);

  static constexpr std::array<bool, count> required = std::apply(
      [](const auto&... fields) { return std::array<bool, count>{(fields.presence == Presence::required)...}; },
      Schema::fields);

  // Keys in ascending byte order, the order in which a parsed object presents its members.
  static constexpr std::array<KeyIndex, count> sorted = [] {
    std::array<KeyIndex, count> table{};
    for (std::size_t i = 0; i < count; ++i) table[i] = {keys[i], static_cast<std::uint16_t>(i)};
    std::sort(table.begin(), table.end(), [](const KeyIndex& a, const KeyIndex& b) { return a.key < b.key; });
    return table;
  }();

  static constexpr bool keys_unique = [] {
    for (std::size_t i = 1; i < count; ++i) {
      if (sorted[i - 1].key == sorted[i].key) return false;
    }
    return true;
  }();
  static_assert(keys_unique, "a record declares a JSON key twice");
};

std::string struct_expectation(std::string_view name);
std::string array_expectation(std::string_view name, std::size_t fields);
ReadError too_long(std::size_t length);

}  // namespace detail

// read_record's error with the expectation of a short array put in the singular for a record of
// one field ("struct X with 1 element"), as some formats write it; read_record itself writes
// "with 1 elements", which the fiscal formats expect. Any other error comes back unchanged.
ReadError singular_element(ReadError error);

// Reads the record of `Schema` from `value` (object form or array form, see the top of this file).
template <class Schema>
Result<typename Schema::Record> read_record(const JsonValue& value) {
  using C = detail::Compiled<Schema>;
  typename Schema::Record record{};

  if (value.is_object()) {
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    std::array<bool, C::count> seen{};
    std::size_t next = 0;  // first table key not below the current member's key
    for (const auto& [key, member] : members) {
      while (next < C::count && C::sorted[next].key < key) ++next;
      if (next == C::count) break;  // every later key sorts after all table keys
      if (C::sorted[next].key != key) continue;
      const auto index = C::sorted[next].index;
      if (auto status = C::readers[index](member, record); !status) return std::unexpected(std::move(status.error()));
      seen[index] = true;
      ++next;
    }
    for (std::size_t i = 0; i < C::count; ++i) {
      if (C::required[i] && !seen[i]) return std::unexpected(ReadError::missing_field(C::keys[i]));
    }
    return record;
  }

  if (value.is_array()) {
    const auto& elements = value.get_ref<const JsonValue::array_t&>();
    const std::size_t filled = std::min(elements.size(), C::count);
    for (std::size_t i = 0; i < filled; ++i) {
      if (auto status = C::readers[i](elements[i], record); !status) return std::unexpected(std::move(status.error()));
    }
    if (elements.size() < C::count) {
      return std::unexpected(ReadError::invalid_length(elements.size(), detail::array_expectation(Schema::name, C::count)));
    }
    if (elements.size() > C::count) return std::unexpected(detail::too_long(elements.size()));
    return record;
  }

  return std::unexpected(ReadError::invalid_type(value, detail::struct_expectation(Schema::name)));
}

}  // namespace json_read
}  // namespace docs_parser
