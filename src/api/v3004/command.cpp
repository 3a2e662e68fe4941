/*
 * Parses a v3004 command envelope from JSON text into a command number and its typed data record.
 * read_command parses strictly and rejects repeated envelope keys. It requires the version to be
 * the string "v3004" and finds the command by name in kCommandNames. It then calls the data reader
 * at the same index in kRecordReaders. Each reader either requires "data" to be absent or null, or
 * reads it by its schema after rejecting repeated keys under "/data". Each error comes back as
 * text naming the member at fault.
 */
#include "api/v3004/command.hpp"

#include <fmt/format.h>

#include "docs_parser/repeats.hpp"
#include "docs_parser/strict_json.hpp"

namespace tessel_service::api {

namespace {

using docs_parser::JsonValue;
using docs_parser::repeats::Repeats;
using DataResult = std::expected<CommandData, std::string>;

// The record of a command without one: "data" absent or null.
DataResult read_no_record(const JsonValue* data, Repeats) {
  // A present, non-null data member is rejected, and the message names its JSON kind.
  if (data && !data->is_null()) {
    return std::unexpected(fmt::format("member \"data\": {}, expected null", docs_parser::Unexpected::of(*data).kind_name()));
  }
  return CommandData{};
}

template <class Schema>
DataResult read_record(const JsonValue* data, Repeats repeats) {
  // Only an absent member counts as missing here; a null one goes on to read_request.
  if (!data) return std::unexpected(std::string("missing member \"data\""));
  // Repeated keys under "/data" for this schema are rejected before the record is read.
  if (const auto* repeat = docs_parser::repeats::find_own<Schema>(repeats, "/data")) {
    return std::unexpected(fmt::format("member \"data\": key \"{}\" repeated", repeat->key));
  }
  auto record = read_request<Schema>(*data);
  if (!record) return std::unexpected(fmt::format("member \"data\": {}", record.error().log_text()));
  return CommandData{std::move(*record)};
}

namespace schema = request_schema;
using RecordReader = DataResult (*)(const JsonValue*, Repeats);

// By command number.
constexpr std::array<RecordReader, kCommandCount> kRecordReaders = {
    &read_no_record,                                  // getVersion
    &read_no_record,                                  // getParameters
    &read_record<schema::SetParameter>,               // setParameter
    &read_no_record,                                  // open
    &read_record<schema::DeviceId>,                   // close
    &read_no_record,                                  // test
    &read_record<schema::DeviceId>,                   // getKktData
    &read_record<schema::DoFiscalStorageOperation>,   // doFiscalStorageOperation
    &read_record<schema::Xml>,                        // openShift
    &read_record<schema::Xml>,                        // closeShift
    &read_record<schema::ProcessReceipt>,             // processReceipt
    &read_record<schema::ProcessReceiptCorrection>,   // processReceiptCorrection
    &read_record<schema::Print>,                      // printTextDocument
    &read_record<schema::CashIncomeOutcome>,          // cashIncomeOutcome
    &read_record<schema::Xml>,                        // printXReport
    &read_record<schema::PrintCheckCopy>,             // printDocumentCopy
    &read_record<schema::Xml>,                        // getCurrentStatus
    &read_record<schema::Xml>,                        // processCurrentStateReport
    &read_record<schema::DeviceId>,                   // openCashDrawer
    &read_record<schema::DeviceId>,                   // getLineLength
    &read_record<schema::DeviceId>,                   // openMarkingCodeRegistrationSession
    &read_record<schema::DeviceId>,                   // closeMarkingCodeRegistrationSession
    &read_record<schema::Xml>,                        // requestMarkingCode
    &read_record<schema::DeviceId>,                   // getMarkingCodeProcessingResult
    &read_record<schema::ConfirmKM>,                  // confirmMarkingCode
};

// Only these top-level keys are checked for repeats; the search at path "" looks only for them.
constexpr std::string_view kEnvelopeKeys[] = {"version", "command", "data"};

// A null pointer means the key is absent, which callers keep apart from a JSON null value.
const JsonValue* member(const JsonValue::object_t& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace

std::expected<CommandV3004, std::string> read_command(std::string_view text) {
  auto parsed = docs_parser::parse_strict_json_text(text);
  // The parse error's byte offset is appended to its text.
  if (!parsed) return std::unexpected(fmt::format("{} at byte {}", parsed.error().log_text(), parsed.error().byte));
  const JsonValue& value = parsed->value;
  if (!value.is_object()) {
    return std::unexpected(fmt::format("{}, expected an object", docs_parser::Unexpected::of(value).kind_name()));
  }
  const Repeats repeats = parsed->repeated_keys;
  if (const auto* repeat = docs_parser::repeats::find(repeats, "", kEnvelopeKeys)) {
    return std::unexpected(fmt::format("member \"{}\" repeated", repeat->key));
  }
  const auto& object = value.get_ref<const JsonValue::object_t&>();

  const JsonValue* version = member(object, "version");
  if (!version) return std::unexpected(std::string("missing member \"version\""));
  // The version must be a string equal to "v3004"; a number such as 3004 is rejected.
  if (!version->is_string() || version->get_ref<const std::string&>() != "v3004") {
    return std::unexpected(std::string("member \"version\": expected the string \"v3004\""));
  }

  const JsonValue* command = member(object, "command");
  if (!command) return std::unexpected(std::string("missing member \"command\""));
  if (!command->is_string()) {
    return std::unexpected(
        fmt::format("member \"command\": {}, expected a string", docs_parser::Unexpected::of(*command).kind_name()));
  }
  const auto& name = command->get_ref<const std::string&>();
  // A linear search over the names: "getKktData" stops at 6, and a name with no match stops at
  // kCommandCount.
  std::size_t number = 0;
  while (number < kCommandCount && kCommandNames[number] != name) ++number;
  if (number == kCommandCount) return std::unexpected(std::string("member \"command\": unknown command"));

  // The data member is passed as a null pointer when it is absent, and each reader decides whether
  // that is allowed.
  auto data = kRecordReaders[number](member(object, "data"), repeats);
  if (!data) return std::unexpected(fmt::format("command {}: {}", kCommandNames[number], data.error()));
  // The table index becomes the CommandNumber, which relies on the two tables keeping the same
  // order.
  return CommandV3004{static_cast<CommandNumber>(number), std::move(*data)};
}

}  // namespace tessel_service::api
