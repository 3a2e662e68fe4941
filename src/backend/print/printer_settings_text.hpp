#pragma once
// The stored text of the cash-box setting `printer_settings`: one JSON object of the print form
// settings (see printer/print_form_settings.hpp). A pure reader, with no part of the service
// behind it, so that it can be fuzzed on its own.

#include <expected>
#include <string>
#include <string_view>

#include "printer/print_form_settings.hpp"

namespace backend::print {

// Reads `text` as the print form settings: one JSON value, only white space after it, an object
// whose keys are known or ignored, and no key given twice in the object itself or in a
// "receiptTop" or "receiptBottom" fragment (repeats inside ignored members do not count). The
// stored-picture block is not made here. Fails with the reader's message, which may quote the
// text: for the debug log only.
std::expected<printer::PrintFormSettings, std::string> read_printer_settings_text(std::string_view text);

}  // namespace backend::print
