#include "docs_parser/ffd2/rows.hpp"

#include "docs_parser/template_value.hpp"

namespace docs_parser::ffd2 {
namespace {

using json_read::field;
using json_read::Presence;

struct TextSchema {
  using Record = Text;
  static constexpr std::string_view name = "Text";
  static constexpr auto fields = std::tuple{field<&Record::text>("text", Presence::required)};
};

struct BarcodeSchema {
  using Record = Barcode;
  static constexpr std::string_view name = "Barcode";
  static constexpr auto fields = std::tuple{
      field<&Record::kind>("kind", Presence::required),
      field<&Record::value>("value", Presence::required),
  };
};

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

struct ProductCodeSchema {
  using Record = ProductCode;
  static constexpr std::string_view name = "ProductCode";
  static constexpr auto fields = std::tuple{
      field<&Record::typeCode>("typeCode", Presence::required),
      field<&Record::gtin>("gtin"),
      field<&Record::serialNumber>("serialNumber"),
  };
};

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

}  // namespace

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
  return std::unexpected(ReadError::custom("data did not match any variant of untagged enum Row"));
}

void Row::serialize(std::string& out) const {
  std::visit([&](const auto& row) { row.serialize(out); }, static_cast<const variant&>(*this));
}

JsonValue Row::to_value() const {
  return std::visit([](const auto& row) { return row.to_value(); }, static_cast<const variant&>(*this));
}

void write_items(json_write::ObjectWriter& object, const std::vector<Row>& rows) {
  json_write::ValueWriter<std::vector<Row>>::write(object.plain_key("items"), rows);
}

JsonValue TextDocument::to_value() const {
  JsonValue value = JsonValue::object();
  value["rows"] = template_value::ValueBuilder<std::vector<Row>>::build(rows);
  return value;
}

}  // namespace docs_parser::ffd2
