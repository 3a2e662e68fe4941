// Fuzz target of the reference-number read's argument reader: any text is read as a drive and a
// document number, as having no document number, or as naming the piece that is no number; what
// was read agrees with the text and reads back the same when written again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "rest_api/storage_routes/reference_arguments.hpp"

namespace rest_api::storage_routes::detail_reference_arguments_fuzz {

void check(std::string_view text) {
  const auto read = read_reference_arguments(text);
  const auto slash = text.find('/');
  if (std::holds_alternative<NoDocumentNumber>(read)) {
    if (slash != std::string_view::npos) std::abort();
    return;
  }
  if (slash == std::string_view::npos) std::abort();
  auto second = text.substr(slash + 1);
  second = second.substr(0, second.find('/'));
  if (const auto* bad = std::get_if<BadDocumentNumber>(&read)) {
    if (bad->piece != second || read_document_number(second).has_value()) std::abort();
    return;
  }
  const auto& named = std::get<ReferenceArguments>(read);
  if (named.fiscal_drive_number != text.substr(0, slash)) std::abort();
  // Only digits after an optional "+".
  auto digits = second;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
  const auto again = read_reference_arguments(named.fiscal_drive_number + "/" + std::to_string(named.fiscal_document_number));
  if (!(again == read)) std::abort();
}

}  // namespace rest_api::storage_routes::detail_reference_arguments_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rest_api::storage_routes::detail_reference_arguments_fuzz::check(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
