/*
 * Reads the code request table by walking the XML flat. MarkingRequestWalk writes into one
 * CheckRequest as each element starts, so a later RequestKM overwrites the attributes it carries.
 * read_marking_request returns that request only once the whole text has read; otherwise it logs
 * the error and gives ReadXmlError. The helpers above turn attribute texts into optional strings,
 * bytes and flags.
 */
#include "api/data/v3004/marking_request.hpp"

#include <algorithm>
#include <string>

#include "api/data/common/numbers.hpp"
#include "api/data/v3004/parameters_fiscal.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v3004 {

namespace {

std::optional<std::string> nonempty(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// The value is parsed as 32-bit first and then range-checked: "255" gives 255, while "256" gives
// an absent value rather than wrapping to 0.
std::optional<std::uint8_t> small_number(std::string_view value) {
  const auto number = common::parse_u32(value);
  if (!number || *number > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(*number);
}

// Only ASCII A to Z are lowered, so "TRUE" and "True" are true, while "1", "yes" and " true" are
// false.
bool true_flag(std::string_view value) {
  std::string lower(value);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lower == "true";
}

class MarkingRequestWalk final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name == "RequestKM") {
      for (const auto& [attribute, value] : attributes) read_request_attribute(attribute, value);
    } else if (name == "FractionalQuantity") {
      const auto fraction = read_fractional_quantity(attributes);
      // Each FractionalQuantity replaces the whole fraction, so a later one without Denominator
      // leaves the denominator absent.
      request.fractionQuantity = backend::marking::FractionQuantity{fraction.numerator, fraction.denominator};
    }
  }

  backend::marking::CheckRequest request;

 private:
  void read_request_attribute(std::string_view name, std::string_view value) {
    if (name == "GUID") {
      request.uid = nonempty(value);
    } else if (name == "MarkingCode") {
      request.rawBarcodeBase64 = nonempty(value);
    } else if (name == "Quantity") {
      request.quantity = common::parse_decimal(value);
    } else if (name == "PlannedStatus") {
      request.planningProductStatus = small_number(value);
    } else if (name == "MeasureOfQuantity") {
      request.measure = small_number(value);
    } else if (name == "WaitForResult") {
      request.waitForResult = true_flag(value);
    }
  }
};

}  // namespace

FractionalQuantity read_fractional_quantity(common::XmlAttributes attributes) {
  FractionalQuantity fraction;
  for (const auto& [name, value] : attributes) {
    if (name == "Numerator") {
      fraction.numerator = common::parse_u32(value);
    } else if (name == "Denominator") {
      fraction.denominator = common::parse_u32(value);
    }
  }
  return fraction;
}

ApiResult<backend::marking::CheckRequest> read_marking_request(std::string_view xml) {
  MarkingRequestWalk walk;
  // A failure part-way through discards everything collected so far; no partial request is
  // returned.
  if (auto read = common::read_xml(xml, walk); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(walk.request);
}

}  // namespace tessel_service::api::data::v3004
