#pragma once
// What the language does with JSON values: truth, printing, comparing and integer arithmetic.

#include <compare>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace template_engine::internal {

using Json = nlohmann::json;

// false, null, 0, 0.0, "", [] and {} are false; everything else is true.
bool is_true(const Json& value);

// Appends the printed form: texts as they are, integers in decimal, floats in their shortest
// round-trip form in plain notation without ".0", booleans as true/false, null as nothing,
// arrays and objects as compact JSON.
void append_printed(const Json& value, std::string& out);

// Shortest round-trip decimal of `value` in plain notation: 2.0 → "2", 0.1 → "0.1".
void append_float(double value, std::string& out);

// "integer", "text", … for messages.
std::string_view type_name(const Json& value);

// Equality of the language: numbers by value across integer and float kinds, texts by bytes,
// arrays and objects member by member; values of different kinds are unequal.
bool equal(const Json& a, const Json& b);

// Order of two numbers or two texts; an error text for any other pair.
std::expected<std::partial_ordering, std::string> compare(const Json& a, const Json& b);

// a + b or a - b: integers stay integers (unsigned when both are unsigned and the result is not
// negative), an overflow is an error; a float on either side gives a float.
std::expected<Json, std::string> add(const Json& a, const Json& b, bool subtract);

// Length in characters (code points) of UTF-8 text.
std::size_t utf8_length(std::string_view text);

}  // namespace template_engine::internal
