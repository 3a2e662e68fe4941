/*
 * Binds each row record to a compile-time schema, a tuple of member, JSON key and presence, and
 * has each record's deserialize, serialize and to_value forward to the generic json_read,
 * json_write and template_value routines with that schema, so every record's keys and their order
 * sit in one place. A Row is read by trying Text, Barcode and Item in turn. The overload that
 * takes repeated keys skips any kind whose own keys, or whose nested records' keys, were given
 * twice at that row's pointer. TextDocument finds its rows array in object or array form and reads
 * each row with a pointer built from the array's position, so repeat lookups match the source
 * text.
 */
#include "docs_parser/ffd2/rows.hpp"

#include "docs_parser/repeats.hpp"
#include "docs_parser/template_value.hpp"

namespace docs_parser::ffd2 {
namespace {

using json_read::field;
using json_read::Presence;

// With its only key required, an object lacking a string text fails here and falls through to
// Barcode.
struct TextSchema {
  using Record = Text;
  static constexpr std::string_view name = "Text";
  static constexpr auto fields = std::tuple{field<&Record::text>("text", Presence::required)};
};

// Both keys are required, so an object missing either one is tried as an Item.
struct BarcodeSchema {
  using Record = Barcode;
  static constexpr std::string_view name = "Barcode";
  static constexpr auto fields = std::tuple{
      field<&Record::kind>("kind", Presence::required),
      field<&Record::value>("value", Presence::required),
  };
};

// Every key is optional; tuple order is the JSON key order and the array form's order.
struct AgentDataSchema {
  using Record = AgentData;
  static constexpr std::string_view name = "AgentData";
  static constexpr auto fields = std::tuple{
      field<&Record::agentPhone>("agentPhone"),
      field<&Record::agentOperation>("agentOperation"),
      field<&Record::paymentAgentPhone>("paymentAgentPhone"),
      field<&Record::paymentProviderPhone>("paymentProviderPhone"),
      field<&Record::paymentProviderName>("paymentProviderName"),
      field<&Record::paymentProviderAddress>("paymentProviderAddress"),
      field<&Record::paymentProviderInn>("paymentProviderInn"),
  };
};

struct ProviderDataSchema {
  using Record = ProviderData;
  static constexpr std::string_view name = "ProviderData";
  static constexpr auto fields = std::tuple{
      field<&Record::providerPhone>("providerPhone"),
      field<&Record::providerName>("providerName"),
  };
};

// typeCode is required, so a productCode without it fails the whole Item that holds it.
struct ProductCodeSchema {
  using Record = ProductCode;
  static constexpr std::string_view name = "ProductCode";
  static constexpr auto fields = std::tuple{
      field<&Record::typeCode>("typeCode", Presence::required),
      field<&Record::gtin>("gtin"),
      field<&Record::serialNumber>("serialNumber"),
  };
};

// The tuple positions of paymentAgentData (3), providerData (4) and productCode (8) are the
// indices item_repeats passes to nested_repeats; reordering this list means updating those numbers
// too.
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
      field<&Record::unit>("unit"),
      field<&Record::productCode>("productCode"),
      field<&Record::productCodeRaw>("productCodeRaw"),
      field<&Record::originCountryCode>("originCountryCode"),
      field<&Record::customsNumber>("customsNumber"),
      field<&Record::price>("price"),
      field<&Record::unitNds>("unitNds"),
      field<&Record::quantity>("quantity"),
      field<&Record::excise>("excise"),
      field<&Record::nds>("nds"),
      field<&Record::ndsSum>("ndsSum"),
      field<&Record::sum>("sum"),
      field<&Record::property>("property"),
      field<&Record::mark>("mark"),
  };
};

// Every failed Row read returns this fixed message, so the reason each kind failed is lost.
constexpr std::string_view kNoKind = "data did not match any variant of untagged enum Row";

