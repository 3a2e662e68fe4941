#pragma once
// The row and sum rules every 1C check conversion shares (interfaces 2, 3 and 3.4), over plain
// values so each conversion keeps its own record shapes and differences.
//
//   VAT       a rate text, compared byte for byte, gives the item's `nds` code and `ndsSum`, and
//             the receipt sum it adds to:
//               "18" "20" → 1, nds18       "10" → 2, nds10      "18/118" "20/120" → 3, nds18118
//               "10/110" → 4, nds10110     "0" → 5, nds0        "none" → 6, ndsNo
//             For codes 1–4 `ndsSum` is the VAT given with the row, unless it is absent or 0 (a
//             given VAT of 0 counts as none): then sum × numerator ÷ denominator in doubles (in
//             this order), to kopecks by the money rule; the receipt sum adds `ndsSum`. For 5 and
//             6 `ndsSum` is 0 (present) whatever VAT is given, as the document's checks and the
//             drive expect of a row without VAT; the receipt sum adds the item's sum (nds0 and
//             ndsNo are amounts at 0 % and without VAT). Any other text (or none) gives no code,
//             no VAT sum and adds to nothing.
//   price     the given price; else, with a quantity, sum ÷ quantity to kopecks by the money rule
//             (quantity 0: a positive sum saturates to the largest value, sum 0 gives 0); else none.
//   sums      every addition saturates at the largest value instead of wrapping, so an overflow
//             reaches the document's range checks as an amount they refuse, never as a small
//             wrapped total.
//   agents    the phones go by role: the paying agent's to tag 1073, the payment-accepting
//             operator's to 1074, the money-transfer operator's to 1075 (at receipt and at item
//             level; the item's record names them paymentAgentPhone, paymentProviderPhone,
//             agentPhone). Nothing is added when every field of the agent data is absent.
//   payments  the cash part is the total less the non-cash payments (0 when they exceed it); the
//             1C cash amount is only what was received: cashReceived when not 0, cashBack when it
//             exceeds the cash part. The change is logged at debug level as "Расчёт сдачи:
//             получено <received>, сдача <back>" under the conversion's target.
//   site      kTaxServiceSite: the tax service's site where a 1C table gives none.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/data/sub_elements.hpp"
#include "docs_parser/ffd2/receipts.hpp"
#include "docs_parser/ffd2/rows.hpp"

namespace tessel_service::api::convert {

// The host of the tax service's website (16 characters), for fnsSiteUrl where 1C gives none.
inline constexpr std::string_view kTaxServiceSite = "www.nalog.gov.ru";

// a + b, the largest value instead of a wrapped one.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b);
// Kopecks of an amount computed in kopecks as a double: rounded half away from zero, negative
// and not-a-number 0, beyond the range the largest value.
std::uint64_t kopecks_from_double(double kopecks);

// ---- VAT ----------------------------------------------------------------------------------

enum class VatSum : std::uint8_t { nds18, nds10, nds18118, nds10110, nds0, ndsNo };

struct VatRate {
  std::uint32_t nds = 0;          // the FFD 1.05 rate code
  VatSum sum = VatSum::nds18;     // the receipt sum it adds to
  std::uint32_t numerator = 0;    // 0 for "0" and "none": no VAT, the receipt sum adds the cost
  std::uint32_t denominator = 0;
};

// The rate of a 1C VAT text; none for any text outside the table.
std::optional<VatRate> vat_rate(std::string_view text);

struct ItemVat {
  std::optional<std::uint32_t> nds;
  std::optional<std::uint64_t> nds_sum;
  std::optional<VatSum> adds_to;
  std::uint64_t adds = 0;  // what the item adds to `adds_to`: its VAT, or its sum without VAT
};
// The item's VAT by the rule at the top: `given` is the row's VAT amount, if any.
ItemVat item_vat(std::optional<std::string_view> rate, std::uint64_t sum, std::optional<std::uint64_t> given);

// The six VAT sums of a receipt.
struct VatSums {
  std::array<std::uint64_t, 6> amounts{};

  // Adds the item's `adds` to its sum (saturating); nothing for an item without a rate.
  void add(const ItemVat& vat);
  std::uint64_t operator[](VatSum sum) const { return amounts[static_cast<std::size_t>(sum)]; }

