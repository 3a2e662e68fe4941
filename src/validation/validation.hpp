#pragma once
// Checks of incoming fiscal documents before they reach the fiscal drive:
//
//   Messages, ValidationError, to_validation_error   the result of a run (validation_error.hpp)
//   check_inn, check_length, check_phones, ...       the field checks (field_checks.hpp)
//   ffd2::check_receipt, ...                         FFD 1.05 documents (ffd2/rules.hpp)
//   check_receipt_ffd12, ...                         FFD 1.2 receipts (receipt_ffd12.hpp)
//   check_rows_ffd12, check_item_ffd12, ...          FFD 1.2 items (items_ffd12.hpp)
//   text::*, name::*                                 the Russian texts (texts.hpp)

#include "validation/ffd2/rules.hpp"
#include "validation/field_checks.hpp"
#include "validation/items_ffd12.hpp"
#include "validation/receipt_ffd12.hpp"
#include "validation/texts.hpp"
#include "validation/validation_error.hpp"
