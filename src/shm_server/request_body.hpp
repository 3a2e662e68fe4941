#pragma once
// The request records of the text protocol, read from a method's body.
//
// A body holds one record as a JSON object (members by key, any order, unknown members skipped
// whatever they hold, no key of the record twice, every field present) or as a JSON array of
// exactly its fields in declaration order; only white space may stand around it. Texts must be
// JSON strings, flags true or false, `operation_type` an integer from 0 to 4294967295 written
// without fraction or exponent, `amount` any number. Arrays and objects nest at most 127 levels,
// the record's own counting as the first: the parse stops at the 128th.
//
// The records are those of api/requests.hpp; a schema here gives each the name the protocol
// uses for it ("struct CloseRequest with 1 element"), also where several share one type.
//
// On any failure read_request_body logs at debug level under "tessel_service::shared_mem"
// "Deserialization error: " with the reader's description (value kinds, never values) and the
// line and column where it stopped, and gives BodyParse. Nothing of a partly read record is kept.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "api/requests.hpp"
#include "docs_parser/json_read.hpp"
#include "docs_parser/repeats.hpp"
#include "docs_parser/strict_json.hpp"
#include "shm_server/server_error.hpp"

namespace tessel_service::shared_mem {

inline constexpr std::string_view kTextLogTarget = "tessel_service::shared_mem";
inline constexpr std::size_t kMaxBodyDepth = 127;

namespace text_schema {

namespace rs = api::request_schema;

// A schema of api/requests.hpp under the protocol's name of the record.
#define TESSEL_TEXT_SCHEMA(Schema, Base, Name)      \
  struct Schema {                                   \
    using Record = rs::Base::Record;                \
    static constexpr std::string_view name = Name;  \
    static constexpr auto fields = rs::Base::fields; \
  }

TESSEL_TEXT_SCHEMA(SetParameter, SetParameter, "SetParameterRequest");
TESSEL_TEXT_SCHEMA(Close, DeviceId, "CloseRequest");
TESSEL_TEXT_SCHEMA(GetKktData, DeviceId, "GetKktDataRequest");
TESSEL_TEXT_SCHEMA(DoFiscalStorageOperation, DoFiscalStorageOperation, "DoFiscalStorageOperationRequest");
TESSEL_TEXT_SCHEMA(ShiftV3, Xml, "ShiftRequestV3");
TESSEL_TEXT_SCHEMA(ProcessReceipt, ProcessReceipt, "ProcessReceiptRequest");
TESSEL_TEXT_SCHEMA(ProcessReceiptCorrection, ProcessReceiptCorrection, "ProcessReceiptCorrectionRequest");
TESSEL_TEXT_SCHEMA(Print, Print, "PrintRequest");
TESSEL_TEXT_SCHEMA(CashIncomeOutcomeV3, CashIncomeOutcome, "CashIncomeOutcomeRequestV3");
TESSEL_TEXT_SCHEMA(PrintXReportV3, Xml, "PrintXReportRequestV3");
TESSEL_TEXT_SCHEMA(PrintCheckCopyV3, PrintCheckCopy, "PrintCheckCopyRequestV3");
TESSEL_TEXT_SCHEMA(GetCurrentStatusV3, Xml, "GetCurrentStatusRequestV3");
TESSEL_TEXT_SCHEMA(ReportCurrentStatusOfSettlementsV3, Xml, "ReportCurrentStatusOfSettlementsRequestV3");
TESSEL_TEXT_SCHEMA(OpenCashDrawer, DeviceId, "OpenCashDrawerRequest");
TESSEL_TEXT_SCHEMA(GetLineLength, DeviceId, "GetLineLengthRequest");

// Interface 2's own records: three methods share one shape (device_id, operator_info_xml) under
// names of their own, and the cash deposit adds the amount.
#define TESSEL_OPERATOR_INFO_SCHEMA(Schema, Name)                                                         \
  struct Schema {                                                                                       \
    using Record = api::OperatorInfoRequest;                                                            \
    static constexpr std::string_view name = Name;                                                      \
    static constexpr auto fields =                                                                      \
        std::tuple{rs::field<&Record::device_id>("device_id", rs::kRequired),                           \
                   rs::field<&Record::operator_info_xml>("operator_info_xml", rs::kRequired)};          \
  }

TESSEL_OPERATOR_INFO_SCHEMA(Shift, "ShiftRequest");
TESSEL_OPERATOR_INFO_SCHEMA(PrintXReport, "PrintXReportRequest");
TESSEL_OPERATOR_INFO_SCHEMA(ProcessCurrentStateReport, "ProcessCurrentStateReportRequest");
TESSEL_TEXT_SCHEMA(GetCurrentStatus, DeviceId, "GetCurrentStatusRequest");
struct CashIncomeOutcome {
  using Record = api::CashIncomeOutcomeRequest;
  static constexpr std::string_view name = "CashIncomeOutcomeRequest";
  static constexpr auto fields = std::tuple{rs::field<&Record::device_id>("device_id", rs::kRequired),
                                            rs::field<&Record::operator_info_xml>("operator_info_xml", rs::kRequired),
                                            rs::field<&Record::amount>("amount", rs::kRequired)};
};

#undef TESSEL_OPERATOR_INFO_SCHEMA
#undef TESSEL_TEXT_SCHEMA

}  // namespace text_schema

// Every record schema of the protocol (the fuzz target and the tests read a body as each).
using TextRecordSchemas =
    std::tuple<text_schema::SetParameter, text_schema::Close, text_schema::GetKktData,
               text_schema::DoFiscalStorageOperation, text_schema::ShiftV3, text_schema::ProcessReceipt,
               text_schema::ProcessReceiptCorrection, text_schema::Print, text_schema::CashIncomeOutcomeV3,
               text_schema::PrintXReportV3, text_schema::PrintCheckCopyV3, text_schema::GetCurrentStatusV3,
               text_schema::ReportCurrentStatusOfSettlementsV3, text_schema::OpenCashDrawer,
               text_schema::GetLineLength, text_schema::Shift, text_schema::PrintXReport,
               text_schema::ProcessCurrentStateReport, text_schema::GetCurrentStatus, text_schema::CashIncomeOutcome>;

namespace detail_request_body {

// "<description> at line L column C", where the reader stopped: the parse's byte, or the end of
// the value for a record that did not fit.
std::string describe_at(std::string_view body, std::string_view description, std::size_t byte);
// The byte after the value's last character (1-based).
std::size_t end_of_value(std::string_view body);
// Logs the failure (when debug is on) and gives BodyParse.
ServerError failed(std::string_view body, std::string_view description, std::size_t byte);

}  // namespace detail_request_body

// Reads the record of `Schema` from `body`; see the top.
template <class Schema>
std::expected<typename Schema::Record, ServerError> read_request_body(std::string_view body) {
  using namespace detail_request_body;
  auto parsed = docs_parser::parse_strict_json_text(body, {.max_depth = kMaxBodyDepth});
  if (!parsed) return std::unexpected(failed(body, parsed.error().log_text(), parsed.error().byte));
  if (const auto* repeat = docs_parser::repeats::find_own<Schema>(parsed->repeated_keys, "")) {
    return std::unexpected(failed(body, "duplicate field `" + repeat->key + "`", end_of_value(body)));
  }
  auto record = docs_parser::json_read::read_record<Schema>(parsed->value);
  if (!record) {
    return std::unexpected(
        failed(body, docs_parser::json_read::singular_element(std::move(record.error())).log_text(), end_of_value(body)));
  }
  return std::move(*record);
}

}  // namespace tessel_service::shared_mem
