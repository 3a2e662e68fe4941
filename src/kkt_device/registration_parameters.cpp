/*
 * Reads and clears the register's stored registration record, and writes a RegistrationData out as
 * a JSON object. Both awaitable functions hand one configs command to Device::run, which gives the
 * lambda an open session and returns its result; lift converts the command's result into this
 * module's Result. The JSON writer passes every field through the member helpers, so only present
 * values produce keys. Keys appear in the order of the calls, whatever order the fields were set
 * in.
 */
#include "kkt_device/registration_parameters.hpp"

#include "docs_parser/json_write.hpp"
#include "kkt_commands/kkt/configs.hpp"

namespace kkt_device {

namespace {

namespace json = docs_parser::json_write;

// An unset optional writes neither key nor value, so the object never holds a null.
template <class T>
void member(json::ObjectWriter& object, std::string_view key, const std::optional<T>& value) {
  if (value) json::ValueWriter<T>::write(object.plain_key(key), *value);
}

// Code lists are plain vectors, not optionals, so this overload takes them: an empty list is
// skipped like an absent value. An empty mask and no mask therefore give the same JSON.
void member(json::ObjectWriter& object, std::string_view key, const std::vector<std::uint32_t>& codes) {
  if (!codes.empty()) json::ValueWriter<std::vector<std::uint32_t>>::write(object.plain_key(key), codes);
}

}  // namespace

// Failures from run itself, such as a missing connection, come back before any command is sent.
boost::asio::awaitable<Result<std::optional<transform::RegistrationData>>> read_registration_parameters(
    const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& session) -> Result<std::optional<transform::RegistrationData>> {
        return lift(kkt_commands::kkt::configs::read_registration_data(session));
      });
}

// Clearing writes a default-constructed RegistrationData; the tests show this goes out as a
// container with zero length.
boost::asio::awaitable<Result<void>> delete_last_fiscal_report(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& session) {
    return lift(kkt_commands::kkt::configs::write_registration_data(session, transform::RegistrationData{}));
  });
}

// The object is appended to `out`; a record with nothing present gives "{}". The C++ field
// operator_ is written under the key "operator".
void write_registration_data_json(std::string& out, const transform::RegistrationData& d) {
  json::ObjectWriter o(out);
  member(o, "code", d.code);
  member(o, "documentFormatVersion", d.documentFormatVersion);
  member(o, "dateTime", d.dateTime);
  member(o, "fiscalDocumentNumber", d.fiscalDocumentNumber);
  member(o, "fiscalDriveNumber", d.fiscalDriveNumber);
  member(o, "fiscalSign", d.fiscalSign);
  member(o, "user", d.user);
  member(o, "userInn", d.userInn);
  member(o, "taxationTypes", d.taxationTypes);
  member(o, "kktRegId", d.kktRegId);
  member(o, "offlineMode", d.offlineMode);
  member(o, "printInMachineSign", d.printInMachineSign);
  member(o, "bsoSign", d.bsoSign);
  member(o, "encryptionSign", d.encryptionSign);
  member(o, "autoMode", d.autoMode);
  member(o, "internetSign", d.internetSign);
  member(o, "machineNumber", d.machineNumber);
  member(o, "exciseDutyProductSign", d.exciseDutyProductSign);
  member(o, "serviceSign", d.serviceSign);
  member(o, "markingSign", d.markingSign);
  member(o, "gamblingSign", d.gamblingSign);
  member(o, "lotterySign", d.lotterySign);
  member(o, "lombardSign", d.lombardSign);
  member(o, "insuranceSign", d.insuranceSign);
  member(o, "paymentAgentTypes", d.paymentAgentTypes);
  member(o, "kktNumber", d.kktNumber);
  member(o, "operator", d.operator_);
  member(o, "operatorInn", d.operatorInn);
  member(o, "retailAddress", d.retailAddress);
  member(o, "retailPlace", d.retailPlace);
  member(o, "fnsSiteUrl", d.fnsSiteUrl);
  member(o, "sellerEmail", d.sellerEmail);
  member(o, "ofdInn", d.ofdInn);
  member(o, "ofdName", d.ofdName);
  member(o, "kktVersion", d.kktVersion);
  member(o, "documentKktVersion", d.documentKktVersion);
  member(o, "documentFdVersion", d.documentFdVersion);
  member(o, "fdKeyResource", d.fdKeyResource);
  member(o, "additionalProperty", d.additionalProperty);
  member(o, "additionalData", d.additionalData);
  member(o, "fiscalReportsLeft", d.fiscalReportsLeft);
  // The object is complete only after close, so no member may be written after it.
  o.close();
}

}  // namespace kkt_device
