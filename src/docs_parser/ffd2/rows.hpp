#pragma once
// The rows of a receipt's `items` list and of a text document: a text line, a barcode or a
// subject of settlement (goods item), with the item's nested agent, supplier and product-code
// records.
//
// The JSON form of a row names no kind: reading tries Text, then Barcode, then Item, and the first
// that reads wins. An object with a string `text` is therefore a text row whatever else it holds:
// its goods fields are dropped. Declaration order is the JSON key order and the array form's order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "docs_parser/strict_json.hpp"

namespace docs_parser::ffd2 {

// A line to print. `text` is required on reading.
struct Text {
  std::string text;

  static Result<Text> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const Text&) const = default;
};

// A barcode to print: its kind (passed to the print markup, e.g. "QR") and content. Both required.
struct Barcode {
  std::string kind;
  std::string value;

  static Result<Barcode> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const Barcode&) const = default;
};

// Agent data of an item (tag 1223).
struct AgentData {
  std::optional<std::vector<std::string>> agentPhone;
  std::optional<std::string> agentOperation;
  std::optional<std::vector<std::string>> paymentAgentPhone;
  std::optional<std::vector<std::string>> paymentProviderPhone;
  std::optional<std::string> paymentProviderName;
  std::optional<std::string> paymentProviderAddress;
  std::optional<std::string> paymentProviderInn;

  static Result<AgentData> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const AgentData&) const = default;
};

// Supplier data of an item (tag 1224).
struct ProviderData {
  std::optional<std::vector<std::string>> providerPhone;
  std::optional<std::string> providerName;

  static Result<ProviderData> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const ProviderData&) const = default;
};

// Product code of an item (tag 1162). `typeCode` is required on reading and always written.
struct ProductCode {
  std::uint16_t typeCode = 0;
  std::optional<std::string> gtin;
  std::optional<std::string> serialNumber;

  static Result<ProductCode> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const ProductCode&) const = default;
};

// A subject of settlement (tag 1059). Sums in kopecks.
struct Item {
  std::optional<std::uint32_t> paymentType;
  std::optional<std::uint32_t> productType;
  std::optional<std::vector<std::uint32_t>> paymentAgentTypes;
  std::optional<AgentData> paymentAgentData;
  std::optional<ProviderData> providerData;
  std::optional<std::string> providerInn;
  std::optional<std::string> name;
  std::optional<std::string> unit;
  std::optional<ProductCode> productCode;
  std::optional<std::string> productCodeRaw;
  std::optional<std::string> originCountryCode;
  std::optional<std::string> customsNumber;
  std::optional<std::uint64_t> price;
  std::optional<std::uint64_t> unitNds;
  std::optional<double> quantity;  // written by the quantity layout; null when not finite
  std::optional<std::uint64_t> excise;
  std::optional<std::uint32_t> nds;
  std::optional<std::uint64_t> ndsSum;
  std::optional<std::uint64_t> sum;
  std::optional<std::string> property;
  std::optional<bool> mark;

  static Result<Item> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const Item&) const = default;
};

// One row: Text, Barcode or Item, in the order reading tries them.
struct Row : std::variant<Text, Barcode, Item> {
  using variant::variant;

  // Fails only with "data did not match any variant of untagged enum Row"; why each kind failed
  // is not kept.
  static Result<Row> deserialize(const JsonValue& value);
  // The same for a row of a text read with parse_strict_json_text: `repeats` are that text's
  // repeated keys and `pointer` the row's place in it. A kind whose own key, or a key of one of
  // its nested records, repeats in the row is not taken, so {"text":"A","text":"B"} is an empty
  // goods item and {"name":"A","name":"B"} matches no kind.
  static Result<Row> deserialize(const JsonValue& value, std::span<const RepeatedKey> repeats, std::string_view pointer);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const Row&) const = default;
};

// Appends the member "items": the rows as a JSON array ("items":[] when empty).
void write_items(json_write::ObjectWriter& object, const std::vector<Row>& rows);

// A document of rows to print.
struct TextDocument {
  std::vector<Row> rows;

  // Reads {"rows":[…]} ("rows" required and given once, other keys skipped) or the array form
  // [[…]] (exactly one element), each row by Row's reading above; `repeats` and `pointer` as
  // there (the whole text: pointer ""). The first bad row fails the document with the row's
  // message.
  static Result<TextDocument> deserialize(const JsonValue& value, std::span<const RepeatedKey> repeats,
                                          std::string_view pointer = "");

  // {"rows":[...]}: each row as the object write_items writes, members in key order, a
  // non-finite quantity as null. Never fails.
  JsonValue to_value() const;

  bool operator==(const TextDocument&) const = default;
};

}  // namespace docs_parser::ffd2
