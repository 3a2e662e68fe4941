#include "api/v2/kkt_data.hpp"

#include "api/data/common/attributes.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"

namespace tessel_service::api::v2 {

ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data) {
  using transform::RegistrationData;
  namespace c = data::common;
  const auto& r = data.registration;
  const auto text = [&r](std::optional<std::string> RegistrationData::*field) { return helpers::registration_field(r, field); };
  const auto flag = [&r](std::optional<bool> RegistrationData::*field) { return helpers::registration_field(r, field); };
  const auto number = helpers::registration_field(r, &RegistrationData::fiscalDocumentNumber);

  c::Attributes a;
  c::write_str_attribute(a, "FFDVersionFN", std::string(helpers::kFfdVersionText));
  c::write_str_attribute(a, "FFDVersionKKT", std::string(helpers::kFfdVersionText));
  c::write_opt_str_attribute(a, "KKTNumber", text(&RegistrationData::kktRegId));
  c::write_opt_str_attribute(a, "OrganizationName", text(&RegistrationData::user));
  c::write_opt_str_attribute(a, "VATIN", text(&RegistrationData::userInn));
  c::write_opt_str_attribute(a, "AddressSettle", text(&RegistrationData::retailAddress));
  c::write_opt_str_attribute(a, "TaxVariant",
                             r ? helpers::bit_list_text(r->taxationTypes, r->listTags.taxationTypes) : std::nullopt);
  c::write_opt_bool_attribute(a, "OfflineMode", flag(&RegistrationData::offlineMode));
  c::write_opt_bool_attribute(a, "AutomaticMode", flag(&RegistrationData::autoMode));
  c::write_opt_str_attribute(a, "AutomaticNumber", text(&RegistrationData::machineNumber));
  c::write_opt_bool_attribute(a, "BSOSing", flag(&RegistrationData::bsoSign));
  c::write_opt_bool_attribute(a, "CalcOnlineSign", flag(&RegistrationData::internetSign));
  c::write_opt_bool_attribute(a, "DataEncryption", flag(&RegistrationData::encryptionSign));
  c::write_opt_str_attribute(a, "OFDVATIN", text(&RegistrationData::ofdInn));
  c::write_opt_str_attribute(a, "OFDOrganizationName", text(&RegistrationData::ofdName));
  c::write_opt_str_attribute(a, "KKTSerialNumber", data.info.number);
  c::write_opt_bool_attribute(a, "Fiscal", data.fiscal());
  c::write_str_attribute(a, "FNSerialNumber", data.status.number);
  c::write_opt_str_attribute(a, "DocumentNumber", c::optional_number_text(number));
  c::write_opt_str_attribute(a, "DateTime", text(&RegistrationData::dateTime));
  c::write_opt_str_attribute(a, "PlaceSettle", text(&RegistrationData::retailPlace));
  c::write_opt_bool_attribute(a, "ServiceSign", flag(&RegistrationData::serviceSign));
  c::write_opt_bool_attribute(a, "SaleExcisableGoods", flag(&RegistrationData::exciseDutyProductSign));
  c::write_opt_bool_attribute(a, "SignOfGambling", flag(&RegistrationData::gamblingSign));
  c::write_opt_bool_attribute(a, "SignOfLottery", flag(&RegistrationData::lotterySign));
  c::write_opt_str_attribute(a, "SignOfAgent",
                             r ? helpers::bit_list_text(r->paymentAgentTypes, r->listTags.paymentAgentTypes) : std::nullopt);
  c::write_opt_bool_attribute(a, "PrinterAutomatic", flag(&RegistrationData::printInMachineSign));
  c::write_opt_str_attribute(a, "SenderEmail", text(&RegistrationData::sellerEmail));
  c::write_opt_str_attribute(a, "FNSWebSite", text(&RegistrationData::fnsSiteUrl));
  return c::element_to_xml("Parameters", a);
}

boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request) {
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  auto data = co_await helpers::read_register_data(context.device);
  if (!data) co_return error_reply(data.error());
  co_return response::kkt_data(kkt_data_table(*data));
}

}  // namespace tessel_service::api::v2
