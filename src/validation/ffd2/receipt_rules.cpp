// The receipt and correction-receipt rules of FFD 1.05. Both documents share most rules; the
// correction's own ones are marked where they differ.

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "validation/ffd2/rules.hpp"
#include "validation/field_checks.hpp"
#include "validation/internal/money.hpp"
#include "validation/texts.hpp"

namespace validation::ffd2 {

namespace {

using docs_parser::ffd2::Item;
using docs_parser::ffd2::Receipt;
using docs_parser::ffd2::ReceiptCorrection;
using transform::RegistrationData;

// A compile-time switch for if constexpr, so one template serves both documents. Branches that
// touch correction-only fields (correctionType, correctionBase) or receipt-only fields
// (applyNds20) compile only for the matching type.
template <class Document>
constexpr bool kIsCorrection = std::is_same_v<Document, ReceiptCorrection>;

// The settlement address and place are required when the register's registration does not hold
// them (the receipt must then carry its own), and whenever the document is printed; the user's
// name only when printed. No field is reported twice.
template <class Document>
void check_address_place_user(Messages& m, const Document& d, const std::optional<RegistrationData>& registration,
                              bool print) {
  // These flags let the print branch skip a field already checked because the registration lacked
  // it; without them a missing address would be reported twice.
  bool address_checked = false;
  bool place_checked = false;
  const auto check_address = [&] {
    require(m, name::kRetailAddress, d.retailAddress);
    check_length(m, name::kRetailAddress, d.retailAddress, 256);
    address_checked = true;
  };
  const auto check_place = [&] {
    require(m, name::kRetailPlace, d.retailPlace);
    check_length(m, name::kRetailPlace, d.retailPlace, 256);
    place_checked = true;
  };
  // Without any registration, neither field is required here. Example: the registration lacks the
  // address, print is set and all three fields are missing; this yields address, then user, then
  // place.
  if (registration && !registration->retailAddress) check_address();
  if (registration && !registration->retailPlace) check_place();
  if (!print) return;
  require(m, name::kUser, d.user);
  check_length(m, name::kUser, d.user, 256);
  if (!address_checked) check_address();
  if (!place_checked) check_place();
}

// Only an explicit false counts. A missing registration, or an autoMode that is unset or true,
// leaves the cashier optional.
bool cashier_required(const std::optional<RegistrationData>& registration) {
  return registration && registration->autoMode == false;
}

// Both document kinds require the total and all five payment sums; only the surrounding checks
// differ.
template <class Document>
void require_payments(Messages& m, const Document& d) {
  require(m, name::kTotalSum, d.totalSum);
  require(m, name::kCashTotalSum, d.cashTotalSum);
  require(m, name::kEcashTotalSum, d.ecashTotalSum);
  require(m, name::kPrepaidSum, d.prepaidSum);
  require(m, name::kCreditSum, d.creditSum);
  require(m, name::kProvisionSum, d.provisionSum);
}

template <class Document>
void check_sums_in_range(Messages& m, const Document& d) {
  // An explicit "no 20 % VAT" on a receipt names the first and fifth VAT totals by their 18 % rates.
  bool rate18 = false;
  // A correction always uses the 20 % names. An unset applyNds20 is not equal to false, so the 20
  // % names apply there as well.
  if constexpr (!kIsCorrection<Document>) rate18 = d.applyNds20 == false;
  check_range(m, name::kTotalSum, d.totalSum);
  check_range(m, name::kCashTotalSum, d.cashTotalSum);
  check_range(m, name::kEcashTotalSum, d.ecashTotalSum);
  check_range(m, name::kPrepaidSum, d.prepaidSum);
  check_range(m, name::kCreditSum, d.creditSum);
  check_range(m, name::kProvisionSum, d.provisionSum);
  // Only the reported name changes; the same nds18 field is checked either way.
  check_range(m, rate18 ? name::kNds18 : name::kNds20, d.nds18);
  check_range(m, name::kNds10, d.nds10);
  check_range(m, name::kNds0, d.nds0);
  check_range(m, name::kNdsNo, d.ndsNo);
  check_range(m, rate18 ? name::kNds18118 : name::kNds20120, d.nds18118);
  check_range(m, name::kNds10110, d.nds10110);
}

template <class Document>
void check_agent_and_supplier(Messages& m, const Document& d) {
  check_array_item_length(m, name::kAgentPhone, d.operatorPhoneToTransfer);
  check_length(m, name::kAgentOperation, d.paymentAgentOperation, 24);
  check_array_item_length(m, name::kPaymentAgentPhone, d.paymentAgentPhone);
  check_array_item_length(m, name::kPaymentProviderPhone, d.operatorToReceivePhone);
  check_length(m, name::kTransferOperatorName, d.operatorTransferName, 64);
  check_length(m, name::kTransferOperatorAddress, d.operatorTransferAddress, 256);
  check_inn(m, name::kTransferOperatorInn, d.operatorTransferInn, AllZeroInn::refused);
  check_array_item_length(m, name::kProviderPhone105, d.providerPhone);
}

// Copies the receipt-level agent and transfer-operator fields into an AgentData. This lets
// check_agent_requisites_not_repeated compare them with each item's own agent data.
template <class Document>
docs_parser::ffd2::AgentData receipt_agent_requisites(const Document& d) {
  docs_parser::ffd2::AgentData agent;
  agent.agentPhone = d.operatorPhoneToTransfer;
  agent.agentOperation = d.paymentAgentOperation;
  agent.paymentAgentPhone = d.paymentAgentPhone;
  agent.paymentProviderPhone = d.operatorToReceivePhone;
  agent.paymentProviderName = d.operatorTransferName;
  agent.paymentProviderAddress = d.operatorTransferAddress;
  agent.paymentProviderInn = d.operatorTransferInn;
  return agent;
}

// Returns early when the document has no tax system, since require has already reported it as
// missing. Example: registered {0, 1} with type 3 gives the message.
void check_tax_system_registered(Messages& m, const std::optional<std::uint32_t>& taxation_type,
                                 const std::optional<RegistrationData>& registration) {
  // An empty list is what a registration without the requisite reads as: nothing to compare with.
  if (!registration || registration->taxationTypes.empty() || !taxation_type) return;
  const auto& registered = registration->taxationTypes;
  if (std::find(registered.begin(), registered.end(), *taxation_type) == registered.end()) {
    m.push_back(fmt::format(text::kTaxNotRegistered));
  }
}

// The payments must add up to the total exactly; a sum that overflows adds up to nothing.
template <class Document>
void check_payments(Messages& m, const Document& d) {
  // totalSum missing is read as 0. In the tests a missing payment leaves the rest to be compared,
  // for example 4000 against 10000.
  const auto paid = internal::add_sums({d.cashTotalSum, d.ecashTotalSum, d.prepaidSum, d.creditSum, d.provisionSum});
  if (!paid || *paid != d.totalSum.value_or(0)) m.push_back(fmt::format(text::kPaymentsMismatch));
}

template <class Document>
void check_vat_totals_present(Messages& m, const Document& d) {
  // Only presence matters: a total of 0 satisfies the rule.
  if (!d.nds18 && !d.nds10 && !d.nds0 && !d.ndsNo && !d.nds18118 && !d.nds10110) {
    m.push_back(fmt::format(text::kNoVatTotals));
  }
}

template <class Document>
void check_items_sum(Messages& m, const Document& d) {
  // accumulate can leave sum empty, which is reported as a mismatch. Rows that are not Item, such
  // as text rows, are skipped, and an item without a sum adds 0.
  std::optional<std::uint64_t> sum = 0;
  if (d.items) {
    for (const auto& row : *d.items) {
      if (const auto* item = std::get_if<Item>(&row)) internal::accumulate(sum, item->sum.value_or(0));
    }
  }
  // Missing items give 0, so they mismatch any non-zero total.
  if (!sum || *sum != d.totalSum.value_or(0)) m.push_back(fmt::format(text::kItemsSumMismatch));
}

// An agent receipt names the supplier of every item.
template <class Document>
void check_supplier_inn_per_item(Messages& m, const Document& d) {
  const auto& agent_types = d.paymentAgentTypes;
  // Only the first agent type is examined: {0, 1} skips the check. Without items there is nothing
  // to check.
  if (!agent_types || agent_types->empty() || agent_types->front() == 0 || !d.items) return;
  const bool missing = std::any_of(d.items->begin(), d.items->end(), [](const auto& row) {
    const auto* item = std::get_if<Item>(&row);
    return item != nullptr && !item->providerInn;
  });
  if (missing) {
    // Text rows are skipped by the lambda; only an Item without providerInn counts. The message
    // wording depends on the document kind.
    m.push_back(std::string(kIsCorrection<Document> ? text::kAgentSupplierInnCorrection : text::kAgentSupplierInn));
  }
}

template <class Document>
void check_document(Messages& m, Document& d, const std::optional<RegistrationData>& registration, bool print) {
  // Messages accumulate in the order of the checks below, and the tests compare that exact order.
  check_address_place_user(m, d, registration, print);

  require(m, name::kOperationType, d.operationType);
  require(m, name::kTaxationType, d.taxationType);
  if (cashier_required(registration)) require(m, name::kOperator, d.operator_);
  if constexpr (kIsCorrection<Document>) {
    require(m, name::kCorrectionType, d.correctionType);
    require(m, name::kCorrectionBase, d.correctionBase);
    require_payments(m, d);
  } else {
    // An empty item list is reported the same as a missing one.
    if (!d.items || d.items->empty()) add_required(m, name::kItems);
    require_payments(m, d);
    require(m, name::kFnsSiteUrl, d.fnsSiteUrl);
  }

  check_length(m, name::kMachineNumber, d.machineNumber, 20);
  check_length(m, name::kBuyer105, d.buyer, 256);
  check_inn(m, name::kBuyerInn105, d.buyerInn, AllZeroInn::accepted);

  check_enum_range(m, name::kOperationType, d.operationType, 1, 4);
  check_enum_range(m, name::kTaxationType, d.taxationType, 0, 5);

  check_length(m, name::kOperator, d.operator_, 64);
  check_inn(m, name::kOperatorInn, d.operatorInn, AllZeroInn::refused);
  if constexpr (kIsCorrection<Document>) check_enum_range(m, name::kCorrectionType, d.correctionType, 0, 1);

  check_phone_or_email(m, d.buyerPhoneOrEmail);
  check_items(m, d.items, excise_allowed(registration));

  if constexpr (kIsCorrection<Document>) {
    // The date and number are checked only when a basis exists; a missing basis was already
    // reported above.
    if (d.correctionBase) {
      const auto& base = *d.correctionBase;
      require(m, name::kCorrectionDate105, base.correctionDocumentDate);
      check_iso8601_datetime(m, name::kCorrectionDate105, base.correctionDocumentDate);
      require(m, name::kCorrectionNumber105, base.correctionDocumentNumber);
      check_length(m, name::kCorrectionNumber105, base.correctionDocumentNumber, 32);
    }
  }

  check_sums_in_range(m, d);
  check_length(m, name::kSellerEmail, d.sellerEmail, 64);
  check_array_items_range(m, name::kAgentTypes, d.paymentAgentTypes, 0, 6);
  check_agent_and_supplier(m, d);
  check_length(m, name::kFnsSiteUrl, d.fnsSiteUrl, 256);
  check_length(m, name::kReceiptProperty, d.property, 16);
  check_required(m, d.properties);
  check_agent_requisites_not_repeated(m, d.items, receipt_agent_requisites(d));
  check_tax_system_registered(m, d.taxationType, registration);
  check_payments(m, d);
  check_vat_totals_present(m, d);
  // Receipts always compare item sums with the total. Corrections do so only when they carry
  // items, so a correction without items gets no mismatch message.
  if (!kIsCorrection<Document> || (d.items && !d.items->empty())) check_items_sum(m, d);
  check_supplier_inn_per_item(m, d);
}

}  // namespace

// True only with a registration whose excise flag is explicitly true.
bool excise_allowed(const std::optional<RegistrationData>& registration) {
  return registration && registration->exciseDutyProductSign == true;
}

// Messages are appended to and not cleared, so callers start from an empty list.
void check_receipt(Messages& messages, Receipt& receipt, const std::optional<RegistrationData>& registration,
                   bool print) {
  check_document(messages, receipt, registration, print);
}

void check_correction_receipt(Messages& messages, ReceiptCorrection& correction,
                              const std::optional<RegistrationData>& registration, bool print) {
  check_document(messages, correction, registration, print);
}

}  // namespace validation::ffd2
