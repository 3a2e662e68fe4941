/*
 * Reads JsonValue scalars into C++ fields. Each reader returns an empty Status on success, or a
 * ReadError through std::unexpected when the JSON type is wrong (invalid_type) or a number is out
 * of range (invalid_value). Numbers are handled by the kind the value stores (unsigned, signed
 * integer or float) and checked against the target range before out is assigned, so out is written
 * only on success. singular_element and the detail helpers build the expectation texts those
 * errors carry.
 */
#include "docs_parser/json_read.hpp"

#include <fmt/format.h>

namespace docs_parser::json_read {

// max is the target's ceiling, e.g. 4294967295 for a u32: 4294967296 gives invalid_value, a string
// gives invalid_type. A float such as 3.0 also goes to the default branch and is rejected as a
// type mismatch.
Status read_unsigned(const JsonValue& value, std::uint64_t max, std::uint64_t& out, const char* expected) {
  switch (value.type()) {
    case JsonValue::value_t::number_unsigned: {
      const auto number = *value.get_ptr<const JsonValue::number_unsigned_t*>();
      if (number > max) return std::unexpected(ReadError::invalid_value(value, expected));
      out = number;
      return {};
    }
    case JsonValue::value_t::number_integer: {
      // Values built in code hold small non-negative numbers as signed.
      const auto number = *value.get_ptr<const JsonValue::number_integer_t*>();
      // The sign is checked first, so the cast never sees a negative value; -1 cast to unsigned
      // would become 2^64-1 and could pass a large max.
      if (number < 0 || static_cast<std::uint64_t>(number) > max) {
        return std::unexpected(ReadError::invalid_value(value, expected));
      }
      out = static_cast<std::uint64_t>(number);
      return {};
    }
    default: return std::unexpected(ReadError::invalid_type(value, expected));
  }
}

// Signed integers are taken as stored. Unsigned ones are accepted only up to 9223372036854775807,
// the largest int64 value, and floats are rejected.
Status read_signed(const JsonValue& value, std::int64_t& out) {
  switch (value.type()) {
    case JsonValue::value_t::number_unsigned: {
      const auto number = *value.get_ptr<const JsonValue::number_unsigned_t*>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(ReadError::invalid_value(value, "i64"));
      }
      out = static_cast<std::int64_t>(number);
      return {};
    }
    case JsonValue::value_t::number_integer: out = *value.get_ptr<const JsonValue::number_integer_t*>(); return {};
    default: return std::unexpected(ReadError::invalid_type(value, "i64"));
  }
}

// Both integer kinds are widened to int64 and then share one range check. The unsigned pre-check
// stops values above the int32 range before a cast that could wrap; -2147483649 stored as signed
// passes the switch and fails the shared check.
Status ValueReader<std::int32_t>::read(const JsonValue& value, std::int32_t& out) {
  std::int64_t wide = 0;
  switch (value.type()) {
    case JsonValue::value_t::number_unsigned: {
      const auto number = *value.get_ptr<const JsonValue::number_unsigned_t*>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::unexpected(ReadError::invalid_value(value, "i32"));
      }
      wide = static_cast<std::int64_t>(number);
      break;
    }
    case JsonValue::value_t::number_integer: wide = *value.get_ptr<const JsonValue::number_integer_t*>(); break;
    default: return std::unexpected(ReadError::invalid_type(value, "i32"));
  }
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(ReadError::invalid_value(value, "i32"));
  }
  out = static_cast<std::int32_t>(wide);
  return {};
}

// Integers are converted to double; values above 2^53 may round to the nearest representable
// double, and no error is reported for it.
Status ValueReader<double>::read(const JsonValue& value, double& out) {
  switch (value.type()) {
    case JsonValue::value_t::number_unsigned:
      out = static_cast<double>(*value.get_ptr<const JsonValue::number_unsigned_t*>());
      return {};
    case JsonValue::value_t::number_integer:
      out = static_cast<double>(*value.get_ptr<const JsonValue::number_integer_t*>());
      return {};
    case JsonValue::value_t::number_float: out = *value.get_ptr<const JsonValue::number_float_t*>(); return {};
    default: return std::unexpected(ReadError::invalid_type(value, "f64"));
  }
}

// Only a JSON boolean is accepted; 0, 1 and "true" all give invalid_type.
Status ValueReader<bool>::read(const JsonValue& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(ReadError::invalid_type(value, "a boolean"));
  out = *value.get_ptr<const JsonValue::boolean_t*>();
  return {};
}

Status ValueReader<std::string>::read(const JsonValue& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(ReadError::invalid_type(value, "a string"));
  out = *value.get_ptr<const JsonValue::string_t*>();
  return {};
}

// Turns the plural "with 1 elements" into "with 1 element" by dropping the final 's', keeping kind
// and length. Any other error, or any other count, is returned unchanged.
ReadError singular_element(ReadError error) {
  constexpr std::string_view kPlural = " with 1 elements";
  if (error.kind() != ReadError::Kind::invalid_length || !error.expected().ends_with(kPlural)) return error;
  std::string expected = error.expected();
  expected.pop_back();
  return ReadError::invalid_length(error.length(), std::move(expected));
}

namespace detail {

std::string struct_expectation(std::string_view name) { return fmt::format("struct {}", name); }

// For example, ("Fraction", 3) gives "struct Fraction with 3 elements"; a count of 1 is the plural
// that singular_element rewrites.
std::string array_expectation(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} elements", name, fields);
}

// length is the array's actual size; the expectation is fixed text, since the allowed count is not
// passed in.
ReadError too_long(std::size_t length) { return ReadError::invalid_length(length, "fewer elements in array"); }

}  // namespace detail
}  // namespace docs_parser::json_read
