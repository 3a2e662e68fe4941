/*
 * Converts an interface 3.4 check package into FFD 1.05 and FFD 1.2 receipts and correction
 * receipts. Each entry point takes the package by value and first runs header105 or header12,
 * which move strings out of it. The positions are then moved into convert_with, which builds goods
 * items through item105 or item12 on top of common_item and collects the total and VAT in a
 * RowTotals. apply_sums takes the rows and splits the payments, and the VAT groups are applied.
 * Only the receipts go on to apply_change. The header steps do not move the payment, cash or
 * position fields read afterwards.
 */
#include "api/convert/v3004/receipt.hpp"

#include <utility>
#include <variant>

#include "tlv/dates.hpp"

namespace tessel_service::api::convert::v3004 {

namespace {

namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;
using data::v3004::CheckPackage;
using data::v3004::FiscalString;

// The fields both versions' goods items share; the row's sum goes into `totals`.
template <class Item, class Row>
Item common_item(FiscalString& goods, RowTotals<Row>& totals) {
  // The sum is read first because both price and VAT derive from it; an absent discounted sum
  // counts as 0. The string fields below are moved out of goods, which leaves the row moved-from.
  // vat_rate is read after those moves and is not one of them.
  Item item;
  const std::uint64_t sum = goods.amount_with_discount.value_or(0);
  item.sum = sum;
  totals.total = add_saturating(totals.total, sum);
  item.price = item_price(goods.price_with_discount, sum, goods.quantity);
  item.quantity = goods.quantity;
  item.paymentType = goods.payment_method;
  item.productType = goods.calculation_subject;
  if (goods.calculation_agent) item.paymentAgentTypes = {{*goods.calculation_agent}};
  if (goods.agent_data) item.paymentAgentData = item_agent_data(*goods.agent_data);
  if (goods.vendor_data) {
    auto provider = item_provider(*goods.vendor_data);
    item.providerData = std::move(provider.data);
    item.providerInn = std::move(provider.inn);
  }
  if (goods.excise_amount && *goods.excise_amount != 0) item.excise = goods.excise_amount;
  item.name = std::move(goods.name);
  item.originCountryCode = std::move(goods.country_of_origin);
  item.customsNumber = std::move(goods.customs_declaration);
  item.property = std::move(goods.additional_attribute);
  const auto vat = item_vat(goods.vat_rate, sum, goods.vat_amount);
  item.nds = vat.nds;
  item.ndsSum = vat.nds_sum;
  totals.vat.add(vat);
  return item;
}

// Each code field is decoded on its own, so one bad Base64 value drops only that field; mi is
// moved over undecoded.
std::optional<ffd4::ProductCode> product_code(std::optional<data::v3004::GoodCodeData> codes) {
  if (!codes) return std::nullopt;
  ffd4::ProductCode out;
  out.unknown = decode_base64_text(codes->not_identified);
  out.ean8 = decode_base64_text(codes->ean8);
  out.ean13 = decode_base64_text(codes->ean13);
  out.itf14 = decode_base64_text(codes->itf14);
  out.gs1 = decode_base64_text(codes->gs1_0);
  out.gs1m = decode_base64_text(codes->gs1_m);
  out.kmk = decode_base64_text(codes->kmk);
  out.fur = std::move(codes->mi);
  out.egais2 = decode_base64_text(codes->egais20);
  out.egais3 = decode_base64_text(codes->egais30);
  out.f1 = decode_base64_text(codes->f1);
  out.f2 = decode_base64_text(codes->f2);
  out.f3 = decode_base64_text(codes->f3);
  out.f4 = decode_base64_text(codes->f4);
  out.f5 = decode_base64_text(codes->f5);
  out.f6 = decode_base64_text(codes->f6);
  // If no field survives, for instance when every given value fails to decode, the whole product
  // code is absent rather than an empty record.
  if (out == ffd4::ProductCode{}) return std::nullopt;
  return out;
}

ffd2::Item item105(FiscalString& goods, RowTotals<ffd2::Row>& totals) {
  return common_item<ffd2::Item>(goods, totals);
}

ffd4::Item item12(FiscalString& goods, RowTotals<ffd4::Row>& totals) {
  auto item = common_item<ffd4::Item>(goods, totals);
  // Only the low 8 bits are kept: a measure of 261 becomes 5.
  if (goods.measure_of_quantity) item.measure = static_cast<std::uint8_t>(*goods.measure_of_quantity & 0xFF);
  // A fraction whose numerator and denominator both test false is dropped, so an empty fraction
  // block yields no fractionQuantity.
  if (const auto& fraction = goods.fractional_quantity; fraction && (fraction->numerator || fraction->denominator)) {
    ffd4::Fraction out;
    out.numerator = fraction->numerator;
    out.denominator = fraction->denominator;
    item.fractionQuantity = std::move(out);
  }
  // Product codes and the raw marking code are set independently, so one item can carry both.
  item.productCode = product_code(std::move(goods.good_code_data));
  item.rawBarcodeBase64 = std::move(goods.marking_code);
  item.specificProperty = convert_industry_attributes(std::move(goods.industry_attributes));
  return item;
}

// Shared position loop for both formats. Row, Text and Barcode pick the target types, and
// make_item builds a goods item while adding its sum and VAT into the same totals. Positions are
// taken by value and their strings are moved out.
template <class Row, class Text, class Barcode, class MakeItem>
RowTotals<Row> convert_with(std::vector<data::v3004::CheckPosition> positions, MakeItem make_item) {
  RowTotals<Row> totals;
  totals.rows.reserve(positions.size());
  for (auto& position : positions) {
    if (auto* text = std::get_if<data::v3004::TextPosition>(&position)) {
      totals.rows.emplace_back(Text{std::move(text->text).value_or("")});
    } else if (auto* code = std::get_if<data::v3004::MarkingCode>(&position)) {
      totals.rows.emplace_back(
          Barcode{std::move(code->type).value_or(""), decode_base64_text(code->value).value_or("")});
    } else {
      // Any position that is neither text nor marking code is read as a goods row.
      totals.rows.emplace_back(make_item(std::get<FiscalString>(position), totals));
    }
  }
  return totals;
}

NonCash non_cash(const CheckPackage& package) {
  return {package.electronic, package.prepayment, package.postpayment, package.barter};
}

// The header fields of both FFD 1.05 documents.
template <class Document>
void header105(Document& out, CheckPackage& package) {
  // Strings are moved out of package and left moved-from. Later steps read only the payment, cash
  // and position fields, which this function does not touch.
  out.operator_ = std::move(package.cashier_name);
  out.operatorInn = std::move(package.cashier_inn);
  out.operationType = package.operation_type;
  out.taxationType = package.taxation_system;
  // FFD 1.05 keeps only the customer's info and INN; the other customer detail fields are ignored.
  if (package.customer_detail) {
    out.buyer = std::move(package.customer_detail->info);
    out.buyerInn = std::move(package.customer_detail->inn);
  }
  out.buyerPhoneOrEmail = buyer_contact(package.customer_email, package.customer_phone);
  out.sellerEmail = std::move(package.sender_email);
  out.retailAddress = std::move(package.sale_address);
  out.retailPlace = std::move(package.sale_location);
  if (package.agent_type) out.paymentAgentTypes = {{*package.agent_type}};
  if (package.agent_data) apply_agent_data(out, *package.agent_data);
  if (package.vendor_data) apply_provider_phone(out, *package.vendor_data);
  out.property = std::move(package.additional_attribute);
  if (package.user_attribute) {
    out.properties = {{ffd2::Property{std::move(package.user_attribute->name), std::move(package.user_attribute->value)}}};
  }
}

// The header fields of both FFD 1.2 documents.
template <class Document>
void header12(Document& out, CheckPackage& package) {
  out.operator_ = std::move(package.cashier_name);
  out.operatorInn = std::move(package.cashier_inn);
  out.operationType = package.operation_type;
  out.taxationType = package.taxation_system;
  // The buyer is set only when the detail differs from a default CustomerDetail, so a present but
  // all-empty block gives no buyer.
  if (auto& detail = package.customer_detail; detail && *detail != data::v3004::CustomerDetail{}) {
    out.buyer = ffd4::Buyer{std::move(detail->info),          std::move(detail->inn),
                            std::move(detail->date_of_birth), std::move(detail->citizenship),
                            std::move(detail->document_type_code), std::move(detail->document_data),
                            std::move(detail->address)};
  }
  out.buyerPhoneOrEmail = buyer_contact(package.customer_email, package.customer_phone);
  out.sellerEmail = std::move(package.sender_email);
  out.retailAddress = std::move(package.sale_address);
  out.retailPlace = std::move(package.sale_location);
  out.machineNumber = std::move(package.automat_number);
  out.receiptProperty = std::move(package.additional_attribute);
  if (auto& user = package.user_attribute; user && (user->name || user->value)) {
    ffd4::UserProperty property;
    property.name = std::move(user->name);
    property.value = std::move(user->value);
    out.userProperty = std::move(property);
  }
  // The operation is kept only when at least one of its three fields is set. Its id keeps the low
  // 8 bits, so 300 becomes 44.
  if (auto& op = package.operational_attribute;
      op && (op->date_time || op->operation_id || op->operation_data)) {
    ffd4::Operation operation;
    operation.dateTime = std::move(op->date_time);
    if (op->operation_id) operation.id = static_cast<std::uint8_t>(*op->operation_id & 0xFF);
    operation.data = std::move(op->operation_data);
    out.operation = std::move(operation);
  }
  out.specificProperty = convert_industry_attributes(std::move(package.industry_attributes));
}

// The FFD 1.2 VAT sums (20 % in place of 18 %), each present only when not 0.
template <class Document>
void apply_vat12(Document& out, const VatSums& vat) {
  // A group that sums to 0 becomes absent; one of 1500 stays 1500.
  const auto present = [](std::uint64_t v) { return v != 0 ? std::optional<std::uint64_t>(v) : std::nullopt; };
  out.nds20 = present(vat[VatSum::nds18]);
  out.nds10 = present(vat[VatSum::nds10]);
  out.nds20120 = present(vat[VatSum::nds18118]);
  out.nds10110 = present(vat[VatSum::nds10110]);
  out.nds0 = present(vat[VatSum::nds0]);
  out.ndsNo = present(vat[VatSum::ndsNo]);
}

// Rows, payments and, for receipts, the change.
template <class Document, class Totals>
std::uint64_t apply_sums(Document& out, const CheckPackage& package, Totals& totals) {
  // The rows are moved out of totals here, so callers may still read totals.vat afterwards but not
  // totals.rows. The returned cash part feeds apply_change, and the correction documents ignore
  // it.
  out.items = std::move(totals.rows);
  const auto payments = payment_sums(totals.total, non_cash(package));
  payments.apply(out, totals.total);
  return payments.cash_total;
}

template <class Document>
void apply_change(Document& out, const CheckPackage& package, std::uint64_t cash_total) {
  const auto given = change(package.cash, cash_total);
  out.cashReceived = given.received;
  out.cashBack = given.back;
  log_change(kLogTarget, given);
}

}  // namespace

RowTotals<ffd2::Row> convert_positions(std::vector<data::v3004::CheckPosition> positions) {
  return convert_with<ffd2::Row, ffd2::Text, ffd2::Barcode>(std::move(positions), item105);
}

RowTotals<ffd4::Row> convert_positions4(std::vector<data::v3004::CheckPosition> positions) {
  return convert_with<ffd4::Row, ffd4::Text, ffd4::Barcode>(std::move(positions), item12);
}

std::optional<std::vector<ffd4::SpecificProperty>> convert_industry_attributes(
    std::optional<std::vector<data::v3004::IndustryAttribute>> attributes) {
  if (!attributes) return std::nullopt;
  std::vector<ffd4::SpecificProperty> kept;
  for (auto& attribute : *attributes) {
    if (attribute == data::v3004::IndustryAttribute{}) continue;
    ffd4::SpecificProperty property;
    property.executiveBody = std::move(attribute.identifier_foiv);
    if (attribute.document_date) property.documentDate = tlv::date_dmy_to_iso(*attribute.document_date);
    property.documentNumber = std::move(attribute.document_number);
    property.value = std::move(attribute.attribute_value);
    kept.push_back(std::move(property));
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

ffd2::Receipt to_receipt(CheckPackage package) {
  ffd2::Receipt out;
  // The header comes first, then the positions are moved out. The change needs the cash part that
  // apply_sums returns.
  header105(out, package);
  auto totals = convert_positions(std::move(package.positions));
  const auto cash_total = apply_sums(out, package, totals);
  totals.vat.apply(out);
  apply_change(out, package, cash_total);
  return out;
}

ffd2::ReceiptCorrection to_receipt_correction(CheckPackage package) {
  ffd2::ReceiptCorrection out;
  header105(out, package);
  // Without correction data, correctionType and correctionBase both stay absent. With it, the base
  // is built even if its date and number are both absent.
  if (auto& correction = package.correction_data) {
    out.correctionType = correction->correction_type;
    ffd2::CorrectionBase base;
    base.correctionDocumentDate = std::move(correction->date);
    base.correctionDocumentNumber = std::move(correction->number);
    out.correctionBase = std::move(base);
  }
  auto totals = convert_positions(std::move(package.positions));
  apply_sums(out, package, totals);
  totals.vat.apply(out);
  return out;
}

ffd4::Receipt to_receipt4(CheckPackage package) {
  ffd4::Receipt out;
  header12(out, package);
  auto totals = convert_positions4(std::move(package.positions));
  const auto cash_total = apply_sums(out, package, totals);
  // FFD 1.2 VAT goes through apply_vat12 instead of VatSums::apply, so groups of 0 are dropped and
  // the 20 % fields are filled.
  apply_vat12(out, totals.vat);
  apply_change(out, package, cash_total);
  return out;
}

ffd4::ReceiptCorrection to_receipt_correction4(CheckPackage package) {
  ffd4::ReceiptCorrection out;
  header12(out, package);
  // Same rule as the FFD 1.05 correction: the type and base are set only when correction data is
  // present.
  if (auto& correction = package.correction_data) {
    out.correctionType = correction->correction_type;
    ffd4::CorrectionBase base;
    base.correctionDate = std::move(correction->date);
    base.documentNumber = std::move(correction->number);
    out.correctionBase = std::move(base);
  }
  auto totals = convert_positions4(std::move(package.positions));
  apply_sums(out, package, totals);
  apply_vat12(out, totals.vat);
  return out;
}

}  // namespace tessel_service::api::convert::v3004
