// Fuzz target of interface 3.4's small table readers over one input: the code request table and
// the text document walk. Any text gives a record or ReadXmlError, never a crash; a read text
// document's barcodes always hold Base64 of what 1C sent, which decodes strictly or not at all.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "api/data/v3004/marking_request.hpp"
#include "api/data/v3004/text_document.hpp"
#include "util/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessel_service::api;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = data::v3004::read_marking_request(text);
  const auto rows = data::v3004::read_text_document(text);
  // Both walk the same strict reader: one reads what the other reads.
  if (request.has_value() != rows.has_value()) std::abort();
  if (request) {
    if (request->uid && request->uid->empty()) std::abort();
    if (request->rawBarcodeBase64 && request->rawBarcodeBase64->empty()) std::abort();
  }
  if (rows) {
    for (const auto& row : *rows) {
      const auto* code = std::get_if<data::v3004::MarkingCode>(&row);
      if (!code || !code->value) continue;
      // A value from "Value" or "Barcode" is the encoder's own text; "ValueBase64" is as written.
      if (auto decoded = util::base64::decode(*code->value)) {
        if (util::base64::encode(*decoded) != *code->value) std::abort();
      }
    }
  }
  return 0;
}
