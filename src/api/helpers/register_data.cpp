#include "api/helpers/register_data.hpp"

#include "kkt_device/registration_parameters.hpp"

namespace tessel_service::api::helpers {

boost::asio::awaitable<ApiResult<RegisterData>> read_register_data(const kkt_device::Device& device) {
  RegisterData data;
  auto info = co_await kkt_device::get_kkt_info(device);
  if (!info) co_return std::unexpected(ApiError(std::move(info.error())));
  data.info = std::move(*info);
  auto status = co_await kkt_device::fs_get_status(device);
  if (!status) co_return std::unexpected(ApiError(std::move(status.error())));
  data.status = std::move(*status);
  auto registration = co_await kkt_device::read_registration_parameters(device);
  if (!registration) co_return std::unexpected(ApiError(std::move(registration.error())));
  data.registration = std::move(*registration);
  co_return data;
}

std::optional<std::string> bit_list_text(const std::vector<std::uint32_t>& bits, bool given) {
  if (!given) return std::nullopt;
  std::string text;
  for (const auto bit : bits) {
    if (!text.empty()) text += ',';
    text += std::to_string(bit);
  }
  return text;
}

}  // namespace tessel_service::api::helpers
