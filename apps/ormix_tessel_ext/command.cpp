/*
 * Writes v3004 requests as compact JSON and provides the makers that build them. Every maker that
 * takes a device starts from `with_device`, then appends its own members. The order of `data` is
 * the order in which they appear on the wire. `ValueWrite` picks the JSON form from the variant's
 * alternative. `command_name` reads the service's name table by the enum's value.
 */
#include "ormix_tessel_ext/command.hpp"

#include <array>

#include "api/v3004/command_names.hpp"
#include "docs_parser/json_write.hpp"

namespace ormix_tessel_ext::client_3_4 {

// This checks the counts only; the enum's order must still match the service's name table, because
// `command_name` indexes it.
static_assert(kCommandCount == tessel_service::api::kCommandCount, "one command per name");

namespace {

namespace jw = docs_parser::json_write;

// The variant holds exact types, so `std::visit` picks the matching overload without conversion.
// Thus a `std::uint32_t` is written unsigned and an `std::int32_t` signed, and a double goes
// through `write_quantity`.
struct ValueWrite {
  std::string& out;
  void operator()(const std::string& text) const { jw::write_string(out, text); }
  void operator()(bool value) const { jw::write_bool(out, value); }
  void operator()(std::uint32_t value) const { jw::write_uint(out, value); }
  void operator()(std::int32_t value) const { jw::write_int(out, value); }
  void operator()(double value) const { jw::write_quantity(out, value); }
};

}  // namespace

std::string_view command_name(Command command) { return tessel_service::api::kCommandNames[static_cast<std::size_t>(command)]; }

// "version" is always written first as a literal, then "command", then "data" only when members
// exist.
void CommandV3004::write(std::string& out) const {
  jw::ObjectWriter object(out);
  object.plain_key("version") += "\"v3004\"";
  jw::write_string(object.plain_key("command"), command_name(command));
  if (!data.empty()) {
    jw::ObjectWriter members(object.plain_key("data"));
    // Members are written in vector order. The keys are string_views that point to the makers'
    // string literals.
    for (const auto& member : data) std::visit(ValueWrite{members.plain_key(member.key)}, member.value);
    // The inner object is closed before the outer one, so its closing brace comes first.
    members.close();
  }
  object.close();
}

// Worked example: `process_receipt("D", false, package)` with a 1,048,576-byte package.
// "device_id" gives 9+32+1=42, "no_print" gives 8+32=40, and "receipt_data_xml" gives
// 16+32+1048576+131072=1179696. With the base 128, the hint is 1179906.
std::size_t CommandV3004::size_hint() const {
  std::size_t size = 128;
  for (const auto& member : data) {
    // The extra 32 bytes cover the quotes, colon, comma and a number or Boolean.
    size += member.key.size() + 32;
    // An XML text's quotes are escaped: an eighth more covers a check package.
    if (const auto* text = std::get_if<std::string>(&member.value)) size += text->size() + text->size() / 8;
  }
  return size;
}

// Empty data, so no "data" member is written.
CommandV3004 plain(Command command) { return {command, {}}; }

CommandV3004 with_device(Command command, std::string device_id) {
  CommandV3004 c{command, {}};
  // "device_id" is always the first member of every command with a device.
  c.data.push_back({"device_id", std::move(device_id)});
  return c;
}

CommandV3004 with_request_xml(Command command, std::string device_id, std::string request_xml) {
  auto c = with_device(command, std::move(device_id));
  c.data.push_back({"request_xml", std::move(request_xml)});
  return c;
}

CommandV3004 set_parameter(std::string name, std::string value) {
  CommandV3004 c{Command::setParameter, {}};
  c.data.push_back({"name", std::move(name)});
  c.data.push_back({"value", std::move(value)});
  return c;
}

CommandV3004 fiscal_storage_operation(std::string device_id, std::uint32_t operation_type, std::string xml) {
  auto c = with_device(Command::doFiscalStorageOperation, std::move(device_id));
  // An unsigned member, so it is written as an unsigned integer before the XML text.
  c.data.push_back({"operation_type", operation_type});
  c.data.push_back({"fiscal_report_data_xml", std::move(xml)});
  return c;
}

CommandV3004 process_receipt(std::string device_id, bool no_print, std::string xml) {
  auto c = with_device(Command::processReceipt, std::move(device_id));
  // "no_print" comes between the device and the receipt text, as the golden test expects.
  c.data.push_back({"no_print", no_print});
  c.data.push_back({"receipt_data_xml", std::move(xml)});
  return c;
}

CommandV3004 process_receipt_correction(std::string device_id, std::string xml) {
  auto c = with_device(Command::processReceiptCorrection, std::move(device_id));
  c.data.push_back({"receipt_correction_data_xml", std::move(xml)});
  return c;
}

CommandV3004 print_text_document(std::string device_id, std::string xml) {
  auto c = with_device(Command::printTextDocument, std::move(device_id));
  c.data.push_back({"data_xml", std::move(xml)});
  return c;
}

CommandV3004 cash_income_outcome(std::string device_id, std::string request_xml, double amount) {
  auto c = with_request_xml(Command::cashIncomeOutcome, std::move(device_id), std::move(request_xml));
  // A double is written in the shortest form with ".0" for whole numbers, and as null when not
  // finite.
  c.data.push_back({"amount", amount});
  return c;
}

CommandV3004 print_document_copy(std::string device_id, std::string document_number) {
  auto c = with_device(Command::printDocumentCopy, std::move(device_id));
  // A text, so leading zeros are kept ("012" in the test).
  c.data.push_back({"document_number", std::move(document_number)});
  return c;
}

CommandV3004 confirm_marking_code(std::string device_id, std::string request_id, std::int32_t confirmation_type) {
  auto c = with_device(Command::confirmMarkingCode, std::move(device_id));
  c.data.push_back({"request_id", std::move(request_id)});
  // A signed member, so negative types such as -1 are written as they are.
  c.data.push_back({"confirmation_type", confirmation_type});
  return c;
}

}  // namespace ormix_tessel_ext::client_3_4
