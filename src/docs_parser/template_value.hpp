#pragma once
// Records as the JSON values that print templates receive, built from the same field tables as
// the JSON text (json_read.hpp): an object of the present fields only (an absent field is not set,
// so a template's "is defined" test fails), members held in ascending key order, unsigned integers
// as unsigned numbers, a non-finite double as null, nested records through their to_value().

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "docs_parser/json_read.hpp"

namespace docs_parser::template_value {

template <class T>
struct ValueBuilder;

template <class T>
  requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
struct ValueBuilder<T> {
  static JsonValue build(T value) { return JsonValue(static_cast<std::uint64_t>(value)); }
};

template <>
struct ValueBuilder<std::int64_t> {
  static JsonValue build(std::int64_t value) { return JsonValue(value); }
};

template <>
struct ValueBuilder<bool> {
  static JsonValue build(bool value) { return JsonValue(value); }
};

template <>
struct ValueBuilder<std::string> {
  static JsonValue build(const std::string& value) { return JsonValue(value); }
};

template <>
struct ValueBuilder<double> {
  static JsonValue build(double value) { return std::isfinite(value) ? JsonValue(value) : JsonValue(nullptr); }
};

template <class T>
struct ValueBuilder<std::vector<T>> {
  static JsonValue build(const std::vector<T>& values) {
    JsonValue array = JsonValue::array();
    auto& elements = array.get_ref<JsonValue::array_t&>();
    elements.reserve(values.size());
    for (const auto& value : values) elements.push_back(ValueBuilder<T>::build(value));
    return array;
  }
};

template <class T>
concept SelfBuilding = requires(const T& record) {
  { record.to_value() } -> std::same_as<JsonValue>;
};

template <SelfBuilding T>
struct ValueBuilder<T> {
  static JsonValue build(const T& record) { return record.to_value(); }
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class F>
void set_field(JsonValue::object_t& object, const typename F::Record& record, const F& field) {
  const auto& member = record.*F::member;
  if constexpr (IsOptional<typename F::Type>::value) {
    using Inner = typename F::Type::value_type;
    if (member) object.emplace(std::string(field.key), ValueBuilder<Inner>::build(*member));
  } else {
    object.emplace(std::string(field.key), ValueBuilder<typename F::Type>::build(member));
  }
}

}  // namespace detail

// The template value of `record` by the field table of `Schema`.
template <class Schema>
JsonValue to_value(const typename Schema::Record& record) {
  JsonValue value = JsonValue::object();
  auto& object = value.get_ref<JsonValue::object_t&>();
  std::apply([&](const auto&... fields) { (detail::set_field(object, record, fields), ...); }, Schema::fields);
  return value;
}

}  // namespace docs_parser::template_value
