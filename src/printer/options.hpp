#pragma once
// The print options object ("opts") of every print context.

#include <nlohmann/json.hpp>

namespace printer {

// {"bso": true} when `bso` (the register works as an automated system for strict reporting
// forms), {"nds20": true} when `nds20` (20 % VAT wording); a false flag leaves its key out, so
// both false give an empty object.
nlohmann::json make_options(bool bso, bool nds20);

}  // namespace printer
