/*
 * Builds an FFD 1.05 receipt from an interface 3 check package, and separately lists each row's
 * VAT rate. convert_rows walks the rows once; goods_item writes each goods row's sum and VAT
 * straight into the same ConvertedRows that the item is appended to. receipt fills the header and
 * takes the converted items. It then derives the payments from the collected total, applies the
 * VAT sums, and computes and logs the change. vat_positions reads the package on its own and
 * shares no state with receipt.
 */
#include "api/convert/v3/receipt.hpp"

#include <variant>

namespace tessel_service::api::convert::v3 {

namespace {

namespace ffd2 = docs_parser::ffd2;

ffd2::Item goods_item(const data::v3::FiscalString& row, ConvertedRows& out) {
  ffd2::Item item;
  item.name = row.name;
  item.quantity = row.quantity;
  // An absent discounted sum counts as 0. The total is added with saturation: a running total at
  // the uint64 maximum plus any further row stays at the maximum instead of wrapping.
  const std::uint64_t sum = row.amount_with_discount.value_or(0);
  item.sum = sum;
  out.total = add_saturating(out.total, sum);
  item.price = item_price(row.price_with_discount, sum, row.quantity);
  const auto vat = item_vat(row.vat_rate, sum, row.vat_amount);
  item.nds = vat.nds;
  item.ndsSum = vat.nds_sum;
  out.vat.add(vat);
  if (row.excise_amount && *row.excise_amount != 0) item.excise = row.excise_amount;
  item.paymentType = row.payment_method;
  item.productType = row.calculation_subject;
  if (row.calculation_agent) item.paymentAgentTypes = {{*row.calculation_agent}};
  if (row.agent_data) item.paymentAgentData = item_agent_data(*row.agent_data);
  if (row.vendor_data) {
    auto provider = item_provider(*row.vendor_data);
    item.providerData = std::move(provider.data);
    item.providerInn = std::move(provider.inn);
  }
  item.unit = row.measurement_unit;
  // The marking code passes through as written, also when absent; no productCode is built here.
  item.productCodeRaw = row.marking_code;
  item.originCountryCode = row.country_of_origin;
  item.customsNumber = row.customs_declaration;
  item.property = row.additional_attribute;
  return item;
}

}  // namespace

ConvertedRows convert_rows(const std::vector<data::v3::CheckRowV3>& rows) {
  ConvertedRows out;
  out.items.reserve(rows.size());
  for (const auto& row : rows) {
    if (const auto* text = std::get_if<data::v3::TextRow>(&row)) {
      out.items.emplace_back(ffd2::Text{text->text.value_or("")});
    } else if (const auto* barcode = std::get_if<data::Barcode>(&row)) {
      out.items.emplace_back(ffd2::Barcode{barcode->type.value_or(""), barcode->value.value_or("")});
    } else {
      // Any row that is neither text nor barcode is read as a goods row.
      out.items.emplace_back(goods_item(std::get<data::v3::FiscalString>(row), out));
    }
  }
  return out;
}

NonCash non_cash(const data::v3::CheckPackageV3& package) {
  return {package.electronic_payment, package.prepayment, package.postpayment, package.barter};
}

ffd2::Receipt receipt(const data::v3::CheckPackageV3& package) {
  ffd2::Receipt out;
  out.operator_ = package.cashier_name;
  out.operatorInn = package.cashier_inn;
  out.operationType = package.operation_type;
  out.taxationType = package.taxation_system;
  out.buyer = package.customer_info;
  out.buyerInn = package.customer_inn;
  out.buyerPhoneOrEmail = buyer_contact(package.customer_email, package.customer_phone);
  out.sellerEmail = package.sender_email;
  out.retailAddress = package.sale_address;
  out.retailPlace = package.sale_location;
  if (package.agent_type) out.paymentAgentTypes = {{*package.agent_type}};
  if (package.agent_data) apply_agent_data(out, *package.agent_data);
  if (package.vendor_data) apply_provider_phone(out, *package.vendor_data);
  out.property = package.additional_attribute;
  if (package.user_attribute) {
    out.properties = {{ffd2::Property{package.user_attribute->name, package.user_attribute->value}}};
  }

  auto rows = convert_rows(package.rows);
  // Only items is moved out of rows, so rows.total and rows.vat stay valid for the payment and VAT
  // steps below.
  out.items = std::move(rows.items);
  const auto payments = payment_sums(rows.total, non_cash(package));
  payments.apply(out, rows.total);
  rows.vat.apply(out);
  // The change is worked out against the cash part left after the non-cash payments, not against
  // the full total.
  const auto given_change = change(package.cash, payments.cash_total);
  out.cashReceived = given_change.received;
  out.cashBack = given_change.back;
  log_change(kLogTarget, given_change);
  return out;
}

std::vector<VatPosition> vat_positions(const data::v3::CheckPackageV3& package) {
  std::vector<VatPosition> positions;
  positions.reserve(package.rows.size());
  for (const auto& row : package.rows) {
    const auto* goods = std::get_if<data::v3::FiscalString>(&row);
    // One entry per row, with non-goods rows as a default VatPosition, so entry i always matches
    // package.rows[i].
    positions.push_back(goods ? VatPosition{true, goods->vat_rate} : VatPosition{});
  }
  return positions;
}

}  // namespace tessel_service::api::convert::v3
