/*
 * Builds the version and device-test replies. The test reads the register's identity once, builds
 * the description and writes it into the ok reply as a JSON string.
 */
#include "api/driver_version.hpp"

#include "api/response/response.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_device/info.hpp"

namespace tessel_service::api {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // For "  A1 " the first non-blank is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2 and
  // "A1" remains; all-blank text already returned empty above.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string v3::get_version() {
  return ok_reply(R"({"version":")" + std::string(kDriverVersion) + "\"}");
}

std::string device_description(const std::optional<std::string>& model, const std::optional<std::string>& serial) {
  std::string text;
  if (model) text = "ККТ " + std::string(trimmed(*model));
  if (serial) {
    if (!text.empty()) text += ", ";
    text += "ЗН " + std::string(trimmed(*serial));
  }
  return text;
}

boost::asio::awaitable<std::string> test(const ServiceContext& context) {
  auto info = co_await kkt_device::get_kkt_info(context.device);
  if (!info) co_return error_reply(ApiError(std::move(info.error())));
  std::string description;
  // The description is written as a JSON string value, so a register with neither model nor serial
  // still replies with an empty string.
  docs_parser::json_write::write_string(description, device_description(info->model, info->number));
  co_return ok_reply(description);
}

}  // namespace tessel_service::api
