#pragma once
// Checks and completion steps that the report builders (shift opening and closing, state report,
// closing of the fiscal drive) share across both format versions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transform/registration_data.hpp"
#include "validation/field_checks.hpp"
#include "validation/validation_error.hpp"

namespace kkt_device::report_checks {

// Names of the reports' own requisites, as the messages quote them.
namespace name {
inline constexpr std::string_view kOpenShiftProperty = "Дополнительный реквизит ООС";
inline constexpr std::string_view kOpenShiftData = "Дополнительные данные ООС";
inline constexpr std::string_view kCloseShiftProperty = "Дополнительный реквизит ОЗС";
inline constexpr std::string_view kCloseShiftData = "Дополнительные данные ОЗС";
inline constexpr std::string_view kStateReportProperty = "Дополнительный реквизит ОТР";
inline constexpr std::string_view kStateReportData = "Дополнительные данные ОТР";
inline constexpr std::string_view kCloseArchiveProperty = "Дополнительный реквизит ОЗФН";
inline constexpr std::string_view kCloseArchiveData = "Дополнительные данные ОЗФН";
// The registration reports' requisites.
// clang-format off
inline constexpr std::string_view kUser = "Наименование пользователя";
inline constexpr std::string_view kUserInn = "ИНН пользователя";
inline constexpr std::string_view kTaxationTypes = "Системы налогообложения";
inline constexpr std::string_view kKktRegId = "Регистрационный номер ККТ";
inline constexpr std::string_view kMachineNumber = "Номер автомата";
inline constexpr std::string_view kPaymentAgentTypes = "Признак агента";
inline constexpr std::string_view kOperator = "Кассир";
inline constexpr std::string_view kOperatorInn = "ИНН кассира";
inline constexpr std::string_view kRetailAddress = "Адрес расчетов";
inline constexpr std::string_view kRetailPlace = "Место расчетов";
inline constexpr std::string_view kFnsSiteUrl = "Адрес сайта ФНС";
inline constexpr std::string_view kSellerEmail = "Адрес электронной почты отправителя чека";
inline constexpr std::string_view kOfdInn = "ИНН ОФД";
inline constexpr std::string_view kOfdName = "Наименование ОФД";
inline constexpr std::string_view kOfflineMode = "Признак автономного режима";
inline constexpr std::string_view kPrintInMachineSign = "Признак установки принтера в автомате";
inline constexpr std::string_view kBsoSign = "Признак АС БСО";
inline constexpr std::string_view kEncryptionSign = "Признак шифрования";
inline constexpr std::string_view kAutoMode = "Признак автоматического режима";
inline constexpr std::string_view kInternetSign = "Признак ККТ для расчетов только в Интернет";
inline constexpr std::string_view kExciseDutyProductSign = "Продажа подакцизного товара";
inline constexpr std::string_view kGamblingSign = "Признак проведения азартных игр";
inline constexpr std::string_view kLotterySign = "Признак проведения лотереи";
inline constexpr std::string_view kAdditionalProperty = "Дополнительный реквизит ОР";
inline constexpr std::string_view kAdditionalData = "Дополнительные данные ОР";
inline constexpr std::string_view kCorrectionReasonCodes = "Коды причин изменения сведений о ККТ";
// clang-format on
}  // namespace name

// Longest texts the drive takes for these requisites, in IBM866 characters.
inline constexpr std::size_t kMaxUser = 256;
inline constexpr std::size_t kMaxRetailAddress = 256;
inline constexpr std::size_t kMaxRetailPlace = 256;
inline constexpr std::size_t kMaxOperator = 64;
inline constexpr std::size_t kMaxAdditionalProperty = 32;

// The register works in automatic mode (1001) by its registration: true, false, or absent when
// either the data or the flag is absent.
std::optional<bool> auto_mode(const std::optional<transform::RegistrationData>& registration);
// True only when the registration data say the register works offline (1002).
bool offline_mode(const std::optional<transform::RegistrationData>& registration);

// A printed report names the user and where the settlements take place: when `print` is set,
// user, address and place are required (in that order), then their lengths are checked. With
// `print` clear none of the three is looked at.
void check_print_requisites(validation::Messages& messages, bool print, const validation::Text& user,
                            const validation::Text& address, const validation::Text& place);

// The cashier: required when the registration data say automatic mode is off; at most 64
// characters; the cashier's INN valid (the all-zero INN refused).
void check_cashier(validation::Messages& messages, const std::optional<transform::RegistrationData>& registration,
                   const validation::Text& cashier, const validation::Text& cashier_inn);

// An FFD 1.2 report's additional requisite (at most 32 characters) and additional data (Base64
// of at most 32 bytes).
void check_additional(validation::Messages& messages, std::string_view property_name, const validation::Text& property,
                      std::string_view data_name, const validation::Text& data);

// The read-back report takes the request's user, address and place where the drive gave none; a
// value the drive returned stays.
template <class Document, class Request>
void fill_settlement_requisites(Document& document, const Request& request) {
  if (!document.user) document.user = request.user;
  if (!document.retailAddress) document.retailAddress = request.retailAddress;
  if (!document.retailPlace) document.retailPlace = request.retailPlace;
}

// The registration data a registration or re-registration report of either format version
// carries; a field only one version has is taken where the record has it. "code" is 1 for both
// kinds of report (it never reaches parameter 0xF100, so a read of the register leaves it absent).
template <class Report>
transform::RegistrationData registration_data_from(const Report& r) {
  transform::RegistrationData d;
  d.code = 1;
  d.documentFormatVersion = r.documentFormatVersion;
  d.dateTime = r.dateTime;
  d.fiscalDocumentNumber = r.fiscalDocumentNumber;
  d.fiscalDriveNumber = r.fiscalDriveNumber;
  d.user = r.user;
  d.userInn = r.userInn;
  d.taxationTypes = r.taxationTypes.value_or(std::vector<std::uint32_t>{});
  d.kktRegId = r.kktRegId;
  d.machineNumber = r.machineNumber;
  if constexpr (requires { r.paymentAgentTypes; })
    d.paymentAgentTypes = r.paymentAgentTypes.value_or(std::vector<std::uint32_t>{});
  d.kktNumber = r.kktNumber;
  d.operator_ = r.operator_;
  d.operatorInn = r.operatorInn;
  d.retailAddress = r.retailAddress;
  d.retailPlace = r.retailPlace;
  d.fnsSiteUrl = r.fnsSiteUrl;
  d.sellerEmail = r.sellerEmail;
  d.ofdInn = r.ofdInn;
  d.ofdName = r.ofdName;
  d.kktVersion = r.kktVersion;
  d.documentKktVersion = r.documentKktVersion;
  d.documentFdVersion = r.documentFdVersion;
  if constexpr (requires { r.additionalProperty; }) d.additionalProperty = r.additionalProperty;
  if constexpr (requires { r.additionalData; }) d.additionalData = r.additionalData;
  d.offlineMode = r.offlineMode;
  d.printInMachineSign = r.printInMachineSign;
  d.bsoSign = r.bsoSign;
  d.encryptionSign = r.encryptionSign;
  d.autoMode = r.autoMode;
  d.internetSign = r.internetSign;
  d.exciseDutyProductSign = r.exciseDutyProductSign;
  d.serviceSign = r.serviceSign;
  if constexpr (requires { r.markingSign; }) d.markingSign = r.markingSign;
  d.gamblingSign = r.gamblingSign;
  d.lotterySign = r.lotterySign;
  if constexpr (requires { r.lombardSign; }) d.lombardSign = r.lombardSign;
  if constexpr (requires { r.insuranceSign; }) d.insuranceSign = r.insuranceSign;
  return d;
}

}  // namespace kkt_device::report_checks
