#pragma once
// The checks of the FFD 1.05 documents that carry money: the receipt, the correction receipt and
// their item lists. They append messages to the caller's list (see validation_error.hpp) and
// never stop early.
//
// The item checks also normalise each item in place, and the builder writes the normalised item:
// empty phone numbers are removed from its agent and supplier data, its product code is decoded
// from the Base64 form when only that was given, and its marked-goods flag is set for the code
// types of marked goods.

#include <optional>
#include <string_view>
#include <vector>

#include "docs_parser/ffd2/receipts.hpp"
#include "docs_parser/ffd2/rows.hpp"
#include "transform/registration_data.hpp"
#include "validation/validation_error.hpp"

namespace validation::ffd2 {

// `registration` is the register's registration data when known; `print` is set when the caller
// will print the document (then the user's name, settlement address and place are required).
// The receipt is changed only through its items.
void check_receipt(Messages& messages, docs_parser::ffd2::Receipt& receipt,
                   const std::optional<transform::RegistrationData>& registration, bool print);
void check_correction_receipt(Messages& messages, docs_parser::ffd2::ReceiptCorrection& correction,
                              const std::optional<transform::RegistrationData>& registration, bool print);

// Every row, numbered from 1 over all rows: barcode rows checked, items through check_item with
// the prefix "Предмет расчёта {n}.". Absent or empty lists do nothing. `excise_allowed`: the
// register is registered for excise goods.
void check_items(Messages& messages, std::optional<std::vector<docs_parser::ffd2::Row>>& rows,
                 bool excise_allowed);

// One item; `prefix` ("Предмет расчёта {n}.") begins the name of every field reported.
void check_item(Messages& messages, std::string_view prefix, docs_parser::ffd2::Item& item, bool excise_allowed);

// True when the registration data are known and registered for excise goods.
bool excise_allowed(const std::optional<transform::RegistrationData>& registration);

}  // namespace validation::ffd2
