/*
 * Builds the reply bodies of the register group's document, archive-summary, serial-port and
 * registration reads as compact JSON. Each top-level reply writer handles a missing value first,
 * returning the flat 202 error envelope. Otherwise it writes its members into a response string
 * and passes that to ok_body, which wraps it in the success envelope. Members go through
 * write_optional, so an absent field leaves out both its key and its value, and the order of the
 * calls is the order of the members. write_ofd_confirmation and write_registration_parameters
 * append to the caller's string, so they can be nested as the value of another object's member.
 */
#include "rest_api/kkt_routes/replies.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "backend/response.hpp"
#include "rest_api/common.hpp"

namespace rest_api::kkt_routes {

namespace detail_replies {

namespace json = docs_parser::json_write;

// The kind's own object, without the kind key around it.
template <class Document>
void write_body(std::string& out, const Document& document) {
  // The document is viewed as its variant base, and each alternative serializes only its own body.
  // So the kind key that Document's own serialize adds (the test's {"closeShift":…}) never
  // appears.
  std::visit([&](const auto& kind) { kind.serialize(out); }, static_cast<const typename Document::variant&>(document));
}

template <class T>
void write_optional(json::ObjectWriter& object, std::string_view key, const std::optional<T>& value) {
  // Only the key of a present value is written; its value goes through ValueWriter of the inner
  // type into the string plain_key yields.
  if (value) json::ValueWriter<T>::write(object.plain_key(key), *value);
}

// Reserves the response size plus room for the envelope, then lets write_ok_object put the success
// envelope around the response with no extra message.
std::string ok_body(const std::string& response) {
  std::string out;
  out.reserve(response.size() + 32);
  backend::response::write_ok_object(out, std::nullopt, response);
  return out;
}

}  // namespace detail_replies

std::string write_fiscal_document_reply(std::optional<kkt_commands::FiscalDocument> document) {
  // No document gives the flat error envelope with code 202, the same body that the archive reply
  // gives for no summary.
  if (!document) return common::write_error_envelope(kDocumentNotReadCode, kDocumentNotRead);
  std::string response;
  // The outer visit picks the format's Document held by FiscalDocument, and write_body then picks
  // the kind inside it.
  std::visit([&](const auto& doc) { detail_replies::write_body(response, doc); }, *document);
  return detail_replies::ok_body(response);
}

// Every member is optional: a confirmation holding only the document number gives
// {"fiscalDocumentNumber":9}, and one holding nothing gives {}.
void write_ofd_confirmation(std::string& out, const transform::OfdConfirmation& confirmation) {
  using detail_replies::write_optional;
  docs_parser::json_write::ObjectWriter object(out);
  write_optional(object, "ofdDateTime", confirmation.ofdDateTime);
  write_optional(object, "ofdFiscalSign", confirmation.ofdFiscalSign);
  write_optional(object, "fiscalDocumentNumber", confirmation.fiscalDocumentNumber);
  object.close();
}

std::string write_archive_document_reply(std::optional<transform::FsArchiveDocument> document) {
  if (!document) return common::write_error_envelope(kDocumentNotReadCode, kDocumentNotRead);
  using detail_replies::write_optional;
  const auto& d = *document;
  std::string response;
  docs_parser::json_write::ObjectWriter object(response);
  // All summary kinds share this one member list; which members a summary carries depends only on
  // which fields its kind filled.
  write_optional(object, "code", d.code);
  write_optional(object, "dateTime", d.dateTime);
  write_optional(object, "fiscalDocumentNumber", d.fiscalDocumentNumber);
  write_optional(object, "fiscalSign", d.fiscalSign);
  // plain_key yields the string the member's value goes into, so the confirmation object lands as
  // the value of "operatorConfirmation".
  if (d.operatorConfirmation) write_ofd_confirmation(object.plain_key("operatorConfirmation"), *d.operatorConfirmation);
  write_optional(object, "userInn", d.userInn);
  write_optional(object, "kktRegId", d.kktRegId);
  write_optional(object, "taxationTypes", d.taxationTypes);
  // The drive's own order of the registration flags, not the FFD documents' order.
  write_optional(object, "encryptionSign", d.encryptionSign);
  write_optional(object, "offlineMode", d.offlineMode);
  write_optional(object, "autoMode", d.autoMode);
  write_optional(object, "serviceSign", d.serviceSign);
  write_optional(object, "bsoSign", d.bsoSign);
  write_optional(object, "internetSign", d.internetSign);
  write_optional(object, "exciseDutyProductSign", d.exciseDutyProductSign);
  write_optional(object, "gamblingSign", d.gamblingSign);
  write_optional(object, "lotterySign", d.lotterySign);
  write_optional(object, "printInMachineSign", d.printInMachineSign);
  write_optional(object, "ofdInn", d.ofdInn);
  write_optional(object, "correctionReasonCode", d.correctionReasonCode);
  write_optional(object, "correctionReasonCodes", d.correctionReasonCodes);
  write_optional(object, "shiftNumber", d.shiftNumber);
  write_optional(object, "notTransmittedDocumentsQuantity", d.notTransmittedDocumentsQuantity);
  write_optional(object, "notTransmittedDocumentDateTime", d.notTransmittedDocumentDateTime);
  write_optional(object, "operationType", d.operationType);
  write_optional(object, "totalSum", d.totalSum);
  object.close();
  return detail_replies::ok_body(response);
}

std::string write_serial_ports_reply(const platform::serial_ports::PortList& ports) {
  auto names = ports.list();
  // The list is meant to come sorted; sorting again keeps the reply's order whatever the source.
  std::ranges::sort(names);
  std::string response;
  // An empty list writes [], giving {"status":"ok","response":[]}.
  docs_parser::json_write::ValueWriter<std::vector<std::string>>::write(response, names);
  return detail_replies::ok_body(response);
}

void write_correction_counters(docs_parser::json_write::ObjectWriter& object, std::string_view key,
                               const std::optional<docs_parser::ffd2::OperationCorrectionSumReport>& counters) {
  // Delegates to the counters' own static serialize: per the header and tests, an absent value
  // writes the key with null, and a value with no field set writes {}.
  docs_parser::ffd2::OperationCorrectionSumReport::serialize(object, key, counters);
}

void write_registration_parameters(std::string& out, const transform::RegistrationData& d) {
  using detail_replies::write_optional;
  docs_parser::json_write::ObjectWriter object(out);
  // A list is skipped when empty rather than written as []; for these two members the empty vector
  // plays the role an absent optional plays elsewhere.
  const auto list = [&](std::string_view key, const std::vector<std::uint32_t>& values) {
    if (!values.empty()) docs_parser::json_write::ValueWriter<std::vector<std::uint32_t>>::write(object.plain_key(key), values);
  };
  write_optional(object, "code", d.code);
  write_optional(object, "documentFormatVersion", d.documentFormatVersion);
  write_optional(object, "dateTime", d.dateTime);
  write_optional(object, "fiscalDocumentNumber", d.fiscalDocumentNumber);
  write_optional(object, "fiscalDriveNumber", d.fiscalDriveNumber);
  write_optional(object, "fiscalSign", d.fiscalSign);
  write_optional(object, "user", d.user);
  write_optional(object, "userInn", d.userInn);
  // Under the list rule, a registration with no taxation types has no "taxationTypes" key at all.
  list("taxationTypes", d.taxationTypes);
  write_optional(object, "kktRegId", d.kktRegId);
  write_optional(object, "offlineMode", d.offlineMode);
  write_optional(object, "printInMachineSign", d.printInMachineSign);
  write_optional(object, "bsoSign", d.bsoSign);
  write_optional(object, "encryptionSign", d.encryptionSign);
  write_optional(object, "autoMode", d.autoMode);
  write_optional(object, "internetSign", d.internetSign);
  write_optional(object, "machineNumber", d.machineNumber);
  write_optional(object, "exciseDutyProductSign", d.exciseDutyProductSign);
  write_optional(object, "serviceSign", d.serviceSign);
  write_optional(object, "markingSign", d.markingSign);
  write_optional(object, "gamblingSign", d.gamblingSign);
  write_optional(object, "lotterySign", d.lotterySign);
  write_optional(object, "lombardSign", d.lombardSign);
  write_optional(object, "insuranceSign", d.insuranceSign);
  list("paymentAgentTypes", d.paymentAgentTypes);
  write_optional(object, "kktNumber", d.kktNumber);
  // The field is named operator_ because operator is a C++ keyword; the JSON key is still
  // "operator".
  write_optional(object, "operator", d.operator_);
  write_optional(object, "operatorInn", d.operatorInn);
  write_optional(object, "retailAddress", d.retailAddress);
  write_optional(object, "retailPlace", d.retailPlace);
  write_optional(object, "fnsSiteUrl", d.fnsSiteUrl);
  write_optional(object, "sellerEmail", d.sellerEmail);
  write_optional(object, "ofdInn", d.ofdInn);
  write_optional(object, "ofdName", d.ofdName);
  write_optional(object, "kktVersion", d.kktVersion);
  write_optional(object, "documentKktVersion", d.documentKktVersion);
  write_optional(object, "documentFdVersion", d.documentFdVersion);
  write_optional(object, "fdKeyResource", d.fdKeyResource);
  write_optional(object, "additionalProperty", d.additionalProperty);
  write_optional(object, "additionalData", d.additionalData);
  // fiscalReportsLeft is always written last, whatever order the fields were filled in.
  write_optional(object, "fiscalReportsLeft", d.fiscalReportsLeft);
  object.close();
}

}  // namespace rest_api::kkt_routes
