#pragma once
// The request records of the 1C driver commands: the "data" of the interface 3.4 commands
// (v3004/command.hpp) and the bodies of the text protocol's methods of interfaces 2 and 3. Each
// field bears its JSON key as its name; every field is required. Records of the same shape share
// one type under each of their names.
//
// Reading (read_request) is strict by type: a text must be a JSON string, an integer a JSON
// integer within its width (1.0 is no integer), a flag true or false, "amount" any JSON number;
// nothing converts. Unknown members are skipped. A record given as an array is refused (the
// record reader's array form is not a form of these records). Repeated keys are the caller's to
// refuse: it reads the text with docs_parser::parse_strict_json_text and repeats::find_own.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "docs_parser/json_read.hpp"

namespace tessel_service::api {

struct SetParameterRequest {
  std::string name;
  std::string value;
  friend bool operator==(const SetParameterRequest&, const SetParameterRequest&) = default;
};

// {"device_id"}: close, register data, cash drawer, line length and three marking-code commands.
struct DeviceIdRequest {
  std::string device_id;
  friend bool operator==(const DeviceIdRequest&, const DeviceIdRequest&) = default;
};
using CloseRequest = DeviceIdRequest;
using GetKktDataRequest = DeviceIdRequest;
using OpenCashDrawerRequest = DeviceIdRequest;
using GetLineLengthRequest = DeviceIdRequest;
using OpenSessionRegistrationKMRequest = DeviceIdRequest;
using CloseSessionRegistrationKMRequest = DeviceIdRequest;
using GetProcessingKMResultRequest = DeviceIdRequest;

struct DoFiscalStorageOperationRequest {
  std::string device_id;
  std::uint32_t operation_type = 0;
  std::string fiscal_report_data_xml;
  friend bool operator==(const DoFiscalStorageOperationRequest&, const DoFiscalStorageOperationRequest&) = default;
};

// {"device_id","request_xml"}: shifts, X report, current status, settlement report, code request.
struct XmlRequest {
  std::string device_id;
  std::string request_xml;
  friend bool operator==(const XmlRequest&, const XmlRequest&) = default;
};
using ShiftRequestV3 = XmlRequest;
using PrintXReportRequestV3 = XmlRequest;
using GetCurrentStatusRequestV3 = XmlRequest;
using ReportCurrentStatusOfSettlementsRequestV3 = XmlRequest;
using RequestKMRequest = XmlRequest;

struct ProcessReceiptRequest {
  std::string device_id;
  bool no_print = false;
  std::string receipt_data_xml;
  friend bool operator==(const ProcessReceiptRequest&, const ProcessReceiptRequest&) = default;
};

struct ProcessReceiptCorrectionRequest {
  std::string device_id;
  std::string receipt_correction_data_xml;
  friend bool operator==(const ProcessReceiptCorrectionRequest&, const ProcessReceiptCorrectionRequest&) = default;
};

struct PrintRequest {
  std::string device_id;
  std::string data_xml;
  friend bool operator==(const PrintRequest&, const PrintRequest&) = default;
};

struct CashIncomeOutcomeRequestV3 {
  std::string device_id;
  std::string request_xml;
  double amount = 0;
  friend bool operator==(const CashIncomeOutcomeRequestV3&, const CashIncomeOutcomeRequestV3&) = default;
};

struct PrintCheckCopyRequestV3 {
  std::string device_id;
  std::string document_number;
  friend bool operator==(const PrintCheckCopyRequestV3&, const PrintCheckCopyRequestV3&) = default;
};

// {"device_id","operator_info_xml"}: the interface 2 shifts, X report and settlement report.
struct OperatorInfoRequest {
  std::string device_id;
  std::string operator_info_xml;
  friend bool operator==(const OperatorInfoRequest&, const OperatorInfoRequest&) = default;
};
using ShiftRequest = OperatorInfoRequest;
using PrintXReportRequest = OperatorInfoRequest;
using ProcessCurrentStateReportRequest = OperatorInfoRequest;
// Interface 2's status request names only the device.
using GetCurrentStatusRequest = DeviceIdRequest;

struct CashIncomeOutcomeRequest {
  std::string device_id;
  std::string operator_info_xml;
  double amount = 0;
  friend bool operator==(const CashIncomeOutcomeRequest&, const CashIncomeOutcomeRequest&) = default;
};

struct ConfirmKMRequest {
  std::string device_id;
  std::string request_id;
  std::int32_t confirmation_type = 0;
  friend bool operator==(const ConfirmKMRequest&, const ConfirmKMRequest&) = default;
};

// ---- Schemas (the fields in the order the add-in writes them) -------------------------------

namespace request_schema {

using docs_parser::json_read::field;
inline constexpr auto kRequired = docs_parser::json_read::Presence::required;

struct SetParameter {
  using Record = SetParameterRequest;
  static constexpr std::string_view name = "SetParameterRequest";
  static constexpr auto fields = std::tuple{field<&Record::name>("name", kRequired),
                                            field<&Record::value>("value", kRequired)};
};
struct DeviceId {
  using Record = DeviceIdRequest;
  static constexpr std::string_view name = "DeviceIdRequest";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired)};
};
struct DoFiscalStorageOperation {
  using Record = DoFiscalStorageOperationRequest;
  static constexpr std::string_view name = "DoFiscalStorageOperationRequest";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired),
                                            field<&Record::operation_type>("operation_type", kRequired),
                                            field<&Record::fiscal_report_data_xml>("fiscal_report_data_xml", kRequired)};
};
struct Xml {
  using Record = XmlRequest;
  static constexpr std::string_view name = "XmlRequest";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired),
                                            field<&Record::request_xml>("request_xml", kRequired)};
};
struct ProcessReceipt {
  using Record = ProcessReceiptRequest;
  static constexpr std::string_view name = "ProcessReceiptRequest";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired),
                                            field<&Record::no_print>("no_print", kRequired),
                                            field<&Record::receipt_data_xml>("receipt_data_xml", kRequired)};
};
struct ProcessReceiptCorrection {
  using Record = ProcessReceiptCorrectionRequest;
  static constexpr std::string_view name = "ProcessReceiptCorrectionRequest";
  static constexpr auto fields =
      std::tuple{field<&Record::device_id>("device_id", kRequired),
                 field<&Record::receipt_correction_data_xml>("receipt_correction_data_xml", kRequired)};
};
struct Print {
  using Record = PrintRequest;
  static constexpr std::string_view name = "PrintRequest";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired),
                                            field<&Record::data_xml>("data_xml", kRequired)};
};
struct CashIncomeOutcome {
  using Record = CashIncomeOutcomeRequestV3;
  static constexpr std::string_view name = "CashIncomeOutcomeRequestV3";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired),
                                            field<&Record::request_xml>("request_xml", kRequired),
                                            field<&Record::amount>("amount", kRequired)};
};
struct PrintCheckCopy {
  using Record = PrintCheckCopyRequestV3;
  static constexpr std::string_view name = "PrintCheckCopyRequestV3";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired),
                                            field<&Record::document_number>("document_number", kRequired)};
};
struct ConfirmKM {
  using Record = ConfirmKMRequest;
  static constexpr std::string_view name = "ConfirmKMRequest";
  static constexpr auto fields = std::tuple{field<&Record::device_id>("device_id", kRequired),
                                            field<&Record::request_id>("request_id", kRequired),
                                            field<&Record::confirmation_type>("confirmation_type", kRequired)};
};

}  // namespace request_schema

// Reads the record of `Schema` from `value`, which must be a JSON object.
template <class Schema>
docs_parser::Result<typename Schema::Record> read_request(const docs_parser::JsonValue& value) {
  if (!value.is_object()) {
    return std::unexpected(docs_parser::ReadError::invalid_type(value, "struct " + std::string(Schema::name)));
  }
  return docs_parser::json_read::read_record<Schema>(value);
}

// "ProcessReceiptRequest { device_id: \"…\", no_print: false, receipt_data_xml: \"…\" }": the
// debug form of the two receipt records (texts quoted with the JSON escapes).
std::string debug_string(const ProcessReceiptRequest& request);
std::string debug_string(const ProcessReceiptCorrectionRequest& request);

}  // namespace tessel_service::api
