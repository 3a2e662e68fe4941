// Fuzz target of the conversion of stored rows into search reply elements: any stored text with
// any format hint. The first byte chooses the hint (0: none, else the byte minus one), the rest is
// the stored text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docs_parser/parser_error.hpp"
#include "rest_api/storage_routes/search_elements.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::optional<std::uint32_t> hint =
      data[0] == 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(data[0] - 1));
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto with_reference = rest_api::storage_routes::documents_to_json({1, text, hint, "REF\"\\/"});
  auto without = rest_api::storage_routes::documents_to_json({2, text, hint, std::nullopt});
  // Whether a row converts does not depend on its reference number.
  if (with_reference.has_value() != without.has_value()) std::abort();
  if (!with_reference) return 0;
  if (!with_reference->is_object()) std::abort();

  // The reference number is added exactly for receipts and correction receipts, and is all
  // that the two elements differ in.
  const auto code = without->find("code");
  const bool receipt = code != without->end() && code->is_number_unsigned() &&
                       (*code == 3u || *code == 4u || *code == 31u || *code == 41u);
  auto expected = *without;
  if (receipt) expected["referenceNumber"] = "REF\"\\/";
  if (*with_reference != expected) std::abort();

  // The written element reads back as the same value and is written the same way again.
  std::string out;
  rest_api::storage_routes::write_element(out, *with_reference);
  auto parsed = docs_parser::parse_json_text(out);
  if (!parsed) std::abort();
  std::string again;
  rest_api::storage_routes::write_element(again, *parsed);
  if (again != out) std::abort();
  return 0;
}
