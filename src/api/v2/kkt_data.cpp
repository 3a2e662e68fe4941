/*
 * Builds interface 2's register data reply. A fixed column list maps each attribute name to either
 * a computed register value or a registration-data field, and register_data_table turns the
 * register data it is given into the table in that column order. get_kkt_data checks the device
 * id, reads the data from the device and wraps the table with response::kkt_data.
 */
#include "api/v2/kkt_data.hpp"

#include "api/open_devices.hpp"
#include "api/response/response.hpp"

namespace tessel_service::api::v2 {

namespace {

using RD = transform::RegistrationData;
using V = helpers::RegisterValue;

// The columns in the order 1C reads them.
constexpr helpers::RegisterColumn kV2KktDataColumns[] = {
    {"FFDVersionFN", V::ffd_version_fn},
    {"FFDVersionKKT", V::ffd_version_kkt},
    {"KKTNumber", &RD::kktRegId},
    {"OrganizationName", &RD::user},
    {"VATIN", &RD::userInn},
    {"AddressSettle", &RD::retailAddress},
    {"TaxVariant", V::taxation_systems},
    {"OfflineMode", &RD::offlineMode},
    {"AutomaticMode", &RD::autoMode},
    {"AutomaticNumber", &RD::machineNumber},
    {"BSOSing", &RD::bsoSign},
    {"CalcOnlineSign", &RD::internetSign},
    {"DataEncryption", &RD::encryptionSign},
    {"OFDVATIN", &RD::ofdInn},
    {"OFDOrganizationName", &RD::ofdName},
    {"KKTSerialNumber", V::kkt_serial_number},
    {"Fiscal", V::fiscal},
    {"FNSerialNumber", V::fn_serial_number},
    {"DocumentNumber", V::document_number},
    {"DateTime", &RD::dateTime},
    {"PlaceSettle", &RD::retailPlace},
    {"ServiceSign", &RD::serviceSign},
    {"SaleExcisableGoods", &RD::exciseDutyProductSign},
    {"SignOfGambling", &RD::gamblingSign},
    {"SignOfLottery", &RD::lotterySign},
    {"SignOfAgent", V::agent_types},
    {"PrinterAutomatic", &RD::printInMachineSign},
    {"SenderEmail", &RD::sellerEmail},
    {"FNSWebSite", &RD::fnsSiteUrl},
};

}  // namespace

// The attributes follow kV2KktDataColumns' order; which of them appear when registration data is
// absent is decided inside register_data_table.
ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data) {
  return helpers::register_data_table(data, kV2KktDataColumns);
}

boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request) {
  // An unknown id ends here with its error reply, before any exchange with the device.
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  // No backend connect precedes this read, unlike the fiscal operations, and a failed read is the
  // reply.
  auto data = co_await helpers::read_register_data(context.device);
  if (!data) co_return error_reply(data.error());
  co_return response::kkt_data(kkt_data_table(*data));
}

}  // namespace tessel_service::api::v2
