/*
 * Binds the row records of an FFD 1.2 receipt, and the values nested in an item, to the shared
 * JSON reader and writer through schemas of member-to-key bindings. Row is the one record read
 * without a schema: it tries Text, Barcode and Item in turn on the same value and keeps the first
 * that reads. It writes whichever alternative it holds with no tag, so the keys alone tell the
 * forms apart when read back.
 */
#include "docs_parser/ffd4/items.hpp"

#include <tuple>
#include <utility>

#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd4 {
namespace {

using json_read::field;

// text is required, so an object without it never reads as Text; this is what lets Row fall
// through to Barcode and Item.
struct TextSchema {
  using Record = Text;
  static constexpr std::string_view name = "Text";
  static constexpr auto fields = std::tuple{
      field<&Record::text>("text", json_read::Presence::required),
  };
};

// Both keys are required: an object with only one of them is no Barcode and goes on to Item in
// Row::deserialize.
struct BarcodeSchema {
  using Record = Barcode;
  static constexpr std::string_view name = "Barcode";
  static constexpr auto fields = std::tuple{
      field<&Record::kind>("kind", json_read::Presence::required),
      field<&Record::value>("value", json_read::Presence::required),
  };
};

struct FractionSchema {
  using Record = Fraction;
  static constexpr std::string_view name = "Fraction";
  static constexpr auto fields = std::tuple{
      field<&Record::fraction>("fraction"),
      field<&Record::numerator>("numerator"),
      field<&Record::denominator>("denominator"),
  };
};

// Sixteen code kinds, all optional. An object with none of these keys, such as an FFD 1.05 code
// with typeCode and gtin, reads as a ProductCode with every member empty.
struct ProductCodeSchema {
  using Record = ProductCode;
  static constexpr std::string_view name = "ProductCode";
  static constexpr auto fields = std::tuple{
      field<&Record::unknown>("unknown"), field<&Record::ean8>("ean8"), field<&Record::ean13>("ean13"),
      field<&Record::itf14>("itf14"),     field<&Record::gs1>("gs1"),   field<&Record::gs1m>("gs1m"),
      field<&Record::kmk>("kmk"),         field<&Record::fur>("fur"),   field<&Record::egais2>("egais2"),
      field<&Record::egais3>("egais3"),   field<&Record::f1>("f1"),     field<&Record::f2>("f2"),
      field<&Record::f3>("f3"),           field<&Record::f4>("f4"),     field<&Record::f5>("f5"),
      field<&Record::f6>("f6"),
  };
};

// All 28 entries are optional, so Item accepts any object whose known keys carry fitting values,
// {} included.
struct ItemSchema {
  using Record = Item;
  static constexpr std::string_view name = "Item";
  static constexpr auto fields = std::tuple{
      field<&Record::paymentType>("paymentType"),
      field<&Record::productType>("productType"),
      field<&Record::paymentAgentTypes>("paymentAgentTypes"),
      field<&Record::paymentAgentData>("paymentAgentData"),
      field<&Record::providerData>("providerData"),
      field<&Record::providerInn>("providerInn"),
      field<&Record::name>("name"),
      field<&Record::measure>("measure"),
      field<&Record::productCode>("productCode"),
      field<&Record::markingCodeChecksum>("markingCodeChecksum"),
      field<&Record::markingCodeMode>("markingCodeMode"),
      field<&Record::checkMarkingCodeResult>("checkMarkingCodeResult"),
      field<&Record::originCountryCode>("originCountryCode"),
      field<&Record::customsNumber>("customsNumber"),
      field<&Record::price>("price"),
      field<&Record::unitNds>("unitNds"),
      field<&Record::quantity>("quantity"),
      field<&Record::fractionQuantity>("fractionQuantity"),
      field<&Record::excise>("excise"),
      field<&Record::nds>("nds"),
      field<&Record::ndsSum>("ndsSum"),
      field<&Record::sum>("sum"),
      field<&Record::specificProperty>("specificProperty"),
      field<&Record::property>("property"),
      field<&Record::rawBarcodeBase64>("rawBarcodeBase64"),
      field<&Record::rawBarcodeWithSubstitution>("rawBarcodeWithSubstitution"),
      field<&Record::planningProductStatus>("planningProductStatus"),
      field<&Record::doNotParseBarcode>("doNotParseBarcode"),
  };
};

}  // namespace

Result<Fraction> Fraction::deserialize(const JsonValue& value) { return json_read::read_record<FractionSchema>(value); }
void Fraction::serialize(std::string& out) const { json_write::write_record<FractionSchema>(out, *this); }

Result<ProductCode> ProductCode::deserialize(const JsonValue& value) {
  return json_read::read_record<ProductCodeSchema>(value);
}
void ProductCode::serialize(std::string& out) const { json_write::write_record<ProductCodeSchema>(out, *this); }

Result<Item> Item::deserialize(const JsonValue& value) { return json_read::read_record<ItemSchema>(value); }
void Item::serialize(std::string& out) const { json_write::write_record<ItemSchema>(out, *this); }

Result<Text> Text::deserialize(const JsonValue& value) { return json_read::read_record<TextSchema>(value); }
void Text::serialize(std::string& out) const { json_write::write_record<TextSchema>(out, *this); }

Result<Barcode> Barcode::deserialize(const JsonValue& value) { return json_read::read_record<BarcodeSchema>(value); }
void Barcode::serialize(std::string& out) const { json_write::write_record<BarcodeSchema>(out, *this); }

// Every form reads the same borrowed value, so a failed try leaves nothing behind and costs no copy.
Result<Row> Row::deserialize(const JsonValue& value) {
  // Order decides the form: {"text":"a","price":1} reads as Text, and its price is skipped as an
  // unknown key. A written Item has neither text nor kind and value, so it reads back as an Item.
  if (auto text = Text::deserialize(value)) return Row{std::move(*text)};
  if (auto barcode = Barcode::deserialize(value)) return Row{std::move(*barcode)};
  if (auto item = Item::deserialize(value)) return Row{std::move(*item)};
  // The errors of the three tries are dropped; the caller gets only this message, as for an item
  // with a price of -1.
  return std::unexpected(ReadError::custom("data did not match any variant of untagged enum Row"));
}

void Row::serialize(std::string& out) const {
  std::visit([&](const auto& row) { row.serialize(out); }, static_cast<const variant&>(*this));
}

}  // namespace docs_parser::ffd4
