#pragma once
// What the 1C shift and report operations make of a registered document. Once the drive
// has registered it, no later failure turns the 1C reply into an error: the reply is the success
// form from what is known, and what could not be had is left out.

#include <string_view>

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

}  // namespace tessel_service::api::helpers
