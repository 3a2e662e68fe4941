/*
 * Reads the document number of a GET path: one optional plus, then only ASCII digits, at most
 * 4294967295; empty text, a lone plus or any other byte gives no number.
 */
#include <cstdint>
#include <optional>
#include <string_view>

#include "rest_api/kkt_routes/kkt_routes.hpp"

namespace rest_api::kkt_routes {

std::optional<std::uint32_t> parse_document_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after each digit, so the 64-bit value never goes past 10 × 4294967295 + 9 and
    // cannot wrap; "4294967296" fails on its last digit.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace rest_api::kkt_routes
