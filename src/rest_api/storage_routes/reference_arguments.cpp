/*
 * Reads the text after the command's name: what comes before the first "/" is kept as the drive
 * number, and the piece after it, cut at any next "/", must be a decimal number that fits in 32
 * bits.
 */
#include "rest_api/storage_routes/reference_arguments.hpp"

namespace rest_api::storage_routes {

std::optional<std::uint32_t> read_document_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after each digit, so the value stays below 2^36 and never wraps. "4294967296"
    // fails on its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

ReadReferenceArguments read_reference_arguments(std::string_view arguments) {
  const auto first = arguments.find('/');
  if (first == std::string_view::npos) return NoDocumentNumber{};
  std::string_view second = arguments.substr(first + 1);
  if (const auto end = second.find('/'); end != std::string_view::npos) second = second.substr(0, end);
  const auto number = read_document_number(second);
  if (!number) return BadDocumentNumber{std::string(second)};
  return ReferenceArguments{std::string(arguments.substr(0, first)), *number};
}

}  // namespace rest_api::storage_routes
