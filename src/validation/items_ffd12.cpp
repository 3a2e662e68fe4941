// FFD 1.2 rows and goods items: the checks, the marking-code completion and the repeated-code
// check.

#include "validation/items_ffd12.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include "marking/classify.hpp"
#include "util/base64.hpp"
#include "util/crc.hpp"
#include "validation/field_checks.hpp"
#include "validation/internal/item_parts.hpp"
#include "validation/texts.hpp"

namespace validation {

namespace {

using docs_parser::ffd4::Item;
using docs_parser::ffd4::ProductCode;
using docs_parser::ffd4::Row;

// Payment type value for which check_item_ffd12 does not require a name.
constexpr std::uint32_t kAdvancePayment = 3;

// An absent product type reads as 0, which matches none of the type tests below.
std::uint32_t product_type(const Item& item) { return item.productType.value_or(0); }

// Goods that carry a marking code: excise (31) and other (33).
bool marked_with_code(const Item& item) { return product_type(item) == 31 || product_type(item) == 33; }

// Product types treated as excise goods; check_item_ffd12 reports them when the excise setting is
// refused.
bool is_excise(const Item& item) {
  const auto type = product_type(item);
  return type == 2 || type == 30 || type == 31;
}

// A text counts only when it is set and non-empty.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The product code of a classified code: its text in the field of its kind, nothing else.
ProductCode product_code_of(const marking::ScannedCode& code) {
  ProductCode product;
  using marking::CodeKind;
  // Exactly one field of the result is set, the one matching the code's kind.
  switch (code.kind) {
    case CodeKind::unknown: product.unknown = code.value; break;
    case CodeKind::ean8: product.ean8 = code.value; break;
    case CodeKind::ean13: product.ean13 = code.value; break;
    case CodeKind::itf14: product.itf14 = code.value; break;
    case CodeKind::gs1: product.gs1 = code.value; break;
    case CodeKind::gs1m: product.gs1m = code.value; break;
    case CodeKind::kmk: product.kmk = code.value; break;
    case CodeKind::fur: product.fur = code.value; break;
    case CodeKind::egais2: product.egais2 = code.value; break;
    case CodeKind::egais3: product.egais3 = code.value; break;
  }
  return product;
}

// Prefers the base64 form and reports it when decoding fails. When that form is absent, empty or
// undecodable, it falls back to the text form, where every ']' becomes the group separator byte
// 0x1D. The result is empty when neither form gives a code.
RawMarkingCode raw_marking_code(Messages& m, std::string_view p, const Item& item) {
  RawMarkingCode raw;
  if (present(item.rawBarcodeBase64)) {
    if (auto decoded = util::base64::decode(*item.rawBarcodeBase64)) {
      raw = std::move(*decoded);
    } else {
      m.push_back(fmt::format(text::kRawBarcodeBase64, p));
    }
  }
  if (!raw && present(item.rawBarcodeWithSubstitution)) {
    raw = bytes_of(*item.rawBarcodeWithSubstitution);
    std::replace(raw->begin(), raw->end(), std::uint8_t{']'}, std::uint8_t{0x1D});
  }
  return raw;
}

// The product code classified from the raw code; none without a raw code or a classification.
std::optional<ProductCode> classified_product_code(const RawMarkingCode& raw) {
  if (!raw) return std::nullopt;
  auto code = marking::parse_code(*raw);
  if (!code) {
    // An unparsed code falls back to the result of marking::raw_code, kept only when its value is
    // non-empty.
    auto unrecognised = marking::raw_code(*raw);
    if (!unrecognised.value.empty()) code = std::move(unrecognised);
  }
  if (!code) return std::nullopt;
  return product_code_of(*code);
}

// Used only when parsing is turned off and the caller supplies the product code. It checks each
// field's maximum length, exact length or exact digit count. The EAN and ITF digit checks run only
// on non-empty texts.
void check_given_product_code(Messages& m, std::string_view p, const ProductCode& code) {
  const std::string r = path(p, name::kProductCodePrefix);
  check_length(m, path(r, name::kCodeUnknown), code.unknown, 32);
  if (present(code.ean8)) check_exact_digits(m, path(r, name::kCodeEan8), code.ean8, 8, "");
  if (present(code.ean13)) check_exact_digits(m, path(r, name::kCodeEan13), code.ean13, 13, "");
  if (present(code.itf14)) check_exact_digits(m, path(r, name::kCodeItf14), code.itf14, 14, "");
  check_length(m, path(r, name::kCodeGs1), code.gs1, 38);
  check_length(m, path(r, name::kCodeGs1m), code.gs1m, 38);
  check_length(m, path(r, name::kCodeKmk), code.kmk, 38);
  check_exact_length(m, path(r, name::kCodeFur), code.fur, 20);
  check_exact_length(m, path(r, name::kCodeEgais2), code.egais2, 23);
  check_exact_length(m, path(r, name::kCodeEgais3), code.egais3, 14);
  const std::array<const std::optional<std::string>*, 6> f = {&code.f1, &code.f2, &code.f3,
                                                              &code.f4, &code.f5, &code.f6};
  for (std::size_t i = 0; i < f.size(); ++i) {
    // The six f fields are named by kCodeFPrefix followed by their 1-based number, e.g. the third
    // ends in "3".
    check_length(m, path(r, fmt::format("{}{}", name::kCodeFPrefix, i + 1)), *f[i], 32);
  }
}

// The last four digits of the code's CRC-32 in decimal (all of them when fewer).
std::string marking_checksum(const std::vector<std::uint8_t>& raw) {
  // Example: a CRC of 1234567890 gives "7890", and a CRC of 42 gives "42".
  const std::string decimal = std::to_string(util::crc32(raw));
  return decimal.size() <= 4 ? decimal : decimal.substr(decimal.size() - 4);
}

// A fraction of a marked item's package: the quantity is then 1 of measure 0 (pieces), and the
// fraction must be proper and non-zero. Nothing divides by the denominator here.
void check_fraction(Messages& m, std::string_view p, const Item& item) {
  // Precondition: the caller has checked that fractionQuantity is set, since it is dereferenced
  // here without a test.
  const auto& fraction = *item.fractionQuantity;
  // The quantity counts as 1 within 1e-9; an absent quantity is reported too.
  if (!(item.quantity && std::fabs(*item.quantity - 1.0) < 0.000000001)) {
    m.push_back(fmt::format(text::kFractionQuantityOne, p));
  }
  // An absent measure compares unequal to 0 and is reported as well.
  if (item.measure != 0) m.push_back(fmt::format(text::kFractionMeasureZero, p));
  require(m, path(p, name::kFractionNumerator), fraction.numerator);
  require(m, path(p, name::kFractionDenominator), fraction.denominator);
  if (fraction.numerator && fraction.denominator && *fraction.numerator >= *fraction.denominator) {
    m.push_back(fmt::format(text::kFractionNotLess, p));
    // A zero denominator always lands in this branch when a numerator is set, since any unsigned
    // numerator is >= 0.
    if (*fraction.denominator == 0) m.push_back(fmt::format(text::kFractionZeroDenominator, p));
  }
  // Comparing the optional with 0u is false when it is absent, so a missing numerator gives only
  // the required message.
  if (fraction.numerator == 0u) m.push_back(fmt::format(text::kFractionZeroNumerator, p));
}

}  // namespace

// Returns one raw-code slot per row, aligned by index and left empty for barcode rows and for
// items without a code; absent rows give an empty vector. Item prefixes number every row from 1,
// barcode rows included.
std::vector<RawMarkingCode> check_rows_ffd12(Messages& messages, std::optional<std::vector<Row>>& rows,
                                             bool excise_allowed) {
  std::vector<RawMarkingCode> raw_codes;
  if (!rows) return raw_codes;
  raw_codes.resize(rows->size());
  const auto excise = excise_allowed ? ExciseSetting::allowed : ExciseSetting::refused;
  for (std::size_t n = 0; n < rows->size(); ++n) {
    auto& row = (*rows)[n];
    if (const auto* barcode = std::get_if<docs_parser::ffd4::Barcode>(&row)) {
      check_barcode(messages, barcode->kind, barcode->value);
    } else if (auto* item = std::get_if<Item>(&row)) {
      raw_codes[n] = check_item_ffd12(messages, item_prefix(n + 1), *item, excise);
    }
  }
  return raw_codes;
}

// Checks one item in a fixed order: required fields, code ranges, agent and supplier blocks, then
// the in-place completion of the marking fields, then the marked-goods rules, numeric ranges and
// recomputed amounts. Returns the raw code that the checksum used, which
// check_duplicate_marking_codes needs.
RawMarkingCode check_item_ffd12(Messages& m, std::string_view p, Item& item, ExciseSetting excise) {
  require(m, path(p, name::kPaymentType), item.paymentType);
  require(m, path(p, name::kProductType), item.productType);
  // The comparison is true when the payment type is absent, so a missing payment type still
  // requires a name.
  if (item.paymentType != kAdvancePayment) require(m, path(p, name::kName), item.name);
  require(m, path(p, name::kMeasureRequired), item.measure);
  require(m, path(p, name::kPrice), item.price);
  require(m, path(p, name::kQuantity), item.quantity);
  require(m, path(p, name::kSumRequired), item.sum);

  check_enum_range(m, path(p, name::kPaymentType), item.paymentType, 1, 7);
  check_enum_range(m, path(p, name::kProductType), item.productType, 1, 33);
  if (excise == ExciseSetting::refused && is_excise(item)) m.push_back(fmt::format(text::kExciseRefused, p));

  check_array_items_range(m, path(p, name::kAgentTypes), item.paymentAgentTypes, 0, 6);
  if (item.paymentAgentTypes && item.paymentAgentTypes->size() != 1) {
    m.push_back(fmt::format(text::kAgentTypesOne, p));
  }
  if (item.paymentAgentData) internal::check_agent_data(m, p, *item.paymentAgentData);
  if (item.providerData) internal::check_provider_data(m, p, *item.providerData);
  check_inn(m, path(p, name::kProviderInn), item.providerInn, AllZeroInn::accepted);
  check_length(m, path(p, name::kName), item.name, 128);
  static constexpr std::array<std::uint8_t, 24> kMeasures = {0,  10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41,
                                                             42, 50, 51, 70, 71, 72, 73, 80, 81, 82, 83, 255};
  check_allowed_values(m, path(p, name::kMeasure), item.measure, kMeasures);

  // Completion: the raw code, the product code, the mode and the checksum are set afresh.
  item.markingCodeChecksum.reset();
  item.markingCodeMode.reset();
  // A base64 decoding failure is reported here even when parsing is turned off.
  RawMarkingCode raw = raw_marking_code(m, p, item);
  if (!item.doNotParseBarcode.value_or(false)) {
    // By default the product code is replaced by the one classified from the raw code, and becomes
    // absent when there is none.
    item.productCode = classified_product_code(raw);
  } else {
    // For marked goods with a given code, its unknown text, or else its kmk text, replaces the raw
    // code. The checksum and the repeated-code check then use that text.
    if (marked_with_code(item) && item.productCode) {
      if (present(item.productCode->unknown)) {
        raw = bytes_of(*item.productCode->unknown);
      } else if (present(item.productCode->kmk)) {
        raw = bytes_of(*item.productCode->kmk);
      }
    }
    if (item.productCode) check_given_product_code(m, p, *item.productCode);
  }

  if (marked_with_code(item)) {
    if (product_code_is_empty(item.productCode)) add_required(m, path(p, name::kProductCode));
    require(m, path(p, name::kPlanningProductStatus), item.planningProductStatus);
    static constexpr std::array<std::uint8_t, 5> kStatuses = {1, 2, 3, 4, 255};
    check_allowed_values(m, path(p, name::kPlanningProductStatus), item.planningProductStatus, kStatuses);
    // Every marked item gets mode 0, but a checksum only when a raw code exists.
    item.markingCodeMode = 0;
    if (raw) item.markingCodeChecksum = marking_checksum(*raw);
    if (item.fractionQuantity) check_fraction(m, p, item);
  } else if (item.fractionQuantity && product_type(item) != 30 && product_type(item) != 32) {
    m.push_back(fmt::format(text::kFractionUnmarked, p));
  }

  check_three_digits(m, path(p, name::kOriginCountryCode), item.originCountryCode);
  check_length(m, path(p, name::kCustomsNumber), item.customsNumber, 32);
  check_range(m, path(p, name::kPrice), item.price);
  check_range(m, path(p, name::kUnitNds), item.unitNds);
  // Written as !(q > 0) so that not-a-number fails along with zero and negative quantities.
  if (item.quantity && !(*item.quantity > 0)) add_positive(m, path(p, name::kQuantity));
  check_range(m, path(p, name::kExcise), item.excise);
  check_enum_range(m, path(p, name::kNds), item.nds, 1, 6);
  check_range(m, path(p, name::kNdsSum), item.ndsSum);
  check_range(m, path(p, name::kSum), item.sum);
  check_specific_properties(m, p, item.specificProperty);
  check_length(m, path(p, name::kItemProperty), item.property, 64);
  // These recomputations return without a message when any field they read is absent; they run
  // after the completion step.
  internal::check_price_times_quantity(m, p, item);
  internal::check_vat_amount(m, p, item);
  internal::check_agent_type_rules(m, p, item);
  return raw;
}

// Reports each marked item whose raw code equals an earlier item's, citing both 1-based row
// numbers. Only items with an unknown, gs1m or kmk product text take part. The comparison uses the
// raw bytes, not the product code text.
void check_duplicate_marking_codes(Messages& messages, const std::optional<std::vector<Row>>& rows,
                                   const std::vector<RawMarkingCode>& raw_codes) {
  if (!rows) return;
  std::unordered_map<std::string, std::size_t> first_item;
  // Stops at the shorter of rows and raw_codes, so rows beyond the code list take no part.
  for (std::size_t n = 0; n < rows->size() && n < raw_codes.size(); ++n) {
    const auto* item = std::get_if<Item>(&(*rows)[n]);
    const auto& raw = raw_codes[n];
    if (item == nullptr || !marked_with_code(*item) || !raw || !item->productCode) continue;
    const auto& code = *item->productCode;
    if (!present(code.unknown) && !present(code.gs1m) && !present(code.kmk)) continue;
    // try_emplace keeps the first row's number, so a third copy is also reported against the first
    // row.
    const auto [seen, inserted] = first_item.try_emplace(std::string(raw->begin(), raw->end()), n + 1);
    if (!inserted) messages.push_back(fmt::format(text::kDuplicateMarkingCodes, seen->second, n + 1));
  }
}

void check_specific_properties(Messages& messages, std::string_view prefix,
                               const std::optional<std::vector<docs_parser::ffd4::SpecificProperty>>& properties) {
  if (!properties) return;
  for (std::size_t n = 0; n < properties->size(); ++n) {
    const auto& property = (*properties)[n];
    // Each property gets its own 1-based prefix; the executive body must be exactly three digits.
    const std::string e = path(prefix, fmt::format(name::kSpecificPropertyPrefix, n + 1));
    check_exact_digits(messages, path(e, name::kExecutiveBody), property.executiveBody, 3, name::kWordEndingY);
    check_date(messages, path(e, name::kSpecificDocumentDate), property.documentDate);
    check_length(messages, path(e, name::kSpecificDocumentNumber), property.documentNumber, 32);
    check_length(messages, path(e, name::kSpecificValue), property.value, 256);
  }
}

// True when the code is absent or when all sixteen texts are absent or empty.
bool product_code_is_empty(const std::optional<ProductCode>& code) {
  if (!code) return true;
  const std::array<const std::optional<std::string>*, 16> texts = {
      &code->unknown, &code->ean8, &code->ean13, &code->itf14, &code->gs1, &code->gs1m, &code->kmk, &code->fur,
      &code->egais2,  &code->egais3, &code->f1, &code->f2,    &code->f3,  &code->f4,   &code->f5,  &code->f6};
  return std::none_of(texts.begin(), texts.end(), [](const auto* text) { return present(*text); });
}

}  // namespace validation
