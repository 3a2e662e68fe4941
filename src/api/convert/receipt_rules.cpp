/*
 * Implements the shared conversion rules over plain values: saturating kopeck arithmetic, a
 * byte-exact VAT rate table, per-item VAT, price, agent and supplier records, and the payment
 * split with change. item_vat yields an ItemVat, which VatSums::add folds into the receipt's six
 * sums. payment_sums yields the cash part that change compares against, and log_change writes the
 * result. None of these functions keeps state between calls.
 */
#include "api/convert/receipt_rules.hpp"

#include <cmath>
#include <limits>

#include "util/log.hpp"

namespace tessel_service::api::convert {

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

struct NamedRate {
  std::string_view text;
  VatRate rate;
};

// Each entry gives the rate code, the receipt sum it feeds, and the VAT fraction. "20" and
// "20/120" differ only in code and sum, so 12000 kopecks at either gives 12000 × 20 ÷ 120 = 2000.
constexpr NamedRate kRates[] = {
    {"18", {1, VatSum::nds18, 18, 118}},          {"20", {1, VatSum::nds18, 20, 120}},
    {"10", {2, VatSum::nds10, 10, 110}},          {"18/118", {3, VatSum::nds18118, 18, 118}},
    {"20/120", {3, VatSum::nds18118, 20, 120}},   {"10/110", {4, VatSum::nds10110, 10, 110}},
    {"0", {5, VatSum::nds0, 0, 0}},               {"none", {6, VatSum::ndsNo, 0, 0}},
};

// Formats an amount for the change log line as Some(n) or None.
std::string optional_amount(const std::optional<std::uint64_t>& amount) {
  return amount ? "Some(" + std::to_string(*amount) + ")" : std::string("None");
}

}  // namespace

// kLargest − b never underflows, and a exceeding it means a + b would wrap. So kLargest − 1 plus 5
// gives kLargest.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > kLargest - b ? kLargest : a + b; }

std::uint64_t kopecks_from_double(double kopecks) {
  const double rounded = std::round(kopecks);
  // NaN must be tested on its own, since every comparison with it is false. std::round goes half
  // away from zero, so 12.5 gives 13, and −12.5 gives −13, which becomes 0.
  if (std::isnan(rounded) || rounded <= 0) return 0;
  // 2^64 is exact as a double; everything from it on saturates.
  if (rounded >= 18446744073709551616.0) return kLargest;
  return static_cast<std::uint64_t>(rounded);
}

std::optional<VatRate> vat_rate(std::string_view text) {
  // A linear scan with exact comparison, so "20%", " 20" and "NONE" find nothing.
  for (const auto& row : kRates) {
    if (row.text == text) return row.rate;
  }
  return std::nullopt;
}

ItemVat item_vat(std::optional<std::string_view> rate_text, std::uint64_t sum, std::optional<std::uint64_t> given) {
  if (!rate_text) return {};
  const auto rate = vat_rate(*rate_text);
  if (!rate) return {};
  // Without VAT the row carries a VAT sum of 0 and adds its cost: that is what the document's
  // checks and the drive expect, whatever VAT 1C gave with the row.
  if (rate->denominator == 0) return {rate->nds, 0, rate->sum, sum};
  // Computed as double(sum) × numerator, then ÷ denominator: 10000 at 20/120 is 1666.67, rounded
  // to 1667.
  const std::uint64_t nds_sum =
      (given && *given != 0) ? *given
                             : kopecks_from_double(static_cast<double>(sum) * rate->numerator / rate->denominator);
  // With a real rate, the receipt sum gains the VAT itself, not the row's amount.
  return {rate->nds, nds_sum, rate->sum, nds_sum};
}

void VatSums::add(const ItemVat& vat) {
  if (!vat.adds_to) return;
  // The enum's values index the array directly, so VatSum's order must match the six slots of
  // amounts.
  auto& amount = amounts[static_cast<std::size_t>(*vat.adds_to)];
  amount = add_saturating(amount, vat.adds);
}

std::optional<std::uint64_t> item_price(std::optional<std::uint64_t> given, std::uint64_t sum,
                                        std::optional<double> quantity) {
  if (given) return given;
  if (!quantity) return std::nullopt;
  // Quantity 0 makes a positive sum infinite, which saturates, and makes 0 ÷ 0 NaN, which gives 0.
  // A negative quantity gives 0.
  return kopecks_from_double(static_cast<double>(sum) / *quantity);
}

std::optional<std::vector<std::string>> one_phone(const std::optional<std::string>& phone) {
  if (!phone) return std::nullopt;
  return std::vector<std::string>{*phone};
}

bool any_field(const data::AgentData& agent) {
  // A present but empty string counts as a field here.
  return agent.operation || agent.agent_phone || agent.payment_processor_phone || agent.transfer_operator_phone ||
         agent.transfer_operator_name || agent.transfer_operator_address || agent.transfer_operator_inn;
}

bool any_field(const data::VendorData& vendor) { return vendor.phone || vendor.name || vendor.inn; }

std::optional<docs_parser::ffd2::AgentData> item_agent_data(const data::AgentData& agent) {
  if (!any_field(agent)) return std::nullopt;
  docs_parser::ffd2::AgentData out;
  out.agentOperation = agent.operation;
  out.paymentAgentPhone = one_phone(agent.agent_phone);               // 1073
  out.paymentProviderPhone = one_phone(agent.payment_processor_phone);  // 1074
  out.agentPhone = one_phone(agent.transfer_operator_phone);          // 1075
  out.paymentProviderName = agent.transfer_operator_name;
  out.paymentProviderAddress = agent.transfer_operator_address;
  out.paymentProviderInn = agent.transfer_operator_inn;
  return out;
}

ItemProvider item_provider(const data::VendorData& vendor) {
  if (!any_field(vendor)) return {};
  ItemProvider out;
  out.data = docs_parser::ffd2::ProviderData{one_phone(vendor.phone), vendor.name};
  out.inn = vendor.inn;
  return out;
}

std::optional<std::string> buyer_contact(const std::optional<std::string>& email,
                                         const std::optional<std::string>& phone) {
  if (email && !email->empty()) return email;
  if (phone && !phone->empty()) return phone;
  return std::nullopt;
}

PaymentSums payment_sums(std::uint64_t total, const NonCash& non_cash) {
  PaymentSums sums;
  sums.ecash_total = non_cash.electronic.value_or(0);
  sums.prepaid = non_cash.prepaid.value_or(0);
  sums.credit = non_cash.credit.value_or(0);
  sums.provision = non_cash.provision.value_or(0);
  const std::uint64_t other =
      add_saturating(add_saturating(sums.ecash_total, sums.prepaid), add_saturating(sums.credit, sums.provision));
  // Non-cash sums are added with saturation, so even two kLargest values compare above the total
  // and leave the cash part at 0.
  sums.cash_total = other > total ? 0 : total - other;
  return sums;
}

Change change(std::optional<std::uint64_t> cash, std::uint64_t cash_total) {
  Change out;
  // Absent cash leaves both fields empty, and a cash of 0 gives no received amount.
  if (cash && *cash != 0) out.received = cash;
  if (cash && *cash > cash_total) out.back = *cash - cash_total;
  return out;
}

void log_change(std::string_view target, const Change& change) {
  auto& log = util::log::get(target);
  // The level check keeps optional_amount's string building out of runs where debug is off.
  if (log.should_log(spdlog::level::debug)) {
    log.debug("Расчёт сдачи: получено {}, сдача {}", optional_amount(change.received), optional_amount(change.back));
  }
}

}  // namespace tessel_service::api::convert
