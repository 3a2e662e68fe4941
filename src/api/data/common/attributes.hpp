#pragma once
// The conventions every 1C table shares: how attribute values are written and read, the one
// document form of everything the service writes for 1C, and the small readers several tables
// use.
//
// Writing. An attribute list (`Attributes`) is an ordered list of present attributes: the
// builders append one when its value is present and nothing otherwise, so an absent value
// leaves its attribute out while an empty text is written as X="". Kinds and their forms:
//   text      as it is (escaped by the writer)
//   integer   decimal digits of an unsigned 32-bit number
//   decimal   the shortest fixed-point form that reads back (1234.5, 100, 0.1)
//   boolean   "true" / "false"
// Documents are written by misc_util::xml::Writer (its header shows the form). A writer failure
// is logged at warn level under "tessel_service::api::data::common" ("xml error: " or, for a
// text that is not UTF-8, "utf8 error: " and the writer's text) and becomes WriteXmlError.
//
// Reading. Readers get the attributes of one start element from the strict reader
// (xml_reader.hpp) and look names up exactly, by local name. Numbers follow numbers.hpp; a
// boolean is true exactly when its value is "true".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/data/common/xml_reader.hpp"
#include "api/error.hpp"
#include "misc_util/xml_writer.hpp"

namespace tessel_service::api::data::common {

inline constexpr std::string_view kLogTarget = "tessel_service::api::data::common";

using Attributes = std::vector<misc_util::xml::Attribute>;

// ---- Writing ----------------------------------------------------------------------------

// Always appends `name`="value".
void write_str_attribute(Attributes& attributes, std::string_view name, std::string value);
// Appends the attribute when the value is present.
void write_int_attribute(Attributes& attributes, std::string_view name, std::optional<std::uint32_t> value);
void write_opt_str_attribute(Attributes& attributes, std::string_view name, std::optional<std::string> value);
void write_opt_bool_attribute(Attributes& attributes, std::string_view name, std::optional<bool> value);
void write_opt_number_attribute(Attributes& attributes, std::string_view name, std::optional<double> value);

// An absent integer gives an absent text; a present one its decimal digits.
std::optional<std::string> optional_number_text(std::optional<std::uint32_t> value);

// Writes the start element `name` with `attributes` into `writer`; the caller writes the end.
misc_util::xml::WriteResult write_element(misc_util::xml::Writer& writer, std::string_view name,
                                          const Attributes& attributes);

// One writer step's result: success passes; a failure is logged (see the top) and becomes
// WriteXmlError.
ApiResult<void> map_write_error(const misc_util::xml::WriteResult& step);

// The finished document, or WriteXmlError (logged as above).
ApiResult<std::string> finish_document(misc_util::xml::Writer& writer);

// The declaration followed by the single self-closed element with its present attributes.
ApiResult<std::string> element_to_xml(std::string_view name, const Attributes& attributes);

// ---- Reading ----------------------------------------------------------------------------

// Whether an element or attribute name is `literal`, exactly. The length decides most names, and
// the bytes are compared inline (a comparison of known length needs no library call), which
// counts where a reader sorts every element of a large table by its name.
template <std::size_t N>
[[gnu::always_inline]] inline bool is_named(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// The value of the attribute `name`, absent when the element has none.
std::optional<std::string_view> find_attribute(XmlAttributes attributes, std::string_view name);

// "true" gives true; any other present value false; absent stays absent.
std::optional<bool> bool_attribute(XmlAttributes attributes, std::string_view name);

// The value of `Text` (an empty value stays an empty text).
std::optional<std::string> text_attribute(XmlAttributes attributes);

struct BarcodeAttributes {
  std::optional<std::string> barcode_type;  // "BarcodeType"; an empty value stays empty
  std::optional<std::string> barcode;       // "Barcode"; an empty value stays empty

  friend bool operator==(const BarcodeAttributes&, const BarcodeAttributes&) = default;
};
BarcodeAttributes barcode_attributes(XmlAttributes attributes);

struct NameValueAttributes {
  std::optional<std::string> name;   // "Name"; absent when missing or empty
  std::optional<std::string> value;  // "Value"; absent when missing or empty

  friend bool operator==(const NameValueAttributes&, const NameValueAttributes&) = default;
};
NameValueAttributes name_value_attributes(XmlAttributes attributes);

// Absent when `text` is empty.
std::optional<std::string> non_empty_text(std::string_view text);

// A text that must hold Base64 (marking codes): absent or empty gives absent; a text that does
// not decode is logged at error level ("Ошибка при декодировании base64-строки '<text>': <why>")
// and gives absent; one that decodes to exactly two zero bytes gives absent; any other is given
// back unchanged.
std::optional<std::string> base64_text(std::optional<std::string_view> text);

}  // namespace tessel_service::api::data::common
