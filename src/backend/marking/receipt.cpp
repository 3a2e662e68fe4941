/*
 * Turns the session's confirmed codes into one marking entry per receipt row. apply_check_results
 * walks the rows in order. For each item, item_marking decodes the item's code through the FFD 1.2
 * item check and looks it up in the table. It then writes the planned status into the item itself
 * and builds the entry from the parsed code, with the online check result taking precedence.
 */
#include "backend/marking/receipt.hpp"

#include <string_view>
#include <variant>

#include "marking/classify.hpp"
#include "util/log.hpp"
#include "validation/items_ffd12.hpp"

namespace backend::marking {

namespace detail_receipt {

constexpr std::string_view kLogTarget = "backend::marking";
constexpr std::string_view kItemPath = "Предмет расчёта.";
// The status of a code confirmed without request data (its request failed before building them).
constexpr std::uint8_t kUnknownStatus = 255;

std::optional<ItemMarking> item_marking(docs_parser::ffd4::Item& item, const CheckedCodes& codes) {
  // The item check decodes the item's code; its findings are the receipt validation's business.
  validation::Messages ignored;
  const auto code = validation::check_item_ffd12(ignored, kItemPath, item, validation::ExciseSetting::not_checked);
  if (!code) return std::nullopt;

  const auto found = codes.find(*code);
  if (found == codes.end()) {
    util::log::get(kLogTarget).trace("check marking code response not found");
    return std::nullopt;
  }
  const CheckedCode& checked = found->second;
  // Both a missing request and a request without a planned status give 255, and the item then
  // carries 255 too.
  const std::uint8_t status =
      checked.request_data ? checked.request_data->planned_status.value_or(kUnknownStatus) : kUnknownStatus;
  // This is set before the parse below, so a code that is found in the table but not recognised by
  // parse_code still marks the row's status while giving no entry.
  item.planningProductStatus = status;

  const auto scanned = ::marking::parse_code(*code);
  if (!scanned) return std::nullopt;

  ItemMarking marking;
  marking.code = *code;
  marking.productId = scanned->value;
  marking.codeType = scanned->code_type();
  marking.assignedStatus = status;
  marking.checkResult = checked.confirmation;
  // The online check's values win over the parsed ones; processingMode comes only from here, never
  // from the request data.
  if (const auto& result = checked.check_result) {
    if (result->code_type) marking.codeType = *result->code_type;
    if (result->product_id) marking.productId = *result->product_id;
    if (result->processing_mode) marking.processingMode = *result->processing_mode;
  }
  return marking;
}

}  // namespace detail_receipt

kkt_device::ffd4::ItemMarkingEntries apply_check_results(std::vector<docs_parser::ffd4::Row>& rows,
                                                         const CheckedCodes& codes) {
  kkt_device::ffd4::ItemMarkingEntries entries;
  entries.reserve(rows.size());
  for (auto& row : rows) {
    auto* item = std::get_if<docs_parser::ffd4::Item>(&row);
    entries.push_back(item ? detail_receipt::item_marking(*item, codes) : std::nullopt);
  }
  return entries;
}

}  // namespace backend::marking
