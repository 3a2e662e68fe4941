#pragma once
// Pure checks the 1C fiscal commands run before anything reaches the register.
//
// Registration checks, on a registration report or a report on changed registration parameters
// built from 1C's table: every breach adds its message, in a fixed order; the messages joined by
// line feeds are the ValidationError's text. A flag counts as set only when present and true; a
// text counts as given when present, even empty.
//   autonomous mode: no encryption, no internet settlements, an operator INN of zeros only (any
//     length; an absent or empty one passes);
//   operator mode: the operator's INN and name (registrations only), the sender's e-mail;
//   a printer in an automatic device is not supported;
//   automatic mode needs the device's number (registrations only).
//
// VAT checks, on a view of a 1C check package: sales and purchases with goods at 18 % or
// 18/118 are refused (returns pass), the first such row deciding the message; and whether any
// goods row is at 20 % or 20/120. Rates are compared byte for byte.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "api/error.hpp"
#include "docs_parser/ffd2/reports.hpp"
#include "docs_parser/ffd4/reports.hpp"

namespace tessel_service::api {

inline constexpr std::string_view kOfflineEncryptionMessage =
    "В случае если ККТ применяется в автономном режиме, запрещается использование ККТ в режиме шифрования данных.";
inline constexpr std::string_view kOfflineInternetMessage =
    "В случае если ККТ применяется в автономном режиме, запрещается использование ККТ для расчетов в сети Интернет.";
inline constexpr std::string_view kOfflineOfdInnMessage =
    "В случае если ККТ применяется в автономном режиме, реквизит «ИНН ОФД» должен иметь значение равное "
    "«000000000000».";
inline constexpr std::string_view kOfdRequisitesMessage =
    "В случае если ККТ применяется в режиме передачи данных ОФД, поля «ИНН ОФД» и «Наименование ОФД» обязательны.";
inline constexpr std::string_view kSellerEmailMessage =
    "В случае если ККТ применяется в режиме передачи данных ОФД, поле «Отправитель email» обязательно.";
inline constexpr std::string_view kPrinterInMachineMessage = "ККТ не поддерживает режим работы «Принтер в автомате».";
inline constexpr std::string_view kMachineNumberMessage =
    "В случае если ККТ применяется в автоматическом режиме, реквизит «Номер автомата» обязателен.";
inline constexpr std::string_view kVat18Message =
    "Операция запрещена. В чеке содержатся предметы расчёта со ставкой НДС 18%.";
inline constexpr std::string_view kVat18118Message =
    "Операция запрещена. В чеке содержатся предметы расчёта с расчётной ставкой НДС 18/118.";

ApiResult<void> validate_fiscal_report(const docs_parser::ffd2::FiscalReport& report);
ApiResult<void> validate_fiscal_report4(const docs_parser::ffd4::FiscalReport& report);
ApiResult<void> validate_fiscal_report_correction(const docs_parser::ffd2::FiscalReportCorrection& report);
ApiResult<void> validate_fiscal_report_correction4(const docs_parser::ffd4::FiscalReportCorrection& report);

// One position of a check package, as the VAT checks see it.
struct VatPosition {
  bool goods_row = false;                 // a fiscal string (not a text or barcode line)
  std::optional<std::string_view> vat_rate;  // its VAT rate text as written
};

// A check package as the VAT checks see it.
struct VatView {
  std::optional<std::uint32_t> operation_type;  // 1 sale, 2 return of sale, 3 purchase, 4 return of purchase
  std::span<const VatPosition> positions;       // in order
};

// The decision on one goods row: the refusal's message for "18/118" or "18" unless the operation
// is a return (2 or 4); none otherwise.
std::optional<std::string_view> vat18_refusal(std::optional<std::uint32_t> operation_type,
                                              std::optional<std::string_view> vat_rate);
// Success, or ValidationError with the message of the first refused goods row.
ApiResult<void> check_vat18_ban(const VatView& package);
// Whether a goods row is at "20" or "20/120".
bool has_vat20_positions(std::span<const VatPosition> positions);

}  // namespace tessel_service::api
