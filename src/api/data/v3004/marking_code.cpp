/*
 * Reads a barcode's attributes into a MarkingCode in one pass. Type always sets the type, while
 * BarcodeType only fills it. Value and ValueBase64 both set the value, so the later of the two
 * wins.
 */
#include "api/data/v3004/marking_code.hpp"

#include "util/base64.hpp"

namespace tessel_service::api::data::v3004 {

MarkingCode read_marking_code(common::XmlAttributes attributes) {
  MarkingCode code;
  for (const auto& [name, value] : attributes) {
    if (name == "Type") {
      code.type = std::string(value);
    } else if (name == "BarcodeType") {
      if (!code.type) code.type = std::string(value);
    } else if (name == "ValueBase64") {
      code.value = std::string(value);
    } else if (name == "Value") {
      code.value = util::base64::encode(value);
    } else if (name == "Barcode") {
      // Barcode only fills the value: with Barcode="A" Value="B" or Value="B" Barcode="A", the
      // value is the encoding of "B" either way.
      if (!code.value) code.value = util::base64::encode(value);
    }
  }
  return code;
}

}  // namespace tessel_service::api::data::v3004
