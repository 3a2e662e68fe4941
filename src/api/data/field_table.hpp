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
//
// A plain array of rows is searched row by row for every attribute; a `FieldTable` (for the tables
// read once per goods row of a large check) finds an attribute's rows by a hash of its name, with
// the same results.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
  } else if (field) {
    field->assign(value);  // in place: no temporary text moved in
  } else {
    field.emplace(value);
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

// The rows of a table indexed by name: open addressing over a power-of-two number of slots, at
// most half of them taken, so a lookup of a name the table lacks ends at an empty slot after a
// probe or two. Rows sharing a name are chained in table order.
template <class Record>
class FieldTable {
 public:
  FieldTable(std::initializer_list<Field<Record>> rows)
      : FieldTable(std::span<const Field<Record>>(rows.begin(), rows.size())) {}
  explicit FieldTable(std::span<const Field<Record>> rows)
      : rows_(rows.begin(), rows.end()), next_(rows_.size(), kNone) {
    std::size_t slots = 16;
    while (slots < 2 * rows_.size()) slots *= 2;
    slots_.assign(slots, kNone);
    mask_ = slots - 1;
    for (std::uint16_t i = 0; i < rows_.size(); ++i) {
      std::size_t slot = hash(rows_[i].name) & mask_;
      while (slots_[slot] != kNone && rows_[slots_[slot]].name != rows_[i].name) slot = (slot + 1) & mask_;
      if (slots_[slot] == kNone) {
        slots_[slot] = i;
      } else {
        std::uint16_t last = slots_[slot];
        while (next_[last] != kNone) last = next_[last];
        next_[last] = i;
      }
    }
  }

  // Calls `apply` with each row named `name`, in table order.
  template <class Apply>
  void for_each_named(std::string_view name, Apply&& apply) const {
    for (std::size_t slot = hash(name) & mask_; slots_[slot] != kNone; slot = (slot + 1) & mask_) {
      if (rows_[slots_[slot]].name != name) continue;
      for (std::uint16_t i = slots_[slot]; i != kNone; i = next_[i]) apply(rows_[i]);
      return;
    }
  }

  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 private:
  static constexpr std::uint16_t kNone = 0xFFFF;

  // Names of one table differ mostly in length and in their first and last letters.
  static std::size_t hash(std::string_view name) {
    if (name.empty()) return 0;
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    const std::size_t h = (name.size() * 0x9E3779B1u) ^ (at(0) * 0x85EBCA77u) ^ (at(name.size() - 1) * 0xC2B2AE3Du) ^
                          (at(name.size() / 2) * 0x27D4EB2Fu);
    return h ^ (h >> 13);
  }

  std::vector<Field<Record>> rows_;
  std::vector<std::uint16_t> next_;  // the next row of the same name
  std::vector<std::uint16_t> slots_;
  std::size_t mask_ = 0;
};

// Applies every row whose name matches an attribute, attribute by attribute in document order.
template <class Record, class Table>
void read_fields(Record& record, common::XmlAttributes attributes, const Table& table) {
  for (const auto& attribute : attributes) {
    for (const auto& field : table) {
      if (field.name == attribute.name) apply_field(record, field, attribute.value);
    }
  }
}

template <class Record>
void read_fields(Record& record, common::XmlAttributes attributes, const FieldTable<Record>& table) {
  for (const auto& attribute : attributes) {
    table.for_each_named(attribute.name, [&](const Field<Record>& field) { apply_field(record, field, attribute.value); });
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
