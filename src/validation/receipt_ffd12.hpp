#pragma once
// The checks of an FFD 1.2 receipt and correction receipt. Each first completes the document
// (format version 4; machine number, Internet sign and sender e-mail from the register's
// registration data) and then runs every check in a fixed order, collecting all messages; the
// completion stays in the document whatever the outcome.

#include <optional>

#include "docs_parser/ffd4/receipt.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "transform/registration_data.hpp"
#include "validation/validation_error.hpp"

namespace validation {

// `print` is set when the caller will print the document (the user's name is then required);
// `registration` is the register's registration data when known. Nothing when the document
// passes.
std::optional<ValidationError> check_receipt_ffd12(docs_parser::ffd4::Receipt& receipt, bool print,
                                                   const std::optional<transform::RegistrationData>& registration);
std::optional<ValidationError> check_correction_receipt_ffd12(
    docs_parser::ffd4::ReceiptCorrection& correction, bool print,
    const std::optional<transform::RegistrationData>& registration);

// The buyer block (1256); nothing when absent.
void check_buyer_ffd12(Messages& messages, const std::optional<docs_parser::ffd4::Buyer>& buyer);

}  // namespace validation
