#include "backend/fiscal/operation.hpp"

#include <utility>

#include "backend/response.hpp"
#include "docs_parser/json_write.hpp"
#include "util/log.hpp"

namespace backend::fiscal {

namespace operation_detail {

template <class Doc>
std::string reply_of(OperationResult<Doc> result) {
  if (!result) return response::reply(std::move(result.error()));
  const auto& registration = result->registration;
  std::string response;
  if (registration.document) {
    registration.document->serialize(response);
  } else {
    // The document exists under its number; a lookup by number later reads it from the register.
    docs_parser::json_write::ObjectWriter object(response);
    docs_parser::json_write::write_uint(object.plain_key("fiscalDocumentNumber"), registration.document_number);
    object.close();
  }
  const auto printer_status =
      result->printing ? response::PrinterStatus::ok() : response::PrinterStatus::failed(result->printing.error());
  std::string out;
  response::write_ok_object(out, printer_status, response);
  return out;
}

}  // namespace operation_detail

Result<Current> require_session(const Backend& backend) {
  auto current = backend.session->current();
  if (!current) return std::unexpected(current.error());
  if (auto cashier = backend.session->current_id(); !cashier) return std::unexpected(cashier.error());
  return *current;
}

template <class Doc>
void keep_follow_up(kkt::local::Registration<Doc>& registration, Error error, std::string_view what) {
  // One error line per document: a failure after the first (the drawer's update on the disk that
  // just refused the document's row) is on record as a warning.
  const auto level = registration.follow_up_error ? spdlog::level::warn : spdlog::level::err;
  util::log::get(kLogTarget).log(level, "{}{} (fiscal document {})", what, error.text(), registration.document_number);
  if (!registration.follow_up_error) registration.follow_up_error = std::move(error);
}

template void keep_follow_up(kkt::local::Ffd2Registration&, Error, std::string_view);
template void keep_follow_up(kkt::local::Ffd4Registration&, Error, std::string_view);

std::string reply_text(Ffd2Result result) { return operation_detail::reply_of(std::move(result)); }
std::string reply_text(Ffd4Result result) { return operation_detail::reply_of(std::move(result)); }

}  // namespace backend::fiscal
