// Fuzz target of the document number in the path of the document commands.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rest_api/kkt_routes/kkt_routes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto number = rest_api::kkt_routes::parse_document_number(text);
  if (!number) return 0;
  // Only an optional "+" and digits read, and they spell the number (leading zeros aside).
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
  const auto first = text.find_first_not_of('0');
  const std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
  if (digits != std::to_string(*number)) std::abort();
  return 0;
}
