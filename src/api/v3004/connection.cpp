/*
 * Serves interface 3.4's open and getParameters over two connection records of the register: the
 * operator's (OFD) record and the ISM one, whose parameters use the ISM settings group's names.
 * open checks the interface before issuing an id, then reconciles each record in turn with the
 * driver parameters. getParameters reads both records into the parameter store and the settings
 * table.
 */
#include "api/v3004/connection.hpp"

#include "api/data/common/settings.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v3004/kkt_data.hpp"
#include "kkt_device/info.hpp"
#include "kkt_device/parameters.hpp"

namespace tessel_service::api::v3004 {

namespace {

constexpr auto& kIsm = data::common::kIsmSettingsGroup;

// The ISM address and port from the driver parameters, looked up under the ISM group's two names.
std::optional<kkt_device::OfdAddress> wanted_ism_record(const DriverParameters& parameters) {
  return parameters.address_pair(kIsm.address_name, kIsm.port_name);
}

}  // namespace

boost::asio::awaitable<std::string> open(const ServiceContext& context) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  auto info = co_await kkt_device::get_kkt_info(context.device);
  if (!info) co_return error_reply(ApiError(std::move(info.error())));
  // Checked before register_device, so a refused register leaves the next id number unused.
  if (!supports_v3004(*info)) co_return error_reply(ApiError(backend::Error::business(kNoV3004Support)));
  // From here on, the id stays issued even when a later read or write fails.
  std::string id = register_device(context.open_devices);

  auto ofd = co_await kkt_device::read_ofd_address(context.device);
  if (!ofd) co_return error_reply(ApiError(std::move(ofd.error())));
  const auto wanted_ofd = ofd_connection_settings(context.driver_parameters);
  if (open_writes_ofd_address(*ofd, wanted_ofd)) {
    if (auto written = co_await kkt_device::write_ofd_address(context.device, *wanted_ofd); !written) {
      co_return error_reply(ApiError(std::move(written.error())));
    }
  }

  auto ism = co_await kkt_device::read_ism_address(context.device);
  if (!ism) co_return error_reply(ApiError(std::move(ism.error())));
  const auto wanted_ism = wanted_ism_record(context.driver_parameters);
  // The OFD rule decides the ISM write too.
  if (open_writes_ofd_address(*ism, wanted_ism)) {
    if (auto written = co_await kkt_device::write_ism_address(context.device, *wanted_ism); !written) {
      co_return error_reply(ApiError(std::move(written.error())));
    }
  }
  co_return response::device_id(std::move(id));
}

boost::asio::awaitable<std::string> get_parameters(const ServiceContext& context) {
  std::optional<kkt_device::OfdAddress> ofd;
  if (auto read = co_await kkt_device::read_ofd_address(context.device)) ofd = std::move(*read);
  // Called even with no record; the tests show that a stored OFD port is then left as set.
  store_ofd_connection_settings(context.driver_parameters, ofd);
  std::optional<kkt_device::OfdAddress> ism;
  if (auto read = co_await kkt_device::read_ism_address(context.device)) ism = std::move(*read);
  // An ISM record that could not be read leaves the stored ismAddress and ismPort untouched.
  if (ism) context.driver_parameters.store_address_pair(kIsm.address_name, kIsm.port_name, *ism);
  co_return response::data(
      data::common::settings_table({{data::common::kOfdSettingsGroup, ofd}, {kIsm, ism}}));
}

}  // namespace tessel_service::api::v3004
