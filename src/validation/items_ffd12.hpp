#pragma once
// The checks of an FFD 1.2 item list, row by row, and the completion of each goods item with
// what the fiscal drive and the printout need for marked goods: the raw marking code, the
// product code (1163) classified from it, the processing mode (2102) and a four-digit checksum.
// Also the check of repeated marking codes and of industry requisites (1260/1261).
//
// The completion is part of the contract: whoever runs the item check gets the item back with
// its product code, mode and checksum set, and the raw marking code returned beside it (the
// marking step finds an item's check result by these bytes).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "validation/validation_error.hpp"

namespace validation {

// The raw marking code of an item: the bytes scanned from its label, when it has one.
using RawMarkingCode = std::optional<std::vector<std::uint8_t>>;

// What the item check does about excise goods.
enum class ExciseSetting {
  refused,      // the register is not registered for excise goods: such items are reported
  allowed,      // it is
  not_checked,  // the caller only wants the completion (the marking step)
};

// Checks every row, numbered from 1 over all rows (text and barcode rows included); goods items
// go through check_item_ffd12 with "Предмет расчёта {n}." and are completed in place.
// `excise_allowed` selects ExciseSetting::allowed, else refused. Returns each row's raw marking
// code, index for index (absent for rows that are not goods items); empty for an absent list.
std::vector<RawMarkingCode> check_rows_ffd12(Messages& messages, std::optional<std::vector<docs_parser::ffd4::Row>>& rows,
                                             bool excise_allowed);

// Checks and completes one goods item. `path` ends with a point ("Предмет расчёта 2.") and
// begins the name of every field reported. Returns the item's raw marking code: decoded from
// `rawBarcodeBase64`, else taken from `rawBarcodeWithSubstitution` (']' standing for GS), or,
// when the request's product code is kept (`doNotParseBarcode`), the text of its unrecognised or
// short-code field.
RawMarkingCode check_item_ffd12(Messages& messages, std::string_view path, docs_parser::ffd4::Item& item,
                                ExciseSetting excise);

// Reports marked items (1212 = 31 or 33) whose raw marking codes repeat an earlier item's:
// "Предметы расчёта {m} и {n} ...", m the first item with the code. `raw_codes` is what
// check_rows_ffd12 returned for the same rows. Only items with a product code whose
// unrecognised, GS1.M or short-code text is not empty take part.
void check_duplicate_marking_codes(Messages& messages, const std::optional<std::vector<docs_parser::ffd4::Row>>& rows,
                                   const std::vector<RawMarkingCode>& raw_codes);

// Each industry requisite n (from 1), named prefix + "Отраслевой реквизит {n}.": the executive
// body's 3-digit id, the basis document's date and number, the value.
void check_specific_properties(Messages& messages, std::string_view prefix,
                               const std::optional<std::vector<docs_parser::ffd4::SpecificProperty>>& properties);

// True when the product code is absent or all sixteen of its texts are absent or empty.
bool product_code_is_empty(const std::optional<docs_parser::ffd4::ProductCode>& code);

}  // namespace validation
