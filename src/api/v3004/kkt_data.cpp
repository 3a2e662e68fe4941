#include "api/v3004/kkt_data.hpp"

#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "util/utf.hpp"

namespace tessel_service::api::v3004 {

// A missing version text gives false; the text is trimmed, so only exactly "002" passes, and "02",
// "0020" or an empty text do not.
bool supports_v3004(const kkt_device::KktInfo& info) {
  return info.version && util::trim_unicode_space(*info.version) == "002";
}

// A nonzero current version wins over the maximum. For example, current 0 and max 4 give code 4,
// so "1.2"; current 2 and max 4 give code 2, so "1.0".
std::string fn_ffd_version_text(const std::optional<kkt_device::FfdVersions>& versions) {
  if (!versions) return "1.0";
  const auto code = versions->current != 0 ? versions->current : versions->max;
  if (code == 4) return "1.2";
  if (code == 3) return "1.1";
  return "1.0";
}

namespace {

using RD = transform::RegistrationData;
using V = helpers::RegisterValue;

// The columns in the order 1C reads them.
constexpr helpers::RegisterColumn kV3004KktDataColumns[] = {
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
    {"BSOSing", &RD::bsoSign},
    {"IsOnline", &RD::internetSign},
    {"IsAutomaticPrinter", &RD::printInMachineSign},
    {"IsAutomatic", &RD::autoMode},
    {"IsMarking", &RD::markingSign},
    {"IsPawnshop", &RD::lombardSign},
    {"IsAssurance", &RD::insuranceSign},
    {"AgentTypes", V::agent_types},
    {"AutomaticNumber", &RD::machineNumber},
    {"OFDCompany", &RD::ofdName},
    {"OFDCompanyINN", &RD::ofdInn},
    {"FNSURL", &RD::fnsSiteUrl},
    {"SenderEmail", &RD::sellerEmail},
};

}  // namespace

ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data,
                                      const std::optional<kkt_device::FfdVersions>& versions) {
  // The two format attributes are worked out here, the KKT one as "1.2" for a 3.4 register or else
  // helpers::kFfdVersionText; the rest comes from the column list.
  return helpers::register_data_table(
      data, kV3004KktDataColumns,
      {.fn = fn_ffd_version_text(versions),
       .kkt = supports_v3004(data.info) ? "1.2" : std::string(helpers::kFfdVersionText)});
}

boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request) {
  // An unknown id is answered before any register read.
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  auto data = co_await helpers::read_register_data(context.device);
  // A failed register data read is a KktError reply, while a failed version read below is not.
  if (!data) co_return error_reply(data.error());
  // A drive that cannot tell its format is taken for the oldest one 1C knows.
  auto versions = co_await kkt_device::fs_get_ffd_version(context.device);
  // A failed version read becomes std::nullopt, so fn_ffd_version_text gives "1.0" just as for a
  // drive that reports no versions.
  co_return response::kkt_data(kkt_data_table(*data, versions ? *versions : std::nullopt));
}

}  // namespace tessel_service::api::v3004
