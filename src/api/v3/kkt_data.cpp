/*
 * Answers interface 3's register-data request. get_kkt_data checks the device id, reads the
 * register data through helpers::read_register_data and replies with the table from
 * kkt_data_table. That table is rendered by register_data_table from a fixed column list. Each
 * entry is either a RegistrationData member or a RegisterValue kind that the helper fills.
 */
#include "api/v3/kkt_data.hpp"

#include "api/open_devices.hpp"
#include "api/response/response.hpp"

namespace tessel_service::api::v3 {

namespace {

using RD = transform::RegistrationData;
using V = helpers::RegisterValue;

// The columns in the order 1C reads them.
constexpr helpers::RegisterColumn kV3KktDataColumns[] = {
    {"KKTNumber", &RD::kktRegId},
    {"KKTSerialNumber", V::kkt_serial_number},
    {"Fiscal", V::fiscal},
    {"FFDVersionFN", V::ffd_version_fn},
    {"FFDVersionKKT", V::ffd_version_kkt},
    {"FNSerialNumber", V::fn_serial_number},
    {"DocumentNumber", V::document_number},
    {"DateTime", &RD::dateTime},
    {"CompanyName", &RD::user},
    {"INN", &RD::userInn},
    {"SaleAddress", &RD::retailAddress},
    {"SaleLocation", &RD::retailPlace},
    {"TaxationSystems", V::taxation_systems},
    {"IsOffline", &RD::offlineMode},
    {"IsEncrypted", &RD::encryptionSign},
    {"IsService", &RD::serviceSign},
    {"IsExcisable", &RD::exciseDutyProductSign},
    {"IsGambling", &RD::gamblingSign},
    {"IsLottery", &RD::lotterySign},
    {"AgentTypes", V::agent_types},
    {"BSOSing", &RD::bsoSign},
    {"IsOnlineOnly", &RD::internetSign},
    {"IsAutomaticPrinter", &RD::printInMachineSign},
    {"IsAutomatic", &RD::autoMode},
    {"AutomaticNumber", &RD::machineNumber},
    {"OFDCompany", &RD::ofdName},
    {"OFDCompanyINN", &RD::ofdInn},
    {"FNSURL", &RD::fnsSiteUrl},
    {"SenderEmail", &RD::sellerEmail},
};

}  // namespace

// The array order is the attribute order of the table. Changing this order changes what 1C reads.
ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data) {
  return helpers::register_data_table(data, kV3KktDataColumns);
}

boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request) {
  // An unknown id replies here, before any exchange with the register.
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  auto data = co_await helpers::read_register_data(context.device);
  // A failed read ends the request with its error; no partial table is built.
  if (!data) co_return error_reply(data.error());
  co_return response::kkt_data(kkt_data_table(*data));
}

}  // namespace tessel_service::api::v3
