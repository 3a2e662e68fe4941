/*
 * Helpers the report builders share. Two read mode flags out of optional registration data, and
 * the rest append validation messages for printed requisites, the cashier and additional
 * requisites. The checks return nothing and only add to `messages`, so a caller sees every problem
 * found before deciding.
 */
#include "kkt_device/report_checks.hpp"

#include "validation/texts.hpp"

namespace kkt_device::report_checks {

std::optional<bool> auto_mode(const std::optional<transform::RegistrationData>& registration) {
  // No registration data gives nullopt; otherwise the stored flag is returned as it is, and it may
  // itself be absent.
  if (!registration) return std::nullopt;
  return registration->autoMode;
}

bool offline_mode(const std::optional<transform::RegistrationData>& registration) {
  // Absent data or an absent flag both count as not offline.
  return registration && registration->offlineMode.value_or(false);
}

void check_print_requisites(validation::Messages& messages, bool print, const validation::Text& user,
                            const validation::Text& address, const validation::Text& place) {
  // All required checks come before any length check, so a missing user is reported ahead of any
  // length message.
  if (!print) return;
  validation::require(messages, validation::name::kUser, user);
  validation::require(messages, validation::name::kRetailAddress, address);
  validation::require(messages, validation::name::kRetailPlace, place);
  validation::check_length(messages, validation::name::kUser, user, kMaxUser);
  validation::check_length(messages, validation::name::kRetailAddress, address, kMaxRetailAddress);
  validation::check_length(messages, validation::name::kRetailPlace, place, kMaxRetailPlace);
}

void check_cashier(validation::Messages& messages, const std::optional<transform::RegistrationData>& registration,
                   const validation::Text& cashier, const validation::Text& cashier_inn) {
  // The comparison holds only when autoMode is present and false. Absent data or an absent flag
  // leaves the cashier optional.
  if (auto_mode(registration) == false) validation::require(messages, validation::name::kOperator, cashier);
  // The length and INN checks run whatever the mode is.
  validation::check_length(messages, validation::name::kOperator, cashier, kMaxOperator);
  validation::check_inn(messages, validation::name::kOperatorInn, cashier_inn, validation::AllZeroInn::refused);
}

void check_additional(validation::Messages& messages, std::string_view property_name, const validation::Text& property,
                      std::string_view data_name, const validation::Text& data) {
  validation::check_length(messages, property_name, property, kMaxAdditionalProperty);
  validation::check_base64(messages, data_name, data);
}

}  // namespace kkt_device::report_checks
