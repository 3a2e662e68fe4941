#pragma once
// What the 1C shift and report operations make of a registered document. Once the drive
// has registered it, no later failure turns the 1C reply into an error: the reply is the success
// form from what is known, and what could not be had is left out.

#include <cstdint>
#include <string_view>

#include "api/error.hpp"
#include "backend/fiscal/operation.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "util/log.hpp"

namespace tessel_service::api::helpers {

// The read-back document as `Report`; null when it was not read back or is of another kind,
// which is logged at error level under `log_target` with the document number.
// `Document` is either format's document (docs_parser::ffd2 or ffd4).
template <class Report, class Document>
const Report* registered_as(const kkt_commands::Registration<Document, backend::Error>& registration,
                            std::string_view log_target) {
  if (!registration.document) {
    util::log::get(log_target).error("the report was registered but not read back (fiscal document {})",
                                     registration.document_number);
    return nullptr;
  }
  const auto& variant = static_cast<const typename Document::variant&>(*registration.document);
  const auto* report = std::get_if<Report>(&variant);
  if (!report) {
    util::log::get(log_target).error("the report was registered but read back as {} (fiscal document {})",
                                     registration.document->kind_key(), registration.document_number);
  }
  return report;
}

// A step after the registration that failed, logged at error level under `log_target` with the
// document number; the operation goes on to its success reply.
inline void log_after_registration(std::string_view log_target, std::uint32_t number, std::string_view what,
                                   const ApiError& error) {
  util::log::get(log_target).error("{}: {} (fiscal document {})", what, error.text(), number);
}

}  // namespace tessel_service::api::helpers
