/*
 * Runs the pure pre-register checks on registration reports and on the VAT rates of a check
 * package. One template serves all four report types, and ReportKind decides whether the
 * OFD-requisites and machine-number rules apply. Every breach appends its message, so the caller
 * gets all of them at once, joined by line feeds into one validation error. The VAT helpers scan
 * positions in order and look only at goods rows.
 */
#include "api/report_checks.hpp"

#include <string>
#include <vector>

namespace tessel_service::api {

namespace {

// An absent flag counts as unset, so only a present true triggers a rule.
bool set(const std::optional<bool>& flag) { return flag.value_or(false); }

// Which rules a check applies: a registration all of them, a changed registration fewer.
enum class ReportKind { registration, correction };

template <class Report>
ApiResult<void> validate(const Report& report, ReportKind kind) {
  std::vector<std::string_view> messages;
  if (set(report.offlineMode)) {
    if (set(report.encryptionSign)) messages.push_back(kOfflineEncryptionMessage);
    if (set(report.internetSign)) messages.push_back(kOfflineInternetMessage);
    // The INN breaches the rule if any character is not '0'. An absent INN, an empty one, or zeros
    // of any length all pass.
    if (report.ofdInn && report.ofdInn->find_first_not_of('0') != std::string::npos) {
      messages.push_back(kOfflineOfdInnMessage);
    }
  } else {
    // This branch covers every report whose offlineMode is not a present true. A given but empty
    // text satisfies these presence checks.
    if (kind == ReportKind::registration && (!report.ofdInn || !report.ofdName)) {
      messages.push_back(kOfdRequisitesMessage);
    }
    if (!report.sellerEmail) messages.push_back(kSellerEmailMessage);
  }
  // This rule and the one below apply in both modes, after the mode rules, which keeps the message
  // order fixed.
  if (set(report.printInMachineSign)) messages.push_back(kPrinterInMachineMessage);
  if (kind == ReportKind::registration && set(report.autoMode) && !report.machineNumber) {
    messages.push_back(kMachineNumberMessage);
  }
  if (messages.empty()) return {};
  std::string text;
  for (const auto message : messages) {
    // A line feed goes only between messages, so a single breach yields its message unchanged.
    if (!text.empty()) text.push_back('\n');
    text.append(message);
  }
  return std::unexpected(ApiError::validation(std::move(text)));
}

}  // namespace

ApiResult<void> validate_fiscal_report(const docs_parser::ffd2::FiscalReport& report) {
  return validate(report, ReportKind::registration);
}
ApiResult<void> validate_fiscal_report4(const docs_parser::ffd4::FiscalReport& report) {
  return validate(report, ReportKind::registration);
}
ApiResult<void> validate_fiscal_report_correction(const docs_parser::ffd2::FiscalReportCorrection& report) {
  return validate(report, ReportKind::correction);
}
ApiResult<void> validate_fiscal_report_correction4(const docs_parser::ffd4::FiscalReportCorrection& report) {
  return validate(report, ReportKind::correction);
}

std::optional<std::string_view> vat18_refusal(std::optional<std::uint32_t> operation_type,
                                              std::optional<std::string_view> vat_rate) {
  // Returns (2 and 4) are never refused, and an absent operation type is treated like a sale.
  // Rates must match exactly, so "18.0" or "18 " passes.
  if (operation_type == 2u || operation_type == 4u || !vat_rate) return std::nullopt;
  if (*vat_rate == "18/118") return kVat18118Message;
  if (*vat_rate == "18") return kVat18Message;
  return std::nullopt;
}

ApiResult<void> check_vat18_ban(const VatView& package) {
  for (const auto& position : package.positions) {
    // Rows that are not goods rows are skipped, even when they carry rate 18.
    if (!position.goods_row) continue;
    // The first refused row ends the scan, so its message is the one reported.
    if (const auto refusal = vat18_refusal(package.operation_type, position.vat_rate)) {
      return std::unexpected(ApiError::validation(std::string(*refusal)));
    }
  }
  return {};
}

bool has_vat20_positions(std::span<const VatPosition> positions) {
  for (const auto& position : positions) {
    // Exact byte comparison: "20 " or "20.0" does not count.
    if (position.goods_row && (position.vat_rate == "20" || position.vat_rate == "20/120")) return true;
  }
  return false;
}

}  // namespace tessel_service::api
