// The marking data of a receipt's items from a table of confirmed codes: which rows get an entry,
// what each entry carries, and the planned status the rows take over.

#include "backend/marking/receipt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/marking/test_support.hpp"
#include "marking/classify.hpp"
#include "util/base64.hpp"
#include "util/log_capture.hpp"

namespace backend::marking::detail_receipt_test {

namespace d4 = docs_parser::ffd4;
using testing::Bytes;
using testing::bytes_of;

const std::string kNotFound = "trace [backend::marking] check marking code response not found";

// A goods item whose code is `code` ("]" standing for the group separator), sent in Base64.
d4::Row item_with(const std::string& code) {
  d4::Item item;
  item.name = "Молоко";
  item.rawBarcodeBase64 = util::base64::encode(bytes_of(code));
  return item;
}
d4::Row plain_item() {
  d4::Item item;
  item.name = "Хлеб";
  return item;
}
const d4::Item& item_of(const d4::Row& row) { return std::get<d4::Item>(row); }

CheckedCode confirmed(std::optional<std::uint8_t> status, std::optional<CheckResult> result = std::nullopt,
                      std::uint8_t answer = 0x0F) {
  std::optional<CodeRequestData> data;
  if (status) data = CodeRequestData{.planned_status = *status, .processing_mode = 0};
  return CheckedCode{data, result, answer};
}

TEST(ApplyCheckResults, ACodeFoundGivesItsEntryAndTheRowsStatus) {
  const auto scanned = ::marking::parse_code(bytes_of(testing::kTail88Code));
  ASSERT_TRUE(scanned);
  CheckedCodes table;
  table[bytes_of(testing::kTail88Code)] = confirmed(2);

  std::vector<d4::Row> rows{d4::Text{"Спасибо"}, item_with(testing::kTail88Code), plain_item()};
  const auto entries = apply_check_results(rows, table);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], std::nullopt);
  EXPECT_EQ(entries[2], std::nullopt);
  ASSERT_TRUE(entries[1]);
  EXPECT_EQ(*entries[1], (ItemMarking{.code = bytes_of(testing::kTail88Code),
                                      .productId = scanned->value,
                                      .codeType = 2,
                                      .assignedStatus = 2,
                                      .checkResult = 0x0F,
                                      .processingMode = std::nullopt}));
  EXPECT_EQ(item_of(rows[1]).planningProductStatus, std::optional<std::uint8_t>(2));
  EXPECT_EQ(item_of(rows[2]).planningProductStatus, std::nullopt);
}

TEST(ApplyCheckResults, TheCheckResultReplacesTypeAndIdentifierAndGivesTheMode) {
  CheckedCodes table;
  table[bytes_of(testing::kShortCode)] =
      confirmed(1, CheckResult{.result_byte = 0x0F, .product_id = "0104606203098187", .code_type = 4,
                               .processing_mode = 0, .request_result = 0x02},
                0x13);
  table[bytes_of(testing::kEan13)] = confirmed(3, CheckResult{.result_byte = 0x05});

  std::vector<d4::Row> rows{item_with(testing::kShortCode), item_with(testing::kEan13)};
  const auto entries = apply_check_results(rows, table);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(entries[0] && entries[1]);
  EXPECT_EQ(entries[0]->codeType, std::optional<std::uint8_t>(4));
  EXPECT_EQ(entries[0]->productId, std::optional<std::string>("0104606203098187"));
  EXPECT_EQ(entries[0]->processingMode, std::optional<std::uint8_t>(0));
  EXPECT_EQ(entries[0]->checkResult, std::optional<std::uint8_t>(0x13));
  EXPECT_EQ(entries[0]->assignedStatus, std::optional<std::uint8_t>(1));
  // A result without those fields leaves what the code itself gives.
  EXPECT_EQ(entries[1]->codeType, std::optional<std::uint8_t>(0));
  EXPECT_EQ(entries[1]->productId, std::optional<std::string>(testing::kEan13));
  EXPECT_EQ(entries[1]->processingMode, std::nullopt);
  EXPECT_EQ(entries[1]->assignedStatus, std::optional<std::uint8_t>(3));
}

TEST(ApplyCheckResults, WithoutRequestDataTheStatusIs255) {
  CheckedCodes table;
  table[bytes_of(testing::kEan13)] = confirmed(std::nullopt);
  std::vector<d4::Row> rows{item_with(testing::kEan13)};
  const auto entries = apply_check_results(rows, table);
  ASSERT_TRUE(entries.at(0));
  EXPECT_EQ(entries[0]->assignedStatus, std::optional<std::uint8_t>(255));
  EXPECT_EQ(item_of(rows[0]).planningProductStatus, std::optional<std::uint8_t>(255));
}

TEST(ApplyCheckResults, AnUnrecognisedCodeFoundGivesNoEntryButSetsTheStatus) {
  const std::string unknown = "not a code";
  CheckedCodes table;
  table[bytes_of(unknown)] = confirmed(std::nullopt);
  std::vector<d4::Row> rows{item_with(unknown)};
  util::log::LogCapture log;
  const auto entries = apply_check_results(rows, table);
  EXPECT_EQ(entries, (kkt_device::ffd4::ItemMarkingEntries{std::nullopt}));
  EXPECT_EQ(item_of(rows[0]).planningProductStatus, std::optional<std::uint8_t>(255));
  EXPECT_FALSE(log.contains(kNotFound));
}

TEST(ApplyCheckResults, CodesNotFoundGiveNoEntriesAndTheTraceLine) {
  CheckedCodes table;
  table[bytes_of(testing::kEan13)] = confirmed(1);
  d4::Item invalid;
  invalid.rawBarcodeBase64 = "@@@@";
  std::vector<d4::Row> rows{item_with(testing::kShortCode), plain_item(), invalid, item_with(testing::kTail44Code)};

  for (const CheckedCodes& codes : {CheckedCodes{}, table}) {
    util::log::LogCapture log;
    auto copy = rows;
    const auto entries = apply_check_results(copy, codes);
    EXPECT_EQ(entries, kkt_device::ffd4::ItemMarkingEntries(4, std::nullopt));
    EXPECT_EQ(log.lines(kNotFound).size(), 2u) << "one line per item with a code";
    EXPECT_EQ(item_of(copy[0]).planningProductStatus, std::nullopt);
  }
}

TEST(ApplyCheckResults, OneCodeServesEveryItemAndReceiptThatCarriesIt) {
  CheckedCodes table;
  table[bytes_of(testing::kEan13)] = confirmed(4);
  std::vector<d4::Row> first{item_with(testing::kEan13), item_with(testing::kEan13)};
  std::vector<d4::Row> second{item_with(testing::kEan13)};
  const auto a = apply_check_results(first, table);
  const auto b = apply_check_results(second, table);
  ASSERT_TRUE(a.at(0) && a.at(1) && b.at(0));
  EXPECT_EQ(*a[0], *a[1]);
  EXPECT_EQ(*a[0], *b[0]);
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace backend::marking::detail_receipt_test
