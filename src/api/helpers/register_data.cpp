/*
 * Reads what a register data table needs and builds that table from it. read_register_data awaits
 * the register info, the drive status and the stored registration in that order, and returns the
 * first failed read as an error. register_data_table then walks the caller's columns in their
 * given order. Each column names either a registration field or a RegisterValue, and adds one
 * optional attribute before the "Parameters" element is rendered.
 */
#include "api/helpers/register_data.hpp"

#include "api/data/common/attributes.hpp"
#include "kkt_device/registration_parameters.hpp"

namespace tessel_service::api::helpers {

boost::asio::awaitable<ApiResult<RegisterData>> read_register_data(const kkt_device::Device& device) {
  RegisterData data;
  auto info = co_await kkt_device::get_kkt_info(device);
  // The failure is wrapped in ApiError and returned at once, so the status and registration reads
  // never run.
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
    // A comma goes before every element but the first. {1, 3} gives "1,3"; an empty vector with
    // the tag given gives "" rather than nothing.
    if (!text.empty()) text += ',';
    text += std::to_string(bit);
  }
  return text;
}

ApiResult<std::string> register_data_table(const RegisterData& data, std::span<const RegisterColumn> columns,
                                           const FfdVersionTexts& versions) {
  namespace c = data::common;
  const auto& r = data.registration;
  c::Attributes a;
  for (const auto& column : columns) {
    // Both helpers write under the current column's name, so each branch below only picks the
    // value.
    const auto text = [&](std::optional<std::string> value) { c::write_opt_str_attribute(a, column.name, std::move(value)); };
    const auto flag = [&](std::optional<bool> value) { c::write_opt_bool_attribute(a, column.name, value); };
    // Member-pointer columns go through registration_field, which yields nothing when the register
    // holds no registration.
    if (const auto* field = std::get_if<RegistrationText>(&column.value)) {
      text(registration_field(r, *field));
      continue;
    }
    if (const auto* field = std::get_if<RegistrationFlag>(&column.value)) {
      flag(registration_field(r, *field));
      continue;
    }
    // std::get cannot throw here, because both member-pointer alternatives were handled above and
    // ended with continue.
    switch (std::get<RegisterValue>(column.value)) {
      case RegisterValue::kkt_serial_number: text(data.info.number); break;
      case RegisterValue::fiscal: flag(data.fiscal()); break;
      case RegisterValue::fn_serial_number: text(data.status.number); break;
      case RegisterValue::document_number:
        // The document number is an optional number; optional_number_text turns it into text and
        // keeps it absent when absent.
        text(c::optional_number_text(registration_field(r, &transform::RegistrationData::fiscalDocumentNumber)));
        break;
      case RegisterValue::ffd_version_fn: text(versions.fn); break;
      case RegisterValue::ffd_version_kkt: text(versions.kkt); break;
      case RegisterValue::taxation_systems:
        // Without registration data both lists are absent. With it, listTags decides between no
        // attribute and the joined list.
        text(r ? bit_list_text(r->taxationTypes, r->listTags.taxationTypes) : std::nullopt);
        break;
      case RegisterValue::agent_types:
        text(r ? bit_list_text(r->paymentAgentTypes, r->listTags.paymentAgentTypes) : std::nullopt);
        break;
    }
  }
  return c::element_to_xml("Parameters", a);
}

}  // namespace tessel_service::api::helpers
