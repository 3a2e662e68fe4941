// A FieldTable reads attributes exactly as the plain array of the same rows does: every row of a
// name applies, in table order, attribute by attribute, fills only while absent.

#include "api/data/field_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel_service::api::data {
namespace {

struct Record {
  std::optional<std::string> text;
  std::optional<std::string> copy;
  std::optional<std::uint32_t> number;
  std::optional<std::uint64_t> money;
  std::optional<double> decimal;
  std::optional<bool> flag;
  friend bool operator==(const Record&, const Record&) = default;
};

const Field<Record> kArray[] = {
    {"Text", &Record::text, Empty::absent},
    {"OldText", &Record::text, Empty::kept, true},
    {"Text", &Record::copy},
    {"Number", &Record::number},
    {"N", &Record::number, Empty::kept, true},
    {"Money", &Record::money},
    {"Decimal", &Record::decimal},
    {"Flag", &Record::flag},
    // Enough further rows that the index takes more than its first size.
    {"A", &Record::copy}, {"B", &Record::copy}, {"C", &Record::copy}, {"D", &Record::copy},
    {"E", &Record::copy}, {"F", &Record::copy}, {"G", &Record::copy}, {"H", &Record::copy},
    {"I", &Record::copy}, {"J", &Record::copy},
};
const FieldTable<Record> kTable(kArray);

TEST(FieldTable, ReadsAsThePlainArrayDoes) {
  const std::vector<std::vector<common::XmlAttribute>> cases = {
      {{"Text", "a"}, {"OldText", "b"}},
      {{"OldText", "b"}, {"Text", "a"}},
      {{"Text", ""}, {"OldText", ""}},
      {{"N", "7"}, {"Number", "x"}, {"N", "8"}},
      {{"Money", "1.005"}, {"Decimal", "2e3"}, {"Flag", "true"}, {"Flag", "yes"}},
      {{"J", "j"}, {"A", "a"}, {"Unknown", "u"}, {"", "empty name"}, {"text", "case"}},
      {},
  };
  for (const auto& attributes : cases) {
    Record by_array;
    Record by_table;
    read_fields(by_array, attributes, kArray);
    read_fields(by_table, attributes, kTable);
    EXPECT_EQ(by_table, by_array) << attributes.size();
  }
  Record record;
  read_fields(record, std::vector<common::XmlAttribute>{{"Text", "a"}}, kTable);
  EXPECT_EQ(record.text, "a");  // both rows named Text applied
  EXPECT_EQ(record.copy, "a");
}

TEST(FieldTable, AnEmptyTableMatchesNothing) {
  const FieldTable<Record> empty = {};
  Record record;
  read_fields(record, std::vector<common::XmlAttribute>{{"Text", "a"}}, empty);
  EXPECT_EQ(record, Record{});
}

}  // namespace
}  // namespace tessel_service::api::data
