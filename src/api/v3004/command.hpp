#pragma once
// The request of interface 3.4: one JSON object {"version":"v3004","command":<name>,"data":{…}}
// naming one of 25 commands; its position in kCommandNames is the command's number, which the
// dispatch table (dispatch.hpp) goes by.
//
// Reading (read_command), strict:
//   - exactly one JSON value, only white space around it; an object;
//   - "version" is the string "v3004" (case-sensitive); "command" one of the 25 names, exactly;
//     members stand in any order; other top-level members are skipped; a repeated "version",
//     "command" or "data" is refused;
//   - the four commands without a record ("getVersion", "getParameters", "open", "test") take no
//     "data" or a null one (an object, even {}, is refused); every other command needs "data",
//     an object read as its record (requests.hpp): its own keys exactly once each, any type
//     breach refused, other keys skipped.
// A refusal is a description for the log only (member, key, expected type, byte offset; never a
// value of the text); every refusal gives the same reply.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "api/requests.hpp"
#include "api/v3004/command_names.hpp"

namespace tessel_service::api {

// Command numbers.
enum class CommandNumber : std::uint8_t {
  get_version = 0,
  get_parameters = 1,
  set_parameter = 2,
  open = 3,
  close = 4,
  test = 5,
  get_kkt_data = 6,
  do_fiscal_storage_operation = 7,
  open_shift = 8,
  close_shift = 9,
  process_receipt = 10,
  process_receipt_correction = 11,
  print_text_document = 12,
  cash_income_outcome = 13,
  print_x_report = 14,
  print_document_copy = 15,
  get_current_status = 16,
  process_current_state_report = 17,
  open_cash_drawer = 18,
  get_line_length = 19,
  open_marking_code_registration_session = 20,
  close_marking_code_registration_session = 21,
  request_marking_code = 22,
  get_marking_code_processing_result = 23,
  confirm_marking_code = 24,
};


// The record a command carries: none (std::monostate) or one of the request shapes.
using CommandData =
    std::variant<std::monostate, SetParameterRequest, DeviceIdRequest, DoFiscalStorageOperationRequest, XmlRequest,
                 ProcessReceiptRequest, ProcessReceiptCorrectionRequest, PrintRequest, CashIncomeOutcomeRequestV3,
                 PrintCheckCopyRequestV3, ConfirmKMRequest>;

struct CommandV3004 {
  CommandNumber number = CommandNumber::get_version;
  CommandData data;  // the record of `number`'s shape

  std::string_view name() const { return kCommandNames[static_cast<std::size_t>(number)]; }
  // The record; requires the command to carry one of type T.
  template <class T>
  T& record() {
    return std::get<T>(data);
  }

  friend bool operator==(const CommandV3004&, const CommandV3004&) = default;
};

// The command of `text`, or the description of the first breach.
std::expected<CommandV3004, std::string> read_command(std::string_view text);

}  // namespace tessel_service::api
