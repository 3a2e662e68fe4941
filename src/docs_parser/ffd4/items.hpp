#pragma once
// Rows of an FFD 1.2 receipt: a printed text line, a printed barcode, or a goods item with its
// nested agent, supplier, product-code and fractional-quantity records.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "docs_parser/ffd2/rows.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "docs_parser/json_read.hpp"

namespace docs_parser::ffd4 {

// Agent data and supplier data have the same keys and value forms in both format versions.
// Mind the agent data's names: agentPhone is the money-transfer operator's phone, and the three
// paymentProvider* texts are the money-transfer operator's, not the payment-acceptance operator's.
using ffd2::AgentData;
using ffd2::ProviderData;

// Fractional quantity of a marked item. Nothing bounds the values: a zero denominator is a valid
// record, so anything that divides by it must check it first.
struct Fraction {
  std::optional<std::string> fraction;  // the quantity as text, not sent to the fiscal drive
  std::optional<std::uint64_t> numerator;
  std::optional<std::uint64_t> denominator;

  static Result<Fraction> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Fraction&) const = default;
};

// Product code, one independent text per code kind; any number of kinds may be given at once.
struct ProductCode {
  std::optional<std::string> unknown;
  std::optional<std::string> ean8;
  std::optional<std::string> ean13;
  std::optional<std::string> itf14;
  std::optional<std::string> gs1;
  std::optional<std::string> gs1m;
  std::optional<std::string> kmk;
  std::optional<std::string> fur;
  std::optional<std::string> egais2;
  std::optional<std::string> egais3;
  std::optional<std::string> f1;
  std::optional<std::string> f2;
  std::optional<std::string> f3;
  std::optional<std::string> f4;
  std::optional<std::string> f5;
  std::optional<std::string> f6;

  static Result<ProductCode> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const ProductCode&) const = default;
};

// A non-fiscal text line of the printed receipt.
struct Text {
  std::string text;

  static Result<Text> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Text&) const = default;
};

// A barcode printed on the receipt; `kind` goes into the print markup unchecked.
struct Barcode {
  std::string kind;
  std::string value;

  static Result<Barcode> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Barcode&) const = default;
};

// A goods item (subject of payment). Sums are kopecks.
struct Item {
  std::optional<std::uint32_t> paymentType;
  std::optional<std::uint32_t> productType;
  std::optional<std::vector<std::uint32_t>> paymentAgentTypes;
  std::optional<AgentData> paymentAgentData;
  std::optional<ProviderData> providerData;
  std::optional<std::string> providerInn;
  std::optional<std::string> name;
  std::optional<std::uint8_t> measure;
  std::optional<ProductCode> productCode;
  std::optional<std::string> markingCodeChecksum;
  std::optional<std::uint8_t> markingCodeMode;
  std::optional<std::uint8_t> checkMarkingCodeResult;
  std::optional<std::string> originCountryCode;
  std::optional<std::string> customsNumber;
  std::optional<std::uint64_t> price;
  std::optional<std::uint64_t> unitNds;
  std::optional<double> quantity;
  std::optional<Fraction> fractionQuantity;
  std::optional<std::uint64_t> excise;
  std::optional<std::uint32_t> nds;
  std::optional<std::uint64_t> ndsSum;
  std::optional<std::uint64_t> sum;
  std::optional<std::vector<SpecificProperty>> specificProperty;
  std::optional<std::string> property;
  std::optional<std::string> rawBarcodeBase64;
  std::optional<std::string> rawBarcodeWithSubstitution;
  std::optional<std::uint8_t> planningProductStatus;
  std::optional<bool> doNotParseBarcode;

  static Result<Item> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Item&) const = default;
};

// One receipt row. The JSON names no form: reading tries Text, Barcode, Item in this order and
// keeps the first that reads, so an object with a string `text` is a Text whatever else it holds,
// and every other object is an Item unless one of the item's own keys holds a misfit.
struct Row : std::variant<Text, Barcode, Item> {
  using variant::variant;

  // Fails only with "data did not match any variant of untagged enum Row": why each form failed
  // is not kept.
  static Result<Row> deserialize(const JsonValue& value);
  // Text as {"text":..}, Barcode as {"kind":..,"value":..}, Item as its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Row&) const = default;
};

}  // namespace docs_parser::ffd4
