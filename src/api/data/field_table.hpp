#pragma once
// Table-driven reading of 1C table attributes: each row names an attribute, the record field it
// feeds and how. The field's type gives the kind (numbers.hpp's rules):
//   std::optional<std::string>    text; `empty` says whether an empty value is kept or absent
//   std::optional<std::uint32_t>  integer
//   std::optional<std::uint64_t>  money (kopecks)
//   std::optional<double>         decimal
//   std::optional<bool>           flag: true exactly for "true", false for any other value
// A setting row replaces the field (an empty-absent text or an unreadable number clears it); a
// filling row (`fills`) sets it only while it is absent at that moment. Attributes are taken in
// document order; names compare exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/data/common/attributes.hpp"
#include "api/data/common/numbers.hpp"

namespace tessel_service::api::data {

enum class Empty : std::uint8_t { kept, absent };

template <class Record>
struct Field {
  using Member = std::variant<std::optional<std::string> Record::*, std::optional<std::uint32_t> Record::*,
                              std::optional<std::uint64_t> Record::*, std::optional<double> Record::*,
                              std::optional<bool> Record::*>;
  std::string_view name;
  Member member;
  Empty empty = Empty::kept;
  bool fills = false;
};

namespace field_table_detail {

inline void parse_into(std::optional<std::string>& field, std::string_view value, Empty empty) {
  if (empty == Empty::absent && value.empty()) {
    field.reset();
  } else {
    field = std::string(value);
  }
}
inline void parse_into(std::optional<std::uint32_t>& field, std::string_view value, Empty) {
  field = common::parse_u32(value);
}
inline void parse_into(std::optional<std::uint64_t>& field, std::string_view value, Empty) {
  field = common::parse_money(value);
}
inline void parse_into(std::optional<double>& field, std::string_view value, Empty) {
  field = common::parse_decimal(value);
}
inline void parse_into(std::optional<bool>& field, std::string_view value, Empty) { field = value == "true"; }

}  // namespace field_table_detail

// Applies the row `field` to `record` with the attribute's `value`.
template <class Record>
void apply_field(Record& record, const Field<Record>& field, std::string_view value) {
  std::visit(
      [&](auto member) {
        auto& target = record.*member;
        if (field.fills && target) return;
        field_table_detail::parse_into(target, value, field.empty);
      },
      field.member);
}

// Applies every row whose name matches an attribute, attribute by attribute in document order.
template <class Record, class Table>
void read_fields(Record& record, common::XmlAttributes attributes, const Table& table) {
  for (const auto& attribute : attributes) {
    for (const auto& field : table) {
      if (field.name == attribute.name) apply_field(record, field, attribute.value);
    }
  }
}

// A fresh record from one element's attributes.
template <class Record, class Table>
Record read_record(common::XmlAttributes attributes, const Table& table) {
  Record record;
  read_fields(record, attributes, table);
  return record;
}

}  // namespace tessel_service::api::data
