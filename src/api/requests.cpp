/*
 * Formats the two receipt request records as single-line debug text. Each text field is quoted
 * with the JSON string writer, so quotes and control characters stay escaped, and no_print is
 * written as a bare true or false.
 */
#include "api/requests.hpp"

#include "docs_parser/json_write.hpp"

namespace tessel_service::api {

namespace {

void quoted(std::string& out, std::string_view text) { docs_parser::json_write::write_string(out, text); }

}  // namespace

std::string debug_string(const ProcessReceiptRequest& request) {
  std::string out = "ProcessReceiptRequest { device_id: ";
  quoted(out, request.device_id);
  out += ", no_print: ";
  out += request.no_print ? "true" : "false";
  out += ", receipt_data_xml: ";
  quoted(out, request.receipt_data_xml);
  out += " }";
  return out;
}

std::string debug_string(const ProcessReceiptCorrectionRequest& request) {
  std::string out = "ProcessReceiptCorrectionRequest { device_id: ";
  quoted(out, request.device_id);
  out += ", receipt_correction_data_xml: ";
  quoted(out, request.receipt_correction_data_xml);
  out += " }";
  return out;
}

}  // namespace tessel_service::api
