#include "api/v3004/kkt_data.hpp"

#include "api/data/common/attributes.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "util/utf.hpp"

namespace tessel_service::api::v3004 {

bool supports_v3004(const kkt_device::KktInfo& info) {
  return info.version && util::trim_unicode_space(*info.version) == "002";
}

std::string fn_ffd_version_text(const std::optional<kkt_device::FfdVersions>& versions) {
  if (!versions) return "1.0";
  const auto code = versions->current != 0 ? versions->current : versions->max;
  if (code == 4) return "1.2";
  if (code == 3) return "1.1";
  return "1.0";
}

ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data,
                                      const std::optional<kkt_device::FfdVersions>& versions) {
  using transform::RegistrationData;
  namespace c = data::common;
  const auto& r = data.registration;
  const auto text = [&r](std::optional<std::string> RegistrationData::*field) { return helpers::registration_field(r, field); };
  const auto flag = [&r](std::optional<bool> RegistrationData::*field) { return helpers::registration_field(r, field); };
  const auto number = helpers::registration_field(r, &RegistrationData::fiscalDocumentNumber);

  c::Attributes a;
  c::write_opt_str_attribute(a, "KKTNumber", text(&RegistrationData::kktRegId));
  c::write_opt_str_attribute(a, "KKTSerialNumber", data.info.number);
  c::write_opt_bool_attribute(a, "Fiscal", data.fiscal());
  c::write_str_attribute(a, "FFDVersionFN", fn_ffd_version_text(versions));
  c::write_str_attribute(a, "FFDVersionKKT", supports_v3004(data.info) ? "1.2" : std::string(helpers::kFfdVersionText));
  c::write_str_attribute(a, "FNSerialNumber", data.status.number);
  c::write_opt_str_attribute(a, "DocumentNumber", c::optional_number_text(number));
  c::write_opt_str_attribute(a, "DateTime", text(&RegistrationData::dateTime));
  c::write_opt_str_attribute(a, "CompanyName", text(&RegistrationData::user));
  c::write_opt_str_attribute(a, "INN", text(&RegistrationData::userInn));
  c::write_opt_str_attribute(a, "SaleAddress", text(&RegistrationData::retailAddress));
  c::write_opt_str_attribute(a, "SaleLocation", text(&RegistrationData::retailPlace));
  c::write_opt_str_attribute(a, "TaxationSystems",
                             r ? helpers::bit_list_text(r->taxationTypes, r->listTags.taxationTypes) : std::nullopt);
  c::write_opt_bool_attribute(a, "IsOffline", flag(&RegistrationData::offlineMode));
  c::write_opt_bool_attribute(a, "IsEncrypted", flag(&RegistrationData::encryptionSign));
  c::write_opt_bool_attribute(a, "IsService", flag(&RegistrationData::serviceSign));
  c::write_opt_bool_attribute(a, "IsExcisable", flag(&RegistrationData::exciseDutyProductSign));
  c::write_opt_bool_attribute(a, "IsGambling", flag(&RegistrationData::gamblingSign));
  c::write_opt_bool_attribute(a, "IsLottery", flag(&RegistrationData::lotterySign));
  c::write_opt_bool_attribute(a, "BSOSing", flag(&RegistrationData::bsoSign));
  c::write_opt_bool_attribute(a, "IsOnline", flag(&RegistrationData::internetSign));
  c::write_opt_bool_attribute(a, "IsAutomaticPrinter", flag(&RegistrationData::printInMachineSign));
  c::write_opt_bool_attribute(a, "IsAutomatic", flag(&RegistrationData::autoMode));
  c::write_opt_bool_attribute(a, "IsMarking", flag(&RegistrationData::markingSign));
  c::write_opt_bool_attribute(a, "IsPawnshop", flag(&RegistrationData::lombardSign));
  c::write_opt_bool_attribute(a, "IsAssurance", flag(&RegistrationData::insuranceSign));
  c::write_opt_str_attribute(a, "AgentTypes",
                             r ? helpers::bit_list_text(r->paymentAgentTypes, r->listTags.paymentAgentTypes) : std::nullopt);
  c::write_opt_str_attribute(a, "AutomaticNumber", text(&RegistrationData::machineNumber));
  c::write_opt_str_attribute(a, "OFDCompany", text(&RegistrationData::ofdName));
  c::write_opt_str_attribute(a, "OFDCompanyINN", text(&RegistrationData::ofdInn));
  c::write_opt_str_attribute(a, "FNSURL", text(&RegistrationData::fnsSiteUrl));
  c::write_opt_str_attribute(a, "SenderEmail", text(&RegistrationData::sellerEmail));
  return c::element_to_xml("Parameters", a);
}

boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request) {
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  auto data = co_await helpers::read_register_data(context.device);
  if (!data) co_return error_reply(data.error());
  // A drive that cannot tell its format is taken for the oldest one 1C knows.
  auto versions = co_await kkt_device::fs_get_ffd_version(context.device);
  co_return response::kkt_data(kkt_data_table(*data, versions ? *versions : std::nullopt));
}

}  // namespace tessel_service::api::v3004
