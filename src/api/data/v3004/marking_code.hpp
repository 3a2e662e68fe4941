#pragma once
// A barcode or marking code of interface 3.4's tables ("Barcode" of a text document or a check
// package, "RequestKM"'s code), always held in Base64 whichever attribute gave it.

#include <optional>
#include <string>

#include "api/data/common/xml_reader.hpp"

namespace tessel_service::api::data::v3004 {

// Empty texts count as present.
struct MarkingCode {
  std::optional<std::string> type;
  std::optional<std::string> value;  // Base64

  friend bool operator==(const MarkingCode&, const MarkingCode&) = default;
};

// Attributes in document order: "Type" sets the type, "BarcodeType" only while it is absent;
// "ValueBase64" sets the value as written, "Value" sets it to the Base64 of its text, "Barcode"
// does the same only while the value is absent. Never fails.
MarkingCode read_marking_code(common::XmlAttributes attributes);

}  // namespace tessel_service::api::data::v3004
