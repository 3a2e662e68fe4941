/*
 * Implements the 1C commands as coroutines over a ServiceContext. The device-id commands check or
 * change the context's open-device table; failures from the table or the register come back as
 * error reply text. open and get_parameters move the operator address between the register and the
 * 1C driver parameters. The fiscal helpers take only the backend and return values or ApiResult,
 * leaving the reply to their callers.
 */
#include "api/shared_commands.hpp"

#include "api/data/common/settings.hpp"
#include "api/response/response.hpp"
#include "api/steps.hpp"
#include "backend/settings.hpp"
#include "kkt_device/parameters.hpp"
#include "kkt_device/printing.hpp"

namespace tessel_service::api {

boost::asio::awaitable<std::string> open(const ServiceContext& context) {
  // The connect comes first, so a failed connect returns before any device id is issued.
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  // The id is taken before the register is read, so a failed read or write below still uses up
  // this number.
  std::string id = register_device(context.open_devices);
  auto current = co_await kkt_device::read_ofd_address(context.device);
  if (!current) co_return error_reply(ApiError(std::move(current.error())));
  const auto wanted = ofd_connection_settings(context.driver_parameters);
  // Without a wanted record nothing is written; otherwise the comparison in
  // open_writes_ofd_address decides whether to write.
  if (open_writes_ofd_address(*current, wanted)) {
    if (auto written = co_await kkt_device::write_ofd_address(context.device, *wanted); !written) {
      co_return error_reply(ApiError(std::move(written.error())));
    }
  }
  co_return response::device_id(std::move(id));
}

bool open_writes_ofd_address(const std::optional<kkt_device::OfdAddress>& current,
                             const std::optional<kkt_device::OfdAddress>& wanted) {
  if (!wanted) return false;
  if (!current) return true;
  // The optionals compare by presence and value. For example, current {"a", 1} against wanted
  // {"a", no port} gives ports that differ, so the wanted record is written.
  return current->address != wanted->address || current->port != wanted->port;
}

boost::asio::awaitable<std::string> close(const ServiceContext& context, std::string device_id) {
  // The check turns an unknown id into the UnknownDeviceId reply before anything is removed.
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return error_reply(known.error());
  context.open_devices.remove(device_id);  // another caller may have removed it meanwhile
  co_return ok_reply();
}

std::string ping() { return ok_reply("\"pong\""); }

boost::asio::awaitable<std::string> set_parameter(const ServiceContext& context, std::string name, std::string value) {
  context.driver_parameters.set(std::move(name), std::move(value));
  co_return ok_reply();
}

boost::asio::awaitable<std::string> get_parameters(const ServiceContext& context) {
  auto read = co_await kkt_device::read_ofd_address(context.device);
  std::optional<kkt_device::OfdAddress> current;
  if (read) current = std::move(*read);  // a failed read counts as no record
  // This runs on both branches; on a failed read it gets an empty optional.
  store_ofd_connection_settings(context.driver_parameters, current);
  co_return response::data(data::common::settings_table({{data::common::kOfdSettingsGroup, current}}));
}

boost::asio::awaitable<std::string> get_line_length(const ServiceContext& context, std::string device_id) {
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return error_reply(known.error());
  // The register is never asked, so this answers even when the register is disconnected.
  co_return ok_reply(R"({"len":32})");
}

boost::asio::awaitable<std::string> open_cash_drawer(const ServiceContext& context, std::string device_id) {
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return error_reply(known.error());
  if (auto pulsed = co_await kkt_device::open_cash_drawer(context.device); !pulsed) {
    co_return error_reply(ApiError(std::move(pulsed.error())));
  }
  co_return ok_reply();
}

boost::asio::awaitable<bool> should_print(const backend::Backend& backend, bool is_receipt) {
  auto flag = co_await backend::settings::get_setting(backend, "1c_print_flag");
  // A failed read (outer empty) and an unset setting (inner empty) both print everything.
  if (!flag || !*flag) co_return true;
  if (**flag == "none") co_return false;
  if (**flag == "service") co_return !is_receipt;
  co_return true;
}

boost::asio::awaitable<ApiResult<void>> check_ffd(const backend::Backend& backend, bool requires_ffd_1_2) {
  // The boolean selects which format version the backend is asked to check against.
  auto checked = co_await backend.check_fiscal_storage_ffd(requires_ffd_1_2 ? backend::RequestedFfd::Ffd12
                                                                            : backend::RequestedFfd::Ffd105);
  if (!checked) co_return std::unexpected(ApiError(std::move(checked.error())));
  co_return ApiResult<void>{};
}

boost::asio::awaitable<ApiResult<double>> cash_balance(const backend::Backend& backend) {
  auto kopecks = co_await backend.current_cashbox();
  if (!kopecks) co_return std::unexpected(ApiError(std::move(kopecks.error())));
  // The product is not rounded. For example, 57 kopecks gives 0.5700000000000001, not 0.57.
  co_return static_cast<double>(*kopecks) * 0.01;
}

}  // namespace tessel_service::api
