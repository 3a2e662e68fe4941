// Driver methods 0 to 10: the driver itself, its parameters, connecting and testing the register,
// additional actions and the register's data.
#include "ormix_tessel_ext/client.hpp"
#include "ormix_tessel_ext/common.hpp"
#include "ormix_tessel_ext/description.hpp"
#include "ormix_tessel_ext/methods.hpp"
#include "util/log.hpp"

namespace ormix_tessel_ext::v_3_4::methods {

namespace {

using namespace client_3_4;
// Log target shared by the entry line of every method in this file that calls entry.
constexpr std::string_view kMethodsTarget = "ormix_tessel_ext::v_3_4";

// Writes the method's name at debug level on entry, before the count or any parameter is checked.
void entry(std::string_view name) { util::log::get(kMethodsTarget).debug("{}", name); }

// Revision answered by GetInterfaceRevision, the one method here that reads no parameter and never
// checks the count.
constexpr std::int32_t kInterfaceRevision = 3007;
constexpr std::string_view kNoName = "Отсутствует обязательный параметр 'Имя'";

}  // namespace

bool GetInterfaceRevision(Driver&, tVariant* result, tVariant*, long) {
  entry("get_interface_revision");
  set_i4(*result, kInterfaceRevision);
  return true;
}

// Position 0 receives the description. If describing the driver fails, the call still ends with
// true: position 0 is emptied, the result is false, and the failure is kept as the last error with
// kRequestCode.
bool GetDescription(Driver& driver, tVariant* result, tVariant* params, long count) {
  entry("get_description");
  if (count != 1) return false;
  auto description = describe_driver();
  if (!description) {
    set_last_error(description.error().fmt(), kRequestCode);
    set_empty_pstr(params[0]);
    set_bool(*result, false);
    return true;
  }
  // A failed hand-over refuses the whole call and leaves the result unset.
  if (!hand_over(driver, params[0], *description)) return false;
  set_bool(*result, true);
  return true;
}

bool GetLastError(Driver& driver, tVariant* result, tVariant* params, long count) {
  entry("get_last_error");
  if (count != 1) return false;
  // With no stored error, position 0 is emptied and the result is code 0; otherwise the result is
  // the error's code and position 0 gets its text.
  auto error = take_last_error();
  if (!error) {
    set_empty_pwstr(params[0]);
    set_i4(*result, 0);
    return true;
  }
  if (!hand_over(driver, params[0], error->text)) return false;
  set_i4(*result, error->code);
  return true;
}

bool GetParameters(Driver& driver, tVariant* result, tVariant* params, long count) {
  entry("get_parameters");
  if (count != 1) return false;
  // On failure position 0 is emptied, unlike Open, which leaves its output as it was.
  auto reply = call<GetParametersResponse>(plain(Command::getParameters));
  if (!reply) {
    request_failed(*result, reply.error());
    set_empty_pstr(params[0]);
    return true;
  }
  if (!hand_over(driver, params[0], reply->data_xml)) return false;
  set_bool(*result, true);
  return true;
}

bool SetParameter(Driver&, tVariant* result, tVariant* params, long count) {
  entry("set_parameter");
  if (count != 2) return false;
  // The name at position 0 must be text; the value at position 1 is sent in whatever type it has,
  // through VariantDisplay.
  auto name = common::variant_text(params[0]);
  if (!name) {
    parameter_missing(*result, kNoName);
    return true;
  }
  auto reply = call<Unit>(set_parameter(std::move(*name), common::VariantDisplay(params[1])));
  if (!reply) {
    request_failed(*result, reply.error());
    return true;
  }
  set_bool(*result, true);
  return true;
}

bool Open(Driver& driver, tVariant* result, tVariant* params, long count) {
  entry("open");
  if (count != 1) return false;
  auto reply = call<OpenResponse>(plain(Command::open));
  if (!reply) {
    request_failed(*result, reply.error());
    return true;
  }
  // The device id the register answers goes back through position 0; the methods that follow take
  // a device id at their position 0.
  if (!hand_over(driver, params[0], reply->device_id)) return false;
  set_bool(*result, true);
  return true;
}

bool Close(Driver&, tVariant* result, tVariant* params, long count) {
  entry("close");
  if (count != 1) return false;
  auto device_id = common::variant_text(params[0]);
  if (!device_id) {
    parameter_missing(*result, kNoDeviceId);
    return true;
  }
  auto reply = call<Unit>(with_device(Command::close, std::move(*device_id)));
  if (!reply) {
    request_failed(*result, reply.error());
    return true;
  }
  set_bool(*result, true);
  return true;
}

bool DeviceTest(Driver& driver, tVariant* result, tVariant* params, long count) {
  entry("device_test");
  if (count != 2) return false;
  auto reply = call<std::string>(plain(Command::test));
  // Position 0 always gets a text: the register's test reply, or the no-connection text when the
  // request fails. Position 1 is then emptied, and the result tells which of the two cases
  // occurred.
  const bool handed = reply ? hand_over(driver, params[0], *reply) : hand_over_units(driver, params[0], NO_CONNECTION_TEXT());
  if (!handed) return false;
  set_empty_pwstr(params[1]);
  set_bool(*result, reply.has_value());
  return true;
}

bool GetAdditionalActions(Driver&, tVariant* result, tVariant* params, long count) {
  entry("get_additional_actions");
  if (count != 1) return false;
  // No additional actions are offered: an empty list and a true result.
  set_empty_pstr(params[0]);
  set_bool(*result, true);
  return true;
}

bool DoAdditionalAction(Driver&, tVariant* result, tVariant*, long count) {
  entry("do_additional_action");
  if (count != 1) return false;
  // With no actions offered, every request ends with a false result.
  set_bool(*result, false);
  return true;
}

bool GetDataKKT(Driver& driver, tVariant* result, tVariant* params, long count) {
  // Unlike the methods above, logs the whole parameter line, unmasked, in place of the bare entry
  // name, and does so before the count check.
  common::log_params("GetDataKKT", common::params_of(params, count), false);
  if (count != 2) return false;
  auto device_id = common::variant_text(params[0]);
  if (!device_id) {
    parameter_missing(*result, kNoDeviceId);
    return true;
  }
  auto reply = call<GetKktDataResponse>(with_device(Command::getKktData, std::move(*device_id)));
  if (!reply) {
    request_failed(*result, reply.error());
    // On failure position 1 is emptied, so no earlier text is left behind.
    set_empty_pstr(params[1]);
    return true;
  }
  if (!hand_over(driver, params[1], reply->kkt_data_xml)) return false;
  set_bool(*result, true);
  return true;
}

}  // namespace ormix_tessel_ext::v_3_4::methods
