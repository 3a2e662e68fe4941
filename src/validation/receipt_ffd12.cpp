// FFD 1.2 receipt and correction-receipt checks: completion first, then the fixed check order.

#include "validation/receipt_ffd12.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "util/cp866.hpp"
#include "validation/field_checks.hpp"
#include "validation/internal/money.hpp"
#include "validation/items_ffd12.hpp"
#include "validation/texts.hpp"

namespace validation {

namespace {

using docs_parser::ffd4::Item;
using docs_parser::ffd4::Receipt;
using docs_parser::ffd4::ReceiptCorrection;
using transform::RegistrationData;

// The format version written into every checked document, whether or not a registration is
// present.
constexpr std::uint32_t kFfd12 = 4;

// Selects the correction-only checks in check_document at compile time.
template <class Document>
constexpr bool kIsCorrection = std::is_same_v<Document, ReceiptCorrection>;

// Runs before any check, so checks see the filled values. The machine number is kept when the
// request has one. internetSign always takes the registration's value. The seller email is filled
// only when absent and the buyer's phone or email is not empty.
template <class Document>
void complete(Document& d, const std::optional<RegistrationData>& registration) {
  d.documentFormatVersion = kFfd12;
  if (!registration) return;
  if (!d.machineNumber) d.machineNumber = registration->machineNumber;
  d.internetSign = registration->internetSign;
  if (!d.sellerEmail && d.buyerPhoneOrEmail && !d.buyerPhoneOrEmail->empty()) {
    d.sellerEmail = registration->sellerEmail;
  }
}

// One to three digits, then spaces up to three characters ("643", "64 ", "   ").
bool is_citizenship(std::string_view text) {
  // Encoding first makes size() count one byte per character in code page 866, so "643" and "64 "
  // both measure 3.
  const std::string encoded = util::cp866::encode(text);
  if (encoded.size() != 3) return false;
  // Digits must precede the first space, and only spaces may follow it. For example "6 4" fails at
  // '4', while "   " passes because the digit range is empty.
  const auto first_space = std::find(encoded.begin(), encoded.end(), ' ');
  return std::all_of(encoded.begin(), first_space, [](char c) { return c >= '0' && c <= '9'; }) &&
         std::all_of(first_space, encoded.end(), [](char c) { return c == ' '; });
}

template <class Document>
void require_fields(Messages& m, const Document& d, const std::optional<RegistrationData>& registration) {
  require(m, name::kOperationType, d.operationType);
  require(m, name::kTaxationType, d.taxationType);
  // The operator is required only when the registration exists and says autoMode is false. If
  // autoMode is absent, nothing is required.
  if (registration && registration->autoMode == false) require(m, name::kOperator, d.operator_);
  require(m, name::kRetailAddress, d.retailAddress);
  require(m, name::kRetailPlace, d.retailPlace);
  // An absent list and an empty one both give one required message.
  if (!d.items || d.items->empty()) add_required(m, name::kItems);
  require(m, name::kTotalSum, d.totalSum);
  require(m, name::kCashTotalSum, d.cashTotalSum);
  require(m, name::kEcashTotalSum, d.ecashTotalSum);
  require(m, name::kPrepaidSum, d.prepaidSum);
  require(m, name::kCreditSum, d.creditSum);
  require(m, name::kProvisionSum, d.provisionSum);
}

template <class Document>
void check_sums_in_range(Messages& m, const Document& d) {
  check_range(m, name::kTotalSum, d.totalSum);
  check_range(m, name::kCashTotalSum, d.cashTotalSum);
  check_range(m, name::kEcashTotalSum, d.ecashTotalSum);
  check_range(m, name::kPrepaidSum, d.prepaidSum);
  check_range(m, name::kCreditSum, d.creditSum);
  check_range(m, name::kProvisionSum, d.provisionSum);
  check_range(m, name::kNds20, d.nds20);
  check_range(m, name::kNds10, d.nds10);
  check_range(m, name::kNds0, d.nds0);
  check_range(m, name::kNdsNo, d.ndsNo);
  check_range(m, name::kNds20120, d.nds20120);
  check_range(m, name::kNds10110, d.nds10110);
}

// The first goods item whose product type is one of `types` decides: true when there is one and
// the registration lacks `sign`.
template <class Document>
bool needs_sign(const Document& d, std::initializer_list<std::uint32_t> types, const std::optional<bool>& sign) {
  if (!d.items) return false;
  for (const auto& row : *d.items) {
    const auto* item = std::get_if<Item>(&row);
    if (item == nullptr) continue;
    const auto type = item->productType.value_or(0);
    // Only the first item of a listed type decides. An absent sign counts as lacking, and an item
    // without a type counts as 0, which matches no list.
    if (std::find(types.begin(), types.end(), type) != types.end()) return sign != true;
  }
  return false;
}

template <class Document>
void check_registration(Messages& m, const Document& d, const RegistrationData& registration) {
  // An empty list is what a registration without the requisite reads as: nothing to compare with.
  const auto& registered = registration.taxationTypes;
  // The taxation type is compared only when the document has one and the registration lists at
  // least one.
  if (d.taxationType && !registered.empty() &&
      std::find(registered.begin(), registered.end(), *d.taxationType) == registered.end()) {
    m.push_back(fmt::format(text::kTaxNotRegistered));
  }
  // Type 31 appears in both lists, so an item of type 31 can raise both the marking and the excise
  // message.
  if (needs_sign(d, {31, 32, 33}, registration.markingSign)) m.push_back(fmt::format(text::kMarkedNotRegistered));
  if (needs_sign(d, {2, 30, 31}, registration.exciseDutyProductSign)) {
    m.push_back(fmt::format(text::kExciseNotRegistered));
  }
}

// Totals are compared exactly; a sum too large for 64 bits cannot equal any total and is
// reported as the mismatch it is.
template <class Document>
void check_totals(Messages& m, const Document& d) {
  const auto paid = internal::add_sums({d.cashTotalSum, d.ecashTotalSum, d.prepaidSum, d.creditSum, d.provisionSum});
  // A missing total compares as 0.
  const std::uint64_t total = d.totalSum.value_or(0);
  if (!paid || *paid != total) m.push_back(fmt::format(text::kPaymentsMismatch));

  // Any VAT total present, even 0, is enough.
  if (!d.nds20 && !d.nds10 && !d.nds0 && !d.ndsNo && !d.nds20120 && !d.nds10110) {
    m.push_back(fmt::format(text::kNoVatTotals));
  }

  std::optional<std::uint64_t> costs = 0;
  if (d.items) {
    for (const auto& row : *d.items) {
      // Text and barcode rows are skipped, and an item without a cost adds 0. For example, costs
      // 5000 and 7000 against a total of 12000 pass.
      if (const auto* item = std::get_if<Item>(&row)) internal::accumulate(costs, item->sum.value_or(0));
    }
  }
  if (!costs || *costs != total) m.push_back(fmt::format(text::kItemsSumMismatch));
}

template <class Document>
std::optional<ValidationError> check_document(Document& d, bool print,
                                              const std::optional<RegistrationData>& registration) {
  // Completion first, so the machine number it fills is length-checked below.
  complete(d, registration);
  Messages m;

  // The user is required and limited in length only for printing.
  if (print) {
    require(m, name::kUser, d.user);
    check_length(m, name::kUser, d.user, 256);
  }
  check_buyer_ffd12(m, d.buyer);
  require_fields(m, d, registration);
  check_enum_range(m, name::kOperationType, d.operationType, 1, 4);
  check_enum_range(m, name::kTaxationType, d.taxationType, 0, 5);
  check_length(m, name::kOperator, d.operator_, 64);
  // An all-zero operator INN is refused, while the buyer's is accepted.
  check_inn(m, name::kOperatorInn, d.operatorInn, AllZeroInn::refused);
  check_length(m, name::kMachineNumber, d.machineNumber, 20);
  check_length(m, name::kRetailAddress, d.retailAddress, 256);
  check_length(m, name::kRetailPlace, d.retailPlace, 256);
  check_phone_or_email(m, d.buyerPhoneOrEmail);
  // Excise goods are allowed only with a registration whose sign is true. Without one they are
  // refused.
  const bool excise = registration && registration->exciseDutyProductSign == true;
  // Completes the items in place. The raw codes are kept for the duplicate check at the end, by
  // row index.
  const auto raw_codes = check_rows_ffd12(m, d.items, excise);
  check_sums_in_range(m, d);
  check_length(m, name::kSellerEmail, d.sellerEmail, 64);
  check_email(m, d.sellerEmail);
  check_length(m, name::kFnsSiteUrl, d.fnsSiteUrl, 256);
  if (d.operation) {
    check_iso8601_datetime(m, name::kOperationDateTime, d.operation->dateTime);
    check_length(m, name::kOperationData, d.operation->data, 64);
  }
  check_length(m, name::kReceiptProperty, d.receiptProperty, 16);
  if (d.userProperty) {
    check_length(m, name::kUserPropertyName, d.userProperty->name, 64);
    check_length(m, name::kUserPropertyValue, d.userProperty->value, 256);
  }
  // An empty prefix names document-level requisites "Отраслевой реквизит n.".
  check_specific_properties(m, "", d.specificProperty);

  if constexpr (kIsCorrection<Document>) {
    require(m, name::kCorrectionBase, d.correctionBase);
    // Any value above 1 gives the 0 to 1 range message.
    if (d.correctionType > 1u) add_enum_range(m, name::kCorrectionType, 0, 1);
    if (d.correctionBase) {
      check_iso8601_datetime(m, name::kCorrectionDate12, d.correctionBase->correctionDate);
      check_length(m, name::kCorrectionNumber12, d.correctionBase->documentNumber, 32);
    }
  }

  if (registration) check_registration(m, d, *registration);
  check_totals(m, d);
  // Runs last, so repeated codes come after the totals in the messages.
  check_duplicate_marking_codes(m, d.items, raw_codes);
  return to_validation_error(std::move(m));
}

}  // namespace

std::optional<ValidationError> check_receipt_ffd12(Receipt& receipt, bool print,
                                                   const std::optional<RegistrationData>& registration) {
  return check_document(receipt, print, registration);
}

std::optional<ValidationError> check_correction_receipt_ffd12(ReceiptCorrection& correction, bool print,
                                                              const std::optional<RegistrationData>& registration) {
  return check_document(correction, print, registration);
}

// An absent buyer is not checked at all.
void check_buyer_ffd12(Messages& m, const std::optional<docs_parser::ffd4::Buyer>& buyer) {
  if (!buyer) return;
  check_length(m, name::kBuyer12, buyer->buyer, 256);
  check_inn(m, name::kBuyerInn12, buyer->buyerInn, AllZeroInn::accepted);
  check_date(m, name::kBuyerBirthday, buyer->buyerBirthday);
  // The citizenship text must pass is_citizenship: digits first, padded with spaces to three
  // characters.
  if (buyer->citizenship && !is_citizenship(*buyer->citizenship)) m.push_back(fmt::format(text::kCitizenshipDigits));
  check_exact_digits(m, name::kDocumentCode, buyer->documentCode, 2, name::kWordEndingY);
  check_length(m, name::kDocument, buyer->document, 64);
  check_length(m, name::kBuyerAddress, buyer->buyerAddress, 256);
}

}  // namespace validation