// Whether a nested record of an item (field `key`, array element `index`) repeats one of its keys.
template <class Schema>
bool nested_repeats(const JsonValue& item, std::span<const RepeatedKey> repeats, std::string_view pointer,
                    std::string_view key, std::size_t index) {
  // The nested record is located by both its key and its position in ItemSchema, and the pointer
  // that comes back is the one its repeats are looked up under.
  const auto nested = repeats::locate(item, pointer, key, index);
  // An absent or non-object nested value counts as having no repeated key.
  return nested.value != nullptr && nested.value->is_object() &&
         repeats::find_own<Schema>(repeats, nested.pointer) != nullptr;
}

// True when the item's own keys or any of its three nested records repeat a key; Row reading then
// does not take Item.
bool item_repeats(const JsonValue& item, std::span<const RepeatedKey> repeats, std::string_view pointer) {
  return repeats::find_own<ItemSchema>(repeats, pointer) != nullptr ||
         nested_repeats<AgentDataSchema>(item, repeats, pointer, "paymentAgentData", 3) ||
         nested_repeats<ProviderDataSchema>(item, repeats, pointer, "providerData", 4) ||
         nested_repeats<ProductCodeSchema>(item, repeats, pointer, "productCode", 8);
}

}  // namespace

// These three and the matching trios below only forward to the generic routines with the record's
// schema.
Result<Text> Text::deserialize(const JsonValue& value) { return json_read::read_record<TextSchema>(value); }
void Text::serialize(std::string& out) const { json_write::write_record<TextSchema>(out, *this); }
JsonValue Text::to_value() const { return template_value::to_value<TextSchema>(*this); }

Result<Barcode> Barcode::deserialize(const JsonValue& value) { return json_read::read_record<BarcodeSchema>(value); }
void Barcode::serialize(std::string& out) const { json_write::write_record<BarcodeSchema>(out, *this); }
JsonValue Barcode::to_value() const { return template_value::to_value<BarcodeSchema>(*this); }

Result<AgentData> AgentData::deserialize(const JsonValue& value) {
  return json_read::read_record<AgentDataSchema>(value);
}
void AgentData::serialize(std::string& out) const { json_write::write_record<AgentDataSchema>(out, *this); }
JsonValue AgentData::to_value() const { return template_value::to_value<AgentDataSchema>(*this); }

Result<ProviderData> ProviderData::deserialize(const JsonValue& value) {
  return json_read::read_record<ProviderDataSchema>(value);
}
void ProviderData::serialize(std::string& out) const { json_write::write_record<ProviderDataSchema>(out, *this); }
JsonValue ProviderData::to_value() const { return template_value::to_value<ProviderDataSchema>(*this); }

Result<ProductCode> ProductCode::deserialize(const JsonValue& value) {
  return json_read::read_record<ProductCodeSchema>(value);
}
void ProductCode::serialize(std::string& out) const { json_write::write_record<ProductCodeSchema>(out, *this); }
JsonValue ProductCode::to_value() const { return template_value::to_value<ProductCodeSchema>(*this); }

Result<Item> Item::deserialize(const JsonValue& value) { return json_read::read_record<ItemSchema>(value); }
void Item::serialize(std::string& out) const { json_write::write_record<ItemSchema>(out, *this); }
JsonValue Item::to_value() const { return template_value::to_value<ItemSchema>(*this); }

Result<Row> Row::deserialize(const JsonValue& value) {
  // The kinds are tried in order and the first that reads wins; an object with a string `text`
  // is a text row, and its goods fields are dropped.
  if (auto text = Text::deserialize(value)) return Result<Row>(std::in_place, std::in_place_index<0>, std::move(*text));
  if (auto barcode = Barcode::deserialize(value)) {
    return Result<Row>(std::in_place, std::in_place_index<1>, std::move(*barcode));
  }
  if (auto item = Item::deserialize(value)) return Result<Row>(std::in_place, std::in_place_index<2>, std::move(*item));
  // Reached only when all three kinds fail, for example for a bare number or string.
  return std::unexpected(ReadError::custom(std::string(kNoKind)));
}

