// Driver methods 11 to 28: fiscal-drive operations, shifts, receipts, reports, the cash drawer,
// the line length and marking codes. Each checks its inputs in position order, sends one command
// and hands the reply's text back; position 0 is always the device id.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "ormix_tessel_ext/client.hpp"
#include "ormix_tessel_ext/common.hpp"
#include "ormix_tessel_ext/methods.hpp"

namespace ormix_tessel_ext::v_3_4::methods {

namespace {

using namespace client_3_4;
namespace na = platform::native_api;

// Strips the flag bits from the variant's type, so that a value compares by its base type alone.
std::uint16_t type_of(const tVariant& value) { return value.vt & na::kTypeMask; }

// Ends a method with a text reply: the failure as the last error, or the text handed to `output`.
template <class Payload>
bool finish_with_xml(Driver& driver, tVariant* result, tVariant& output, const std::expected<Payload, ClientError>& reply) {
  // A failed request ends the call with true and leaves the output position as it was;
  // request_failed records the failure.
  if (!reply) {
    request_failed(*result, reply.error());
    return true;
  }
  // Payload must carry response_xml. A failed hand-over refuses the call.
  if (!hand_over(driver, output, reply->response_xml)) return false;
  set_bool(*result, true);
  return true;
}

// Always returns true: the outcome lives only in *result.
bool finish_plain(tVariant* result, const std::expected<Unit, ClientError>& reply) {
  if (!reply) request_failed(*result, reply.error());
  else set_bool(*result, true);
  return true;
}

// Reads the text at `index` into `out`; false after storing `missing` as the last error.
bool read_text(tVariant* result, tVariant* params, long index, std::string_view missing, std::string& out) {
  // Goes on only when the position holds text. On false the caller returns true, since the message
  // is already stored.
  auto text = common::variant_text(params[index]);
  if (!text) {
    parameter_missing(*result, missing);
    return false;
  }
  out = std::move(*text);
  return true;
}

// The frame's opening of methods 11 to 28: the parameter line, the count and the device id.
// Returns 1 to go on, 0 for "the call is refused", -1 for "the call succeeded with the device id
// missing".
int open_frame(std::string_view name, bool masked, tVariant* result, tVariant* params, long count, long expected,
               std::string& device_id) {
  // The parameter line is written before the count check, so even a refused call leaves a line.
  common::log_params(name, common::params_of(params, count), masked);
  // Callers turn the value into their return with `return go < 0`: go 0 gives false (refused), and
  // go -1 gives true (ended, with the error stored).
  if (count != expected) return 0;
  if (!read_text(result, params, 0, kNoDeviceId, device_id)) return -1;
  return 1;
}

// Methods whose only other input is a text sent as "request_xml", with a text reply at position 2.
template <class Payload>
bool request_xml_method(std::string_view name, Command command, std::string_view missing, Driver& driver,
                        tVariant* result, tVariant* params, long count) {
  std::string device_id, xml;
  // Demands exactly 3 positions: the device id, the request text at 1 and the reply text at 2.
  if (int go = open_frame(name, false, result, params, count, 3, device_id); go <= 0) return go < 0;
  if (!read_text(result, params, 1, missing, xml)) return true;
  auto reply = call<Payload>(with_request_xml(command, std::move(device_id), std::move(xml)));
  return finish_with_xml(driver, result, params[2], reply);
}

// Methods that send the device id alone and expect a null "response".
bool device_only_method(std::string_view name, Command command, tVariant* result, tVariant* params, long count) {
  std::string device_id;
  // Demands exactly one position, the device id; the reply carries no text to hand back.
  if (int go = open_frame(name, false, result, params, count, 1, device_id); go <= 0) return go < 0;
  return finish_plain(result, call<Unit>(with_device(command, std::move(device_id))));
}

}  // namespace

bool OperationFN(Driver&, tVariant* result, tVariant* params, long count) {
  std::string device_id, xml;
  if (int go = open_frame("OperationFN", false, result, params, count, 3, device_id); go <= 0) return go < 0;
  // Position 1 must be a 4-byte integer from 1 to 3. For example, 2 passes, while 0 or 4 ends with
  // the unknown-type message and a true return.
  if (type_of(params[1]) != na::VTYPE_I4) {
    parameter_missing(*result, "Отсутствует обязательный параметр 'ТипОперации'");
    return true;
  }
  const std::int32_t operation = params[1].lVal;
  if (operation < 1 || operation > 3) {
    parameter_missing(*result, "Неизвестный 'ТипОперации'");
    return true;
  }
  if (!read_text(result, params, 2, "Отсутствует обязательный параметр 'ПараметрыФискализации'", xml)) return true;
  // The range check above keeps the value positive, so the cast to unsigned leaves it unchanged.
  return finish_plain(result, call<Unit>(fiscal_storage_operation(std::move(device_id),
                                                                   static_cast<std::uint32_t>(operation), std::move(xml))));
}

bool OpenShift(Driver& driver, tVariant* result, tVariant* params, long count) {
  // The positions are the device id, the input text and the reply text.
  return request_xml_method<ShiftResponseV3>("OpenShift", Command::openShift,
                                             "Отсутствует обязательный параметр 'ВходныеПараметры'", driver, result,
                                             params, count);
}

bool CloseShift(Driver& driver, tVariant* result, tVariant* params, long count) {
  // Uses the same frame as OpenShift and sends the closing command.
  return request_xml_method<ShiftResponseV3>("CloseShift", Command::closeShift,
                                             "Отсутствует обязательный параметр 'ВходныеПараметры'", driver, result,
                                             params, count);
}

bool ProcessCheck(Driver& driver, tVariant* result, tVariant* params, long count) {
  // The device id and the package are converted once, for both lines and the request; the package
  // is masked once for both lines; the output (position 3) is written as it stands.
  std::array<std::optional<std::string>, 3> texts;
  // Converts at most the first three positions, and none when params is null, so a short or empty
  // call is never read past its end.
  for (long i = 0; params != nullptr && i < std::min<long>(count, 3); ++i) texts[i] = common::variant_text(params[i]);
  const common::RepeatedParamLine line(common::params_of(params, count), 3, true, texts);
  // Logged before the count check, so a refused call is still recorded.
  line.log("ProcessCheck", *result);
  // Needs 4 positions: the device id, the electronic flag, the receipt package and the reply.
  if (count != 4) return false;
  if (!texts[0]) {
    parameter_missing(*result, kNoDeviceId);
    return true;
  }
  // Written after every end but a refused call, a missing device id and a failed hand-over.
  auto closing_line = [&] { line.log("return ProcessCheck", *result); };
  // The electronic flag must be a boolean variant; its bVal goes into the request as it stands.
  if (type_of(params[1]) != na::VTYPE_BOOL) {
    parameter_missing(*result, "Отсутствует параметр 'Электронно'");
    closing_line();
    return true;
  }
  if (!texts[2]) {
    parameter_missing(*result, "Отсутствует параметр 'ДанныеЧека'");
    closing_line();
    return true;
  }
  // The request line is written from the texts the parameter line masked already.
  std::optional<CommandV3004> logged;
  // If the line has no shown text for either position, nothing is built and call receives nullptr
  // in place of a request to log.
  if (const auto device = line.shown_text(0), package = line.shown_text(2); device && package)
    logged = process_receipt(std::string(*device), params[1].bVal, std::string(*package));
  // The request that is sent holds the unmasked texts, moved out of `texts`, so those texts must
  // not be read after this line.
  auto reply = call<ProcessReceiptResponseV3>(process_receipt(std::move(*texts[0]), params[1].bVal, std::move(*texts[2])),
                                              logged ? &*logged : nullptr);
  if (!reply) {
    request_failed(*result, reply.error());
    closing_line();
    return true;
  }
  // A failed hand-over refuses the call without writing the closing line.
  if (!hand_over(driver, params[3], reply->response_xml)) return false;
  set_bool(*result, true);
  closing_line();
  return true;
}

bool ProcessCorrectionCheck(Driver& driver, tVariant* result, tVariant* params, long count) {
  std::string device_id, xml;
  // The only open_frame caller that passes true for masking, so the parameter line of a correction
  // receipt is masked.
  if (int go = open_frame("ProcessCorrectionCheck", true, result, params, count, 3, device_id); go <= 0) return go < 0;
  if (!read_text(result, params, 1, "Отсутствует параметр 'ДанныеЧека'", xml)) return true;
  auto reply = call<ProcessReceiptResponseV3>(process_receipt_correction(std::move(device_id), std::move(xml)));
  // Position 1 is the receipt data and position 2 receives the reply text.
  return finish_with_xml(driver, result, params[2], reply);
}

bool PrintTextDocument(Driver&, tVariant* result, tVariant* params, long count) {
  std::string device_id, xml;
  if (int go = open_frame("PrintTextDocument", false, result, params, count, 2, device_id); go <= 0) return go < 0;
  if (!read_text(result, params, 1, "Отсутствует параметр 'ДанныеДокумента'", xml)) return true;
  // finish_plain always returns true, so its value is dropped here and the method returns true
  // after the closing line.
  finish_plain(result, call<Unit>(print_text_document(std::move(device_id), std::move(xml))));
  // A closing line with the result follows every sent request, failed or not; a missing text at
  // position 1 returns before it.
  common::log_params_masked("return PrintTextDocument", common::params_of(params, count), false, *result);
  return true;
}

bool CashInOutcome(Driver&, tVariant* result, tVariant* params, long count) {
  std::string device_id, xml;
  if (int go = open_frame("CashInOutcome", false, result, params, count, 3, device_id); go <= 0) return go < 0;
  // The request text is checked before the amount, so a call missing both reports only the text.
  if (!read_text(result, params, 1, "Отсутствует параметр 'ВходныеПараметры'", xml)) return true;
  double amount = 0;
  // The amount may be a double or a 4-byte integer widened to double: an integer 500 is sent as
  // 500.0. Any other type ends with the missing-amount message.
  if (type_of(params[2]) == na::VTYPE_R8) {
    amount = params[2].dblVal;
  } else if (type_of(params[2]) == na::VTYPE_I4) {
    amount = static_cast<double>(params[2].lVal);
  } else {
    parameter_missing(*result, "Отсутствует параметр 'Сумма'");
    return true;
  }
  return finish_plain(result, call<Unit>(cash_income_outcome(std::move(device_id), std::move(xml), amount)));
}

bool PrintXReport(Driver&, tVariant* result, tVariant* params, long count) {
  std::string device_id, xml;
  if (int go = open_frame("PrintXReport", false, result, params, count, 2, device_id); go <= 0) return go < 0;
  if (!read_text(result, params, 1, "Отсутствует параметр 'ВходныеПараметры'", xml)) return true;
  // Uses the same frame as the request-text methods, but the reply carries no text, so nothing is
  // handed back.
  return finish_plain(result, call<Unit>(with_request_xml(Command::printXReport, std::move(device_id), std::move(xml))));
}

bool PrintCheckCopy(Driver&, tVariant* result, tVariant* params, long count) {
  std::string device_id, number;
  if (int go = open_frame("PrintCheckCopy", false, result, params, count, 2, device_id); go <= 0) return go < 0;
  // The receipt number at position 1 is read as text, not as a number.
  if (!read_text(result, params, 1, "Отсутствует параметр 'НомерЧека'", number)) return true;
  return finish_plain(result, call<Unit>(print_document_copy(std::move(device_id), std::move(number))));
}

// A failed status request leaves position 2 as it was, as the other methods here do.
bool GetCurrentStatus(Driver& driver, tVariant* result, tVariant* params, long count) {
  // The positions are the device id, the input text and the status reply text.
  return request_xml_method<GetCurrentStatusResponseV3>("GetCurrentStatus", Command::getCurrentStatus,
                                                        "Отсутствует параметр 'ВходныеПараметры'", driver, result,
                                                        params, count);
}

bool ReportCurrentStatusOfSettlements(Driver& driver, tVariant* result, tVariant* params, long count) {
  // Sends the current-state report command; the reply's text goes to position 2.
  return request_xml_method<ReportCurrentStatusOfSettlementsResponseV3>(
      "ReportCurrentStatusOfSettlements", Command::processCurrentStateReport,
      "Отсутствует параметр 'ВходныеПараметры'", driver, result, params, count);
}

bool OpenCashDrawer(Driver&, tVariant* result, tVariant* params, long count) {
  // Sends the device id alone; the outcome is only success or failure.
  return device_only_method("OpenCashDrawer", Command::openCashDrawer, result, params, count);
}

bool GetLineLength(Driver&, tVariant* result, tVariant* params, long count) {
  std::string device_id;
  // Demands 2 positions, and the second is output only: it receives the length as a 4-byte
  // integer, and on failure it is left as it was.
  if (int go = open_frame("GetLineLength", false, result, params, count, 2, device_id); go <= 0) return go < 0;
  auto reply = call<GetLineLengthResponse>(with_device(Command::getLineLength, std::move(device_id)));
  if (!reply) {
    request_failed(*result, reply.error());
    return true;
  }
  set_i4(params[1], static_cast<std::int32_t>(reply->len));
  set_bool(*result, true);
  return true;
}

bool OpenSessionRegistrationKM(Driver&, tVariant* result, tVariant* params, long count) {
  // Sends the device id alone to open a marking-code registration session.
  return device_only_method("OpenSessionRegistrationKM", Command::openMarkingCodeRegistrationSession, result, params,
                            count);
}

bool CloseSessionRegistrationKM(Driver&, tVariant* result, tVariant* params, long count) {
  // Sends the device id alone to close the marking-code registration session.
  return device_only_method("CloseSessionRegistrationKM", Command::closeMarkingCodeRegistrationSession, result, params,
                            count);
}

bool RequestKM(Driver& driver, tVariant* result, tVariant* params, long count) {
  // Position 1 holds the marking-code request text; the reply text goes to position 2.
  return request_xml_method<RequestKMResponse>("RequestKM", Command::requestMarkingCode,
                                               "Отсутствует параметр 'ЗапросКМ'", driver, result, params, count);
}

bool GetProcessingKMResult(Driver& driver, tVariant* result, tVariant* params, long count) {
  std::string device_id;
  // Sends the device id alone. Position 1 receives the result text and position 2 the request
  // status.
  if (int go = open_frame("GetProcessingKMResult", false, result, params, count, 3, device_id); go <= 0) return go < 0;
  auto reply = call<GetProcessingKMResultResponse>(with_device(Command::getMarkingCodeProcessingResult, std::move(device_id)));
  if (!reply) {
    request_failed(*result, reply.error());
    return true;
  }
  // The text is handed over first, so a failed hand-over refuses the call and leaves position 2
  // unwritten.
  if (!hand_over(driver, params[1], reply->response_xml)) return false;
  set_i4(params[2], reply->request_status);
  set_bool(*result, true);
  return true;
}

bool ConfirmKM(Driver&, tVariant* result, tVariant* params, long count) {
  std::string device_id, request_id;
  if (int go = open_frame("ConfirmKM", false, result, params, count, 3, device_id); go <= 0) return go < 0;
  if (!read_text(result, params, 1, "Отсутствует параметр 'ИдентификаторЗапроса'", request_id)) return true;
  // The confirmation type must be a 4-byte integer, and it is sent without a range check, unlike
  // the operation type in OperationFN.
  if (type_of(params[2]) != na::VTYPE_I4) {
    parameter_missing(*result, "Отсутствует параметр 'ТипПодтверждения'");
    return true;
  }
  return finish_plain(result, call<Unit>(confirm_marking_code(std::move(device_id), std::move(request_id), params[2].lVal)));
}

}  // namespace ormix_tessel_ext::v_3_4::methods
