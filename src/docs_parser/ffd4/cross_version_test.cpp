// Documents of one format version through the other version's reader. Stored documents are told
// apart by reading them and looking at documentFormatVersion (4: FFD 1.2), so what each reader
// makes of the other version's texts is pinned here: where it fails, and that where it succeeds
// the version number comes through unchanged.

#include <gtest/gtest.h>

#include <string>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/parse.hpp"

namespace docs_parser {
namespace {

JsonValue value_of(const std::string& text) {
  auto value = parse_json_text(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : JsonValue{};
}

// An FFD 1.05 receipt as the FFD 1.05 writer stores it.
std::string stored_ffd2_receipt(bool with_buyer) {
  ffd2::Receipt receipt;
  receipt.code = 3;
  receipt.documentFormatVersion = 2;
  receipt.fiscalDocumentNumber = 10;
  if (with_buyer) receipt.buyer = "Петров";
  receipt.nds18 = 100;
  ffd2::Item item;
  item.name = "Хлеб";
  item.unit = "шт";
  item.productCode = ffd2::ProductCode{.typeCode = 5, .gtin = "04600000000008"};
  item.price = 4500;
  item.quantity = 2.0;
  item.mark = true;
  receipt.items = std::vector<ffd2::Row>{ffd2::Text{"x"}, item};
  std::string out;
  ffd2::Document{receipt}.serialize(out);
  return out;
}

// An FFD 1.2 receipt as the FFD 1.2 writer stores it.
std::string stored_ffd4_receipt(bool with_buyer, bool with_product_code) {
  ffd4::Receipt receipt;
  receipt.code = 3;
  receipt.documentFormatVersion = 4;
  receipt.fiscalDocumentNumber = 11;
  if (with_buyer) receipt.buyer = ffd4::Buyer{.buyer = "Петров"};
  ffd4::Item item;
  item.name = "Молоко";
  item.measure = 0;
  if (with_product_code) item.productCode = ffd4::ProductCode{.gs1m = "0104600000000008215abc"};
  item.price = 8990;
  item.quantity = 1.0;
  receipt.items = std::vector<ffd4::Row>{item};
  receipt.checkMarkingCodeResult = std::vector<std::uint8_t>{15};
  std::string out;
  ffd4::Document{receipt}.serialize(out);
  return out;
}

TEST(CrossVersion, Ffd105ReceiptThroughTheFfd12Reader) {
  // The FFD 1.05 buyer is a text where FFD 1.2 has a record: the FFD 1.2 reader refuses it.
  auto refused = parse_ffd4(value_of(stored_ffd2_receipt(true)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().msg, kBadBodyMessage);
  ASSERT_TRUE(refused.error().source);
  EXPECT_EQ(std::get<ReadError>(*refused.error().source).text(),
            "invalid type: string \"Петров\", expected struct Buyer");

  // Without it everything else is skipped or fits, so the reading succeeds: only the version
  // number (2) tells that the document is not FFD 1.2.
  auto read = parse_ffd4(value_of(stored_ffd2_receipt(false)));
  ASSERT_TRUE(read) << read.error().log_text();
  const auto& receipt = std::get<ffd4::Receipt>(*read);
  EXPECT_EQ(receipt.documentFormatVersion, 2u);
  ASSERT_TRUE(receipt.items);
  ASSERT_EQ(receipt.items->size(), 2u);
  const auto& item = std::get<ffd4::Item>((*receipt.items)[1]);
  EXPECT_EQ(item.name, "Хлеб");
  ASSERT_TRUE(item.productCode);  // typeCode and gtin are no FFD 1.2 code kinds
  EXPECT_EQ(*item.productCode, ffd4::ProductCode{});

  // The FFD 1.05 reader takes both texts, with their version.
  for (bool with_buyer : {true, false}) {
    auto own = parse_ffd2(value_of(stored_ffd2_receipt(with_buyer)));
    ASSERT_TRUE(own) << own.error().log_text();
    EXPECT_EQ(std::get<ffd2::Receipt>(*own).documentFormatVersion, 2u);
  }
}

TEST(CrossVersion, Ffd12ReceiptThroughTheFfd105Reader) {
  // A buyer record, or an FFD 1.2 product code (no typeCode), does not fit the FFD 1.05 records.
  auto by_buyer = parse_ffd2(value_of(stored_ffd4_receipt(true, false)));
  ASSERT_FALSE(by_buyer);
  EXPECT_EQ(by_buyer.error().msg, kBadBodyMessage);
  EXPECT_EQ(std::get<ReadError>(*by_buyer.error().source).text(), "invalid type: map, expected a string");

  auto by_code = parse_ffd2(value_of(stored_ffd4_receipt(false, true)));
  ASSERT_FALSE(by_code);
  EXPECT_EQ(std::get<ReadError>(*by_code.error().source).text(), "data did not match any variant of untagged enum Row");

  // Without them the FFD 1.05 reader succeeds, and the version it keeps (4) is what sends the
  // document on to the FFD 1.2 reader.
  auto read = parse_ffd2(value_of(stored_ffd4_receipt(false, false)));
  ASSERT_TRUE(read) << read.error().log_text();
  EXPECT_EQ(std::get<ffd2::Receipt>(*read).documentFormatVersion, 4u);

  for (bool buyer : {true, false}) {
    for (bool code : {true, false}) {
      auto own = parse_ffd4(value_of(stored_ffd4_receipt(buyer, code)));
      ASSERT_TRUE(own) << own.error().log_text();
      EXPECT_EQ(std::get<ffd4::Receipt>(*own).documentFormatVersion, 4u);
    }
  }
}

TEST(CrossVersion, ReportsReadInBothVersionsKeepTheirVersion) {
  // FFD 1.05 puts kktRegId before shiftNumber; in the object form the order does not matter.
  ffd2::OpenShift old_open{.code = 2, .documentFormatVersion = 2, .kktRegId = "R", .shiftNumber = 3};
  std::string old_text;
  ffd2::Document{old_open}.serialize(old_text);
  auto as_new = parse_ffd4(value_of(old_text));
  ASSERT_TRUE(as_new);
  EXPECT_EQ(std::get<ffd4::OpenShift>(*as_new).documentFormatVersion, 2u);
  EXPECT_EQ(std::get<ffd4::OpenShift>(*as_new).shiftNumber, 3u);

  std::string new_text;
  ffd4::Document{ffd4::OpenShift{.code = 2, .documentFormatVersion = 4, .updateMarkingKeysStatus = 1}}.serialize(
      new_text);
  auto as_old = parse_ffd2(value_of(new_text));
  ASSERT_TRUE(as_old);
  EXPECT_EQ(std::get<ffd2::OpenShift>(*as_old).documentFormatVersion, 4u);

  // A document stored without a version reads in both, with the version not given.
  auto bare4 = parse_ffd4(value_of(R"({"closeShift":{"shiftNumber":1}})"));
  auto bare2 = parse_ffd2(value_of(R"({"closeShift":{"shiftNumber":1}})"));
  ASSERT_TRUE(bare4);
  ASSERT_TRUE(bare2);
  EXPECT_FALSE(std::get<ffd4::CloseShift>(*bare4).documentFormatVersion);
  EXPECT_FALSE(std::get<ffd2::CloseShift>(*bare2).documentFormatVersion);
}

TEST(CrossVersion, ArrayFormsDoNotCross) {
  // The array form's length is the record's own: an FFD 1.2 receipt of 44 elements is too short
  // for the FFD 1.05 receipt, and the reverse is too long.
  std::string ffd4_array = "{\"receipt\":[4";
  for (int i = 1; i < 44; ++i) ffd4_array += ",null";
  ffd4_array += "]}";
  EXPECT_TRUE(parse_ffd4(value_of(ffd4_array)));
  auto old = parse_ffd2(value_of(ffd4_array));
  ASSERT_FALSE(old);
  EXPECT_EQ(std::get<ReadError>(*old.error().source).text(),
            "invalid length 44, expected struct Receipt with 51 elements");

  std::string ffd2_array = "{\"receipt\":[3";
  for (int i = 1; i < 51; ++i) ffd2_array += ",null";
  ffd2_array += "]}";
  EXPECT_TRUE(parse_ffd2(value_of(ffd2_array)));
  auto fresh = parse_ffd4(value_of(ffd2_array));
  ASSERT_FALSE(fresh);
  EXPECT_EQ(std::get<ReadError>(*fresh.error().source).text(), "invalid length 51, expected fewer elements in array");
}

}  // namespace
}  // namespace docs_parser
