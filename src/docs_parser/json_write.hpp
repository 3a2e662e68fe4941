#pragma once
// The canonical compact JSON writer: appends to one std::string, builds no tree.
//
// Layout: no blank anywhere; integers in plain decimal; texts as JSON strings where only the
// quotation mark, the backslash and U+0000..U+001F are escaped (\" \\ \b \t \n \f \r, the rest
// as \u00xx in lower case) and everything else, solidus, U+007F and non-ASCII included, is
// copied unchanged; a floating-point value in the quantity layout (write_quantity).
//
// Records are written from the same Schema that json_read.hpp reads them with:
//
//   void OpenShift::serialize(std::string& out) const { json_write::write_record<OpenShiftSchema>(out, *this); }
//
// write_record writes "{", then every present field in declaration order as "key":value with ","
// between members, then "}"; an absent std::optional member is left out (never null), a record
// without present fields is {}. A member's value is written by ValueWriter<type>:
//   unsigned integers, std::int64_t   decimal
//   bool                              true / false
//   std::string                       JSON string
//   double                            write_quantity (null when not finite)
//   std::vector<T>                    [elements separated by ","]
//   a record R                        r.serialize(out)   (so nested records plug in)
// A field given its own writer (void fn(std::string& out, const Inner& value), Inner being the
// member type without std::optional) writes the value itself; it is called only when present.
//
// Hand-written writers use ObjectWriter, which keeps the "first member yet?" state of one object.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "docs_parser/json_read.hpp"

namespace docs_parser::json_write {

// Appends `text` as a JSON string (see the escaping above). The bytes are not checked.
void write_string(std::string& out, std::string_view text);

inline void write_uint(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

inline void write_int(std::string& out, std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

inline void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// A quantity: null when not finite; otherwise the fewest significant digits that read back as the
// same double: 0.0, -0.0, whole numbers below 1e16 as digits and ".0" (2.0, 1500.0), other
// numbers from 1e-5 up to below 1e16 in plain decimal (0.5, 0.00001), everything else as
// digits with a point after the first one (none for a single digit), "e" and the exponent
// (1e16, 1.5e-6, 1.2345678901234568e16).
void write_quantity(std::string& out, double value);
// The same layout with the fewest digits that read back as the same 32-bit value.
void write_quantity(std::string& out, float value);

// The members of one JSON object being written.
class ObjectWriter {
 public:
  // Appends "{".
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // Starts a member: "," unless it is the first, the key as a JSON string, ":". The caller then
  // appends the value to the returned text.
  std::string& key(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    write_string(out_, key);
    out_.push_back(':');
    return out_;
  }

  // Starts a member whose key needs no escape (a constant identifier).
  std::string& plain_key(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(key);
    out_ += "\":";
    return out_;
  }

  bool empty() const { return first_; }
  std::string& out() { return out_; }

  // Appends "}". Call once, after the last member.
  void close() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

// Appends the member "quantity" (see write_quantity).
void write_quantity_field(ObjectWriter& object, double quantity);
// Appends the member "amount" in decimal.
void write_amount_field(ObjectWriter& object, std::uint64_t amount);

// ---------------------------------------------------------------------------------------------
// Value writing by member type.

template <class T>
struct ValueWriter;

template <class T>
  requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
struct ValueWriter<T> {
  static void write(std::string& out, T value) { write_uint(out, value); }
};

template <>
struct ValueWriter<std::int64_t> {
  static void write(std::string& out, std::int64_t value) { write_int(out, value); }
};

template <>
struct ValueWriter<bool> {
  static void write(std::string& out, bool value) { write_bool(out, value); }
};

template <>
struct ValueWriter<std::string> {
  static void write(std::string& out, const std::string& value) { write_string(out, value); }
};

template <>
struct ValueWriter<double> {
  static void write(std::string& out, double value) { write_quantity(out, value); }
};

template <class T>
struct ValueWriter<std::optional<T>> {
  static void write(std::string& out, const std::optional<T>& value) {
    if (value) ValueWriter<T>::write(out, *value);
    else out += "null";
  }
};

template <class T>
struct ValueWriter<std::vector<T>> {
  static void write(std::string& out, const std::vector<T>& values) {
    out.push_back('[');
    bool first = true;
    for (const auto& value : values) {
      if (!first) out.push_back(',');
      first = false;
      ValueWriter<T>::write(out, value);
    }
    out.push_back(']');
  }
};

template <class T>
concept SelfWriting = requires(const T& record, std::string& out) { record.serialize(out); };

template <SelfWriting T>
struct ValueWriter<T> {
  static void write(std::string& out, const T& record) { record.serialize(out); }
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

constexpr bool needs_escape(std::string_view key) {
  for (char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

template <class F, class Value>
void write_value(std::string& out, const Value& value) {
  if constexpr (std::is_same_v<std::remove_cv_t<decltype(F::writer)>, std::nullptr_t>) {
    ValueWriter<Value>::write(out, value);
  } else {
    F::writer(out, value);
  }
}

template <class F>
void write_field(ObjectWriter& object, const typename F::Record& record, const F& field) {
  const auto& member = record.*F::member;
  if constexpr (IsOptional<typename F::Type>::value) {
    if (!member) return;
    write_value<F>(object.plain_key(field.key), *member);
  } else {
    write_value<F>(object.plain_key(field.key), member);
  }
}

}  // namespace detail

// Appends `record` as a JSON object by the field table of `Schema`.
template <class Schema>
void write_record(std::string& out, const typename Schema::Record& record) {
  static_assert(std::apply([](const auto&... fields) { return (!detail::needs_escape(fields.key) && ...); },
                           Schema::fields),
                "record keys are written unescaped");
  ObjectWriter object(out);
  std::apply([&](const auto&... fields) { (detail::write_field(object, record, fields), ...); }, Schema::fields);
  object.close();
}

}  // namespace docs_parser::json_write
