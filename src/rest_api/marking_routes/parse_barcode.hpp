#pragma once
// What a scanned code is, for POST /Marking/parseBarcode: the route's whole work, a pure function
// of the body text (no register, no database, no lock), safe on any thread at any time.

#include <optional>
#include <string>
#include <string_view>

#include "marking/scanned_code.hpp"

namespace rest_api::marking_routes {

// The classified code of a scanner's text, or nothing for a text that is empty once trimmed:
//   1. every "]" becomes the group separator 0x1D (scanners type it for GS);
//   2. Unicode white space is trimmed from both ends (inside it stays);
//   3. an ASCII text goes to the code parser as it is; any other text is first taken through the
//      Russian-to-US keyboard layout table (a scanner typing into a host set to the Russian
//      layout), and goes to the parser only when that leaves it ASCII;
//   4. a text the parser does not take gets the fallback record, built from the trimmed text of
//      step 2 (separators in, layout not converted).
std::optional<marking::ScannedCode> classify_barcode(std::string_view text);

// The reply text: {"status":"ok","response":{"type":…,"value":…,"isMarking":…}} or
// {"status":"ok","response":null}; never an error.
std::string parse_barcode_reply(std::string_view text);

}  // namespace rest_api::marking_routes