  // Sets the six fields of a receipt or correction receipt, each present only when not 0.
  template <class Document>
  void apply(Document& document) const {
    const auto present = [](std::uint64_t v) { return v != 0 ? std::optional<std::uint64_t>(v) : std::nullopt; };
    document.nds18 = present((*this)[VatSum::nds18]);
    document.nds10 = present((*this)[VatSum::nds10]);
    document.nds0 = present((*this)[VatSum::nds0]);
    document.ndsNo = present((*this)[VatSum::ndsNo]);
    document.nds18118 = present((*this)[VatSum::nds18118]);
    document.nds10110 = present((*this)[VatSum::nds10110]);
  }
};

// ---- Price --------------------------------------------------------------------------------

std::optional<std::uint64_t> item_price(std::optional<std::uint64_t> given, std::uint64_t sum,
                                        std::optional<double> quantity);

// ---- Agents and suppliers -----------------------------------------------------------------

// A list of the one value; none without it.
std::optional<std::vector<std::string>> one_phone(const std::optional<std::string>& phone);

bool any_field(const data::AgentData& agent);
bool any_field(const data::VendorData& vendor);

// The item's agent record; none when every field is absent.
std::optional<docs_parser::ffd2::AgentData> item_agent_data(const data::AgentData& agent);

// The item's supplier record and INN; none when every field is absent.
struct ItemProvider {
  std::optional<docs_parser::ffd2::ProviderData> data;
  std::optional<std::string> inn;
};
ItemProvider item_provider(const data::VendorData& vendor);

// The receipt-level agent fields of a receipt or correction receipt; nothing when every field is
// absent.
template <class Document>
void apply_agent_data(Document& document, const data::AgentData& agent) {
  if (!any_field(agent)) return;
  document.paymentAgentOperation = agent.operation;
  document.paymentAgentPhone = one_phone(agent.agent_phone);
  document.operatorToReceivePhone = one_phone(agent.payment_processor_phone);
  document.operatorPhoneToTransfer = one_phone(agent.transfer_operator_phone);
  document.operatorTransferName = agent.transfer_operator_name;
  document.operatorTransferAddress = agent.transfer_operator_address;
  document.operatorTransferInn = agent.transfer_operator_inn;
}

// The receipt-level supplier phone; nothing when every field is absent (name and INN are not
// used at this level).
template <class Document>
void apply_provider_phone(Document& document, const data::VendorData& vendor) {
  if (any_field(vendor)) document.providerPhone = one_phone(vendor.phone);
}

// The e-mail when present and not empty, else the phone when present and not empty.
std::optional<std::string> buyer_contact(const std::optional<std::string>& email,
                                         const std::optional<std::string>& phone);

// ---- Payments -----------------------------------------------------------------------------

// The non-cash payments of a check (absent counting 0).
struct NonCash {
  std::optional<std::uint64_t> electronic;
  std::optional<std::uint64_t> prepaid;
  std::optional<std::uint64_t> credit;
  std::optional<std::uint64_t> provision;
};

// The payment sums of a receipt or correction receipt: all five always present.
struct PaymentSums {
  std::uint64_t cash_total = 0;
  std::uint64_t ecash_total = 0;
  std::uint64_t prepaid = 0;
  std::uint64_t credit = 0;
  std::uint64_t provision = 0;

  template <class Document>
  void apply(Document& document, std::uint64_t total) const {
    document.totalSum = total;
    document.cashTotalSum = cash_total;
    document.ecashTotalSum = ecash_total;
    document.prepaidSum = prepaid;
    document.creditSum = credit;
    document.provisionSum = provision;
  }
};
PaymentSums payment_sums(std::uint64_t total, const NonCash& non_cash);

struct Change {
  std::optional<std::uint64_t> received;
  std::optional<std::uint64_t> back;
};
// What the customer handed over (`cash`) against the cash part.
Change change(std::optional<std::uint64_t> cash, std::uint64_t cash_total);
// The change's debug line under `target`.
void log_change(std::string_view target, const Change& change);

}  // namespace tessel_service::api::convert
