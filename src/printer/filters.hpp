#pragma once
// The program's own filters and test of the print templates, and the escape of printed data.
//
//   {{ doc.totalSum | sum }}                    kopecks as roubles: 123456 -> "1234.56", -5 -> "-0.05"
//   {{ doc.fiscalSign | format_fiscal_sign }}   at least 10 digits: 123 -> "0000000123"
//   {% if doc.flags is bit_set(1) %}            bit 1 (of 0..63, n taken mod 64) is set
// The filters return values they do not apply to unchanged and ignore their arguments; the test
// is false for anything it does not apply to. None of them fails a rendering.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace printer::renderer {

// An integer within the signed 64-bit range as roubles with two decimals; anything else
// (texts, floats, booleans, larger unsigned integers, ...) unchanged.
std::expected<nlohmann::json, std::string> sum(const nlohmann::json& value, const nlohmann::json& args);

// A non-negative integer in decimal, zero-filled on the left to 10 digits; anything else
// unchanged.
std::expected<nlohmann::json, std::string> format_fiscal_sign(const nlohmann::json& value,
                                                              const nlohmann::json& args);

// True when `value` is a non-negative integer, the first argument is a non-negative integer n and
// bit n mod 64 of the value is 1. `value` is null for an absent key.
std::expected<bool, std::string> bit_set(const nlohmann::json* value, const nlohmann::json& args);

// Writes `text` with every "~" doubled, so printed data never opens a markup block.
void escape_tildes(std::string_view text, std::string& out);

}  // namespace printer::renderer
