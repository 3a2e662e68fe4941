#pragma once
// The request of interface 3.4 as the add-in writes it:
//   {"version":"v3004","command":<name>}                    getVersion, getParameters, open, test
//   {"version":"v3004","command":<name>,"data":{...}}       every other command
// compact, the members of "data" in the order the command's maker puts them.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ormix_tessel_ext::client_3_4 {

// The commands, in the order the service lists them.
enum class Command : std::uint8_t {
  getVersion,
  getParameters,
  setParameter,
  open,
  close,
  test,
  getKktData,
  doFiscalStorageOperation,
  openShift,
  closeShift,
  processReceipt,
  processReceiptCorrection,
  printTextDocument,
  cashIncomeOutcome,
  printXReport,
  printDocumentCopy,
  getCurrentStatus,
  processCurrentStateReport,
  openCashDrawer,
  getLineLength,
  openMarkingCodeRegistrationSession,
  closeMarkingCodeRegistrationSession,
  requestMarkingCode,
  getMarkingCodeProcessingResult,
  confirmMarkingCode,
};
inline constexpr std::size_t kCommandCount = 25;  // as many as Command has

std::string_view command_name(Command command);

// One member of "data": a text, a Boolean, an unsigned or signed 32-bit integer, or an amount
// (written null when not finite).
using DataValue = std::variant<std::string, bool, std::uint32_t, std::int32_t, double>;
struct DataMember {
  std::string_view key;
  DataValue value;
};

struct CommandV3004 {
  Command command;
  std::vector<DataMember> data;  // empty: no "data" member

  // Appends the request text to `out`.
  void write(std::string& out) const;
  // Room enough for the text in most cases (at least 128 bytes; texts with many escapes may need
  // more), so a large request is written without growing its buffer again and again.
  std::size_t size_hint() const;
};

// The makers, one per command shape.
CommandV3004 plain(Command command);  // getVersion, getParameters, open, test
CommandV3004 with_device(Command command, std::string device_id);
CommandV3004 with_request_xml(Command command, std::string device_id, std::string request_xml);
CommandV3004 set_parameter(std::string name, std::string value);
CommandV3004 fiscal_storage_operation(std::string device_id, std::uint32_t operation_type, std::string xml);
CommandV3004 process_receipt(std::string device_id, bool no_print, std::string xml);
CommandV3004 process_receipt_correction(std::string device_id, std::string xml);
CommandV3004 print_text_document(std::string device_id, std::string xml);
CommandV3004 cash_income_outcome(std::string device_id, std::string request_xml, double amount);
CommandV3004 print_document_copy(std::string device_id, std::string document_number);
CommandV3004 confirm_marking_code(std::string device_id, std::string request_id, std::int32_t confirmation_type);

}  // namespace ormix_tessel_ext::client_3_4