Result<Row> Row::deserialize(const JsonValue& value, std::span<const RepeatedKey> repeats, std::string_view pointer) {
  // With no repeated keys anywhere, the lookups are skipped and the plain reading is used.
  if (repeats.empty()) return deserialize(value);
  // A key given twice is a contradiction in the form that knows the key: that form is not taken,
  // and the next one is tried as if the first had failed for any other reason.
  if (repeats::find_own<TextSchema>(repeats, pointer) == nullptr) {
    if (auto text = Text::deserialize(value)) return Result<Row>(std::in_place, std::in_place_index<0>, std::move(*text));
  }
  if (repeats::find_own<BarcodeSchema>(repeats, pointer) == nullptr) {
    if (auto barcode = Barcode::deserialize(value)) {
      return Result<Row>(std::in_place, std::in_place_index<1>, std::move(*barcode));
    }
  }
  // Example: {"productCode":{"typeCode":1,"typeCode":2}} fails Text and Barcode for missing keys,
  // and the repeat found in the nested productCode means Item is not tried, so the row fails with
  // kNoKind.
  if (!item_repeats(value, repeats, pointer)) {
    if (auto item = Item::deserialize(value)) return Result<Row>(std::in_place, std::in_place_index<2>, std::move(*item));
  }
  return std::unexpected(ReadError::custom(std::string(kNoKind)));
}

void Row::serialize(std::string& out) const {
  // The cast hands visit the variant base, so the active alternative writes itself with no kind
  // tag, matching the untagged reading.
  std::visit([&](const auto& row) { row.serialize(out); }, static_cast<const variant&>(*this));
}

JsonValue Row::to_value() const {
  return std::visit([](const auto& row) { return row.to_value(); }, static_cast<const variant&>(*this));
}

void write_items(json_write::ObjectWriter& object, const std::vector<Row>& rows) {
  json_write::ValueWriter<std::vector<Row>>::write(object.plain_key("items"), rows);
}

Result<TextDocument> TextDocument::deserialize(const JsonValue& value, std::span<const RepeatedKey> repeats,
                                               std::string_view pointer) {
  const JsonValue* rows = nullptr;
  std::string rows_pointer;
  if (value.is_object()) {
    // A repeated "rows" key fails at once with its description, before any value is looked at.
    if (const auto* repeat = repeats::find(repeats, pointer, std::array<std::string_view, 1>{"rows"})) {
      return std::unexpected(ReadError::custom(describe(*repeat)));
    }
    auto located = repeats::locate(value, pointer, "rows", 0);
    // An object without "rows" fails as a missing field; other keys are never examined.
    if (located.value == nullptr) return std::unexpected(ReadError::missing_field("rows"));
    rows = located.value;
    rows_pointer = std::move(located.pointer);
  } else if (value.is_array()) {
    // The array form needs exactly one element: [] fails with invalid length 0, and [[],[]] fails
    // as too long with 2.
    if (value.size() < 1) {
      return std::unexpected(ReadError::invalid_length(0, json_read::detail::array_expectation("TextDocument", 1)));
    }
    if (value.size() > 1) return std::unexpected(json_read::detail::too_long(value.size()));
    rows = &value[0];
    // rows_pointer follows where the rows array sits, so each row's pointer below lines up with
    // the entries in repeats.
    rows_pointer = repeats::child(pointer, std::size_t{0});
  } else {
    return std::unexpected(ReadError::invalid_type(value, json_read::detail::struct_expectation("TextDocument")));
  }

  // A rows value that is present but not an array, such as {"rows":{}}, fails as an invalid type.
  if (!rows->is_array()) return std::unexpected(ReadError::invalid_type(*rows, "a sequence"));
  TextDocument document;
  document.rows.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto row = Row::deserialize((*rows)[i], repeats, repeats::child(rows_pointer, i));
    // The first bad row stops the read with that row's error; rows already read are discarded.
    if (!row) return std::unexpected(std::move(row.error()));
    document.rows.push_back(std::move(*row));
  }
  return document;
}

JsonValue TextDocument::to_value() const {
  JsonValue value = JsonValue::object();
  // The rows are built through the generic vector builder, which uses each Row's to_value.
  value["rows"] = template_value::ValueBuilder<std::vector<Row>>::build(rows);
  return value;
}

}  // namespace docs_parser::ffd2
