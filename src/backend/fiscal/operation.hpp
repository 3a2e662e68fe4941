#pragma once
// The result of a fiscal operation (shift reports, receipts, registration reports of both format
// versions) and its reply.
//
// An operation's error side means "not registered": nothing reached the fiscal drive's archive.
// Once the drive has accepted the finish the operation always succeeds with a Registered: the
// drive's document number, the document read back (when it could be), the outcome of printing,
// and the first failure of a later step (the device's own follow-up, storing, the drawer). Each
// such failure has been logged at error level under "backend::fiscal" with the document number.
//
// Reply (compact JSON, keys in this order):
//   read back:      {"status":"ok","printerStatus":"ok"|"error"[,"printerReason":…],"response":{"<kind>":{…}}}
//   not read back:  {"status":"ok","printerStatus":"error","printerReason":"Ошибка чтения ФД из ФН",
//                    "response":{"fiscalDocumentNumber":N}}
//   not registered: the error envelope of the error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/kkt/local_kkt.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"

namespace backend::fiscal {

inline constexpr std::string_view kLogTarget = "backend::fiscal";
// The printing outcome of a registered document that could not be read back: nothing printed.
inline constexpr std::string_view kNotReadBack = "Ошибка чтения ФД из ФН";

template <class Doc>
struct Registered {
  kkt::local::Registration<Doc> registration;
  // Success also when printing was not asked for; kNotReadBack when there was nothing to print.
  Result<void> printing;
};

template <class Doc>
using OperationResult = Result<Registered<Doc>>;
using Ffd2Result = OperationResult<docs_parser::ffd2::Document>;
using Ffd4Result = OperationResult<docs_parser::ffd4::Document>;

// What every operation checks before its first step: a connected cash box (NotConnected) and a
// signed-in cashier (NotLoggedIn), so that neither can be missing once a document is registered.
// The cash box and drive as connected.
Result<Current> require_session(const Backend& backend);

// Records a failure after registration: an error record under "backend::fiscal",
// `what` + the error's text + " (fiscal document N)", and the error kept as the registration's
// follow-up error unless an earlier one is kept already (then the line is a warning: one error
// line per document).
template <class Doc>
void keep_follow_up(kkt::local::Registration<Doc>& registration, Error error, std::string_view what);

// The reply text of an operation's result (an error is logged and answered by response::reply).
std::string reply_text(Ffd2Result result);
std::string reply_text(Ffd4Result result);

}  // namespace backend::fiscal
