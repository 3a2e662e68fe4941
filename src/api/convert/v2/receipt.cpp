/*
 * Builds an FFD 1.05 receipt from an interface 2 check package. receipt copies the header, then
 * hands each row to receipt_row. receipt_row passes text and barcode rows through and sends goods
 * rows to goods_item, which adds each row's sum and VAT into a running total and a VatSums owned
 * by receipt. Payments, VAT sums and change come only after the loop, because each of them needs
 * the finished total.
 */
#include "api/convert/v2/receipt.hpp"

#include <variant>

#include "api/convert/receipt_rules.hpp"

namespace tessel_service::api::convert::v2 {

namespace {

namespace ffd2 = docs_parser::ffd2;

struct StampType {
  std::string_view text;
  std::uint16_t type_code;
};

// Exact-text lookup table for product_code_type. Several texts map to one code: "03", "05", "1520"
// and "444D" all give the same type code.
constexpr StampType kStampTypes[] = {
    {"02", 0x5246},   {"5246", 0x5246}, {"03", 0x444D},   {"05", 0x444D},   {"1520", 0x444D},
    {"444D", 0x444D}, {"4508", 0x4508}, {"450D", 0x450D}, {"490E", 0x490E}, {"C514", 0xC514},
    {"C51E", 0xC51E},
};

// An absent discounted sum counts as 0 for the item, the total and the VAT. The total is added
// with saturation, so one oversized row cannot wrap the check total.
ffd2::Item goods_item(const data::v2::FiscalString& row, VatSums& vat_sums, std::uint64_t& total) {
  ffd2::Item item;
  item.name = row.name;
  item.quantity = row.quantity;
  const std::uint64_t sum = row.sum_with_discount.value_or(0);
  item.sum = sum;
  total = add_saturating(total, sum);
  item.price = item_price(row.price_with_discount, sum, row.quantity);
  const auto vat = item_vat(row.tax, sum, row.tax_sum);
  item.nds = vat.nds;
  item.ndsSum = vat.nds_sum;
  vat_sums.add(vat);
  item.paymentType = row.sign_method_calculation;
  item.productType = row.sign_calculation_object;
  if (row.sign_subject_calculation_agent) item.paymentAgentTypes = {{*row.sign_subject_calculation_agent}};
  item.unit = row.measurement_unit;
  item.originCountryCode = row.country_of_origin;
  item.customsNumber = row.customs_declaration;
  item.property = row.additional_attribute;
  if (row.excise_amount && *row.excise_amount != 0) item.excise = row.excise_amount;
  if (row.agent_data) item.paymentAgentData = item_agent_data(*row.agent_data);
  if (row.purveyor_data) {
    auto provider = item_provider(*row.purveyor_data);
    item.providerData = std::move(provider.data);
    item.providerInn = std::move(provider.inn);
  }
  // Only presence is tested here, so a present but empty marking code still keeps productCode
  // absent.
  if (row.marking_code) {
    item.productCodeRaw = row.marking_code;
  } else if (row.good_code_data) {
    const auto& code = *row.good_code_data;
    item.productCode = ffd2::ProductCode{product_code_type(code.stamp_type), code.gtin, code.serial_number};
  }
  return item;
}

ffd2::Row receipt_row(const data::v2::CheckRow& row, VatSums& vat_sums, std::uint64_t& total) {
  // Text and barcode rows add nothing to the total or the VAT sums; an absent text or barcode
  // field becomes an empty string.
  if (const auto* text = std::get_if<data::v2::TextRow>(&row)) return ffd2::Text{text->text.value_or("")};
  if (const auto* barcode = std::get_if<data::v2::BarcodeRow>(&row)) {
    return ffd2::Barcode{barcode->barcode_type.value_or(""), barcode->barcode.value_or("")};
  }
  return goods_item(std::get<data::v2::FiscalString>(row), vat_sums, total);
}

}  // namespace

std::uint16_t product_code_type(std::optional<std::string_view> stamp_type) {
  if (!stamp_type) return 0;
  // Linear scan in which the first exact match wins, so a lowercase or padded text such as "444d"
  // gives 0.
  for (const auto& row : kStampTypes) {
    if (row.text == *stamp_type) return row.type_code;
  }
  return 0;
}

ffd2::Receipt receipt(const data::v2::CheckPackageV2& package) {
  ffd2::Receipt out;
  out.operationType = package.payment_type;
  out.taxationType = package.tax_variant;
  out.operator_ = package.cashier_name;
  out.operatorInn = package.cashier_vatin;
  out.sellerEmail = package.sender_email;
  out.buyerPhoneOrEmail = buyer_contact(package.customer_email, package.customer_phone);
  out.buyer = package.customer_info;
  out.buyerInn = package.customer_inn;
  if (package.agent_sign) out.paymentAgentTypes = {{*package.agent_sign}};
  out.retailAddress = package.address_settle;
  out.retailPlace = package.place_settle;
  out.property = package.additional_attribute;
  if (package.user_attribute) {
    out.properties = {{ffd2::Property{package.user_attribute->name, package.user_attribute->value}}};
  }
  if (package.agent_data) apply_agent_data(out, *package.agent_data);
  if (package.purveyor_data) apply_provider_phone(out, *package.purveyor_data);

  VatSums vat_sums;
  std::uint64_t total = 0;
  // Items is made present before the loop, so a package with no rows yields an empty item list
  // rather than an absent one.
  out.items.emplace();
  out.items->reserve(package.rows.size());
  for (const auto& row : package.rows) out.items->push_back(receipt_row(row, vat_sums, total));

  const auto payments = payment_sums(total, {package.electronic_payment, package.advance_payment, package.credit,
                                             package.cash_provision});
  payments.apply(out, total);
  vat_sums.apply(out);
  const auto given_change = change(package.cash, payments.cash_total);
  out.cashReceived = given_change.received;
  out.cashBack = given_change.back;
  log_change(kLogTarget, given_change);
  return out;
}

}  // namespace tessel_service::api::convert::v2
