/*
 * Implements the shared attribute helpers. The builders append a name/value pair to an ordered
 * list only when the value is present. element_to_xml writes one element from such a list through
 * misc_util::xml::Writer, checking each writer step with map_write_error so that any failure is
 * logged once and becomes WriteXmlError. The readers scan the attributes of one start element for
 * an exact name and turn the text they find into an optional string, bool or Base64-checked
 * marking code.
 */
#include "api/data/common/attributes.hpp"

#include <utility>

#include "misc_util/xml_writer.hpp"
#include "util/base64.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::common {

void write_str_attribute(Attributes& attributes, std::string_view name, std::string value) {
  attributes.push_back({name, std::move(value)});
}

// std::to_string gives plain decimal digits with no sign or padding, so 42 is written as "42".
void write_int_attribute(Attributes& attributes, std::string_view name, std::optional<std::uint32_t> value) {
  if (value) attributes.push_back({name, std::to_string(*value)});
}

void write_opt_str_attribute(Attributes& attributes, std::string_view name, std::optional<std::string> value) {
  if (value) attributes.push_back({name, std::move(*value)});
}

void write_opt_bool_attribute(Attributes& attributes, std::string_view name, std::optional<bool> value) {
  if (value) attributes.push_back({name, *value ? "true" : "false"});
}

void write_opt_number_attribute(Attributes& attributes, std::string_view name, std::optional<double> value) {
  if (value) attributes.push_back({name, misc_util::xml::format_double(*value)});
}

std::optional<std::string> optional_number_text(std::optional<std::uint32_t> value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

misc_util::xml::WriteResult write_element(misc_util::xml::Writer& writer, std::string_view name,
                                          const Attributes& attributes) {
  writer.start_element(name, attributes);
  return {};
}

ApiResult<void> map_write_error(const misc_util::xml::WriteResult& step) {
  if (step) return {};
  auto& log = util::log::get(kLogTarget);
  if (step.error().kind == misc_util::xml::WriteError::Kind::not_utf8) {
    log.warn("utf8 error: {}", step.error().text);
  } else {
    log.warn("xml error: {}", step.error().text);
  }
  return std::unexpected(ApiError::WriteXmlError{});
}

// A failed finish is rewrapped as an unexpected WriteResult, so map_write_error logs it like any
// other step before its WriteXmlError is returned.
ApiResult<std::string> finish_document(misc_util::xml::Writer& writer) {
  auto text = writer.finish();
  if (!text) {
    if (auto mapped = map_write_error(std::unexpected(std::move(text.error()))); !mapped) {
      return std::unexpected(std::move(mapped.error()));
    }
  }
  return std::move(*text);
}

// Start, end and finish run in that order, and each result is checked before the next step runs,
// so a failure stops the document and is logged only once.
ApiResult<std::string> element_to_xml(std::string_view name, const Attributes& attributes) {
  misc_util::xml::Writer writer;
  if (auto step = map_write_error(write_element(writer, name, attributes)); !step) return std::unexpected(step.error());
  if (auto step = map_write_error(writer.end_element()); !step) return std::unexpected(step.error());
  return finish_document(writer);
}

// A linear scan that returns the first attribute with exactly this name; case is not folded, so
// "name" never matches "Name".
std::optional<std::string_view> find_attribute(XmlAttributes attributes, std::string_view name) {
  for (const auto& attribute : attributes) {
    if (attribute.name == name) return attribute.value;
  }
  return std::nullopt;
}

std::optional<bool> bool_attribute(XmlAttributes attributes, std::string_view name) {
  const auto value = find_attribute(attributes, name);
  if (!value) return std::nullopt;
  // The comparison is case-sensitive, so "True", "1" or an empty value all read as false.
  return *value == "true";
}

std::optional<std::string> text_attribute(XmlAttributes attributes) {
  const auto value = find_attribute(attributes, "Text");
  if (!value) return std::nullopt;
  return std::string(*value);
}

BarcodeAttributes barcode_attributes(XmlAttributes attributes) {
  BarcodeAttributes out;
  if (auto type = find_attribute(attributes, "BarcodeType")) out.barcode_type = std::string(*type);
  if (auto barcode = find_attribute(attributes, "Barcode")) out.barcode = std::string(*barcode);
  return out;
}

NameValueAttributes name_value_attributes(XmlAttributes attributes) {
  NameValueAttributes out;
  if (auto name = find_attribute(attributes, "Name")) out.name = non_empty_text(*name);
  if (auto value = find_attribute(attributes, "Value")) out.value = non_empty_text(*value);
  return out;
}

std::optional<std::string> non_empty_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The decoded bytes serve only to reject bad input and the two-zero-byte value; the result is a
// copy of the input text, so the caller keeps the code in its Base64 form.
std::optional<std::string> base64_text(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  const auto bytes = util::base64::decode(*text);
  if (!bytes) {
    util::log::get(kLogTarget).error("Ошибка при декодировании base64-строки '{}': {}", *text, bytes.error());
    return std::nullopt;
  }
  if (bytes->size() == 2 && (*bytes)[0] == 0 && (*bytes)[1] == 0) return std::nullopt;
  return std::string(*text);
}

}  // namespace tessel_service::api::data::common
