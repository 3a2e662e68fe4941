#pragma once
// Requisite groups of the FFD 1.2 receipts: the buyer, the basis of a correction, the operational
// and user requisites, and the industry requisite (which goods items carry too). Every field is
// optional; texts are kept exactly as received (dates included: they are not parsed here).

#include <cstdint>
#include <optional>
#include <string>

#include "docs_parser/json_read.hpp"

namespace docs_parser::ffd4 {

// Information about the buyer.
struct Buyer {
  std::optional<std::string> buyer;
  std::optional<std::string> buyerInn;
  std::optional<std::string> buyerBirthday;  // "%Y-%m-%d"
  std::optional<std::string> citizenship;
  std::optional<std::string> documentCode;
  std::optional<std::string> document;
  std::optional<std::string> buyerAddress;

  static Result<Buyer> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Buyer&) const = default;
};

// Basis of a correction receipt.
struct CorrectionBase {
  std::optional<std::string> correctionDate;  // "%Y-%m-%dT%H:%M:%S"
  std::optional<std::string> documentNumber;

  static Result<CorrectionBase> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const CorrectionBase&) const = default;
};

// Operational requisite of a receipt. The date comes before the identifier.
struct Operation {
  std::optional<std::string> dateTime;  // "%Y-%m-%dT%H:%M:%S"
  std::optional<std::uint8_t> id;
  std::optional<std::string> data;

  static Result<Operation> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Operation&) const = default;
};

// Additional requisite of the user.
struct UserProperty {
  std::optional<std::string> name;
  std::optional<std::string> value;

  static Result<UserProperty> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const UserProperty&) const = default;
};

// Industry requisite, of a receipt or of a goods item.
struct SpecificProperty {
  std::optional<std::string> executiveBody;
  std::optional<std::string> documentDate;  // "%Y-%m-%d"
  std::optional<std::string> documentNumber;
  std::optional<std::string> value;

  static Result<SpecificProperty> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const SpecificProperty&) const = default;
};

}  // namespace docs_parser::ffd4
