// FFD 1.2 correction receipts, whole and item by item, through the emulated register; expected
// bytes written out by hand.

#include "kkt_device/ffd4/correction.hpp"

#include <gtest/gtest.h>

#include "kkt_device/ffd4/receipt_test_support.hpp"

namespace kkt_device::ffd4 {
namespace {

namespace ffd4_docs = docs_parser::ffd4;
using namespace kkt_device::testing;

// A correction of 1.50 for "Tea", with its basis (number only).
ffd4_docs::ReceiptCorrection correction() {
  // The row and sums come from the shared receipt helpers and match the kTea and kSums150 blocks
  // in the expected data below.
  auto c = cash_sale<ffd4_docs::ReceiptCorrection>(150, {goods("Tea", 150)});
  c.correctionType = 0;
  c.correctionBase = ffd4_docs::CorrectionBase{std::nullopt, "PR-1"};
  return c;
}

// The correction head leads the whole form's data block; in the item-by-item form it leads the
// last data block, ahead of the sums.
const Bytes kCorrectionHead = hex(
    "18 04 04 00 53 68 6F 70"                       // 1048 "Shop"
    "1F 04 01 00 01"                                // 1055
    "FD 03 06 00 49 76 61 6E 6F 76"                 // 1021 "Ivanov"
    "95 04 01 00 00"                                // 1173: 0
    "96 04 08 00  9B 04 04 00 50 52 2D 31"          // 1174 { 1179 "PR-1" }
    "F1 03 06 00 4D 6F 73 63 6F 77"                 // 1009 "Moscow"
    "A3 04 05 00 53 74 6F 72 65");                  // 1187 "Store"

class Ffd4Correction : public ::testing::Test {
 protected:
  // Every fixture test starts from the same fiscal state with marking registration data.
  TestDevice kkt{fiscal_state(4, marking_registration())};
  std::vector<bool> notified;

  void SetUp() override {
    // notified collects one listener flag per registered document.
    kkt.device.set_document_listener([this](bool ffd12) { notified.push_back(ffd12); });
  }
};

// The whole form sends both of the request's check results as given and sends no marking data. The
// results come back unchanged in the registered correction.
TEST_F(Ffd4Correction, RegistersTheWholeCorrectionWithTheRequestsCheckResults) {
  auto request = correction();
  request.checkMarkingCodeResult = std::vector<std::uint8_t>{2, 3};
  auto result = run_sync(make_correction_receipt(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();

  // One status and one parameter read precede the second status and the start; the correction ends
  // with the receipt finish command.
  EXPECT_EQ(commands_through_finish(kkt),
            (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kStartCorrection, kData, kFinishReceipt}));
  EXPECT_EQ(kkt.payloads_of(kStartCorrection), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(data_sent(kkt), concat({kCorrectionHead, kTea, kSums150, hex("3B 08 01 00 02  3B 08 01 00 03")}));
  EXPECT_EQ(kkt.payloads_of(kFinishReceipt), std::vector<Bytes>{hex("01 96 00 00 00 00")});
  EXPECT_TRUE(kkt.payloads_of(kMarkingData).empty());
  EXPECT_EQ(request.documentFormatVersion, 4u) << "the checks completed the caller's record";

  // The registered number is one past kLastDocument, both in the result and in the read-back
  // document.
  EXPECT_EQ(result->document_number, kLastDocument + 1);
  ASSERT_TRUE(result->document);
  const auto& r = std::get<ffd4_docs::ReceiptCorrection>(*result->document);
  EXPECT_EQ(r.code, 31u);
  EXPECT_EQ(r.fiscalDocumentNumber, kLastDocument + 1);
  EXPECT_EQ(r.totalSum, 150u);
  EXPECT_EQ(r.correctionBase, (ffd4_docs::CorrectionBase{std::nullopt, "PR-1"}));
  EXPECT_EQ(r.checkMarkingCodeResult, (std::vector<std::uint8_t>{2, 3}));
  ASSERT_TRUE(r.items);
  EXPECT_EQ(std::get<ffd4_docs::Item>(r.items->at(0)).name, "Tea");
  EXPECT_EQ(notified, std::vector<bool>{true});
}

// A second, zero-priced row is added without an entry. The first row's code is sent as marking
// data, the rows follow, and the request's two check results are replaced by a single one.
TEST_F(Ffd4Correction, ItemwiseSendsTheCodeTheItemsTheRequisitesAndOneCheckResult) {
  auto request = correction();
  request.items->push_back(goods("Milk", 0));
  request.checkMarkingCodeResult = std::vector<std::uint8_t>{7, 8};
  // One entry per row; the second row has no marking entry.
  const ItemMarkingEntries entries{ItemMarkingData{{0x41}, std::nullopt, 2, std::nullopt, std::nullopt},
                                   std::nullopt};
  auto result = run_sync(
      make_correction_receipt_itemwise(kkt.device, request, ReceiptMarkingRequisites::of(request), entries, false));
  ASSERT_TRUE(result) << result.error();

  const std::vector<Sent> expected{
      {kStatus, {}},
      {kParamRead, hex("00 F1")},
      {kStatus, {}},
      {kStartCorrection, {}},
      {kMarkingData, hex("01  D7 07 0A 00  D0 07 01 00 41  34 08 01 00 02")},  // 2007 { 2000 "A", 2100 2 }
      {kMarkingData, concat({hex("02"), kTea})},
      {kData, hex("23 04 2C 00"
                  "BE 04 01 00 04  BC 04 01 00 01  06 04 04 00 4D 69 6C 6B"
                  "3C 08 01 00 00  37 04 01 00 00  FF 03 02 00 00 01"
                  "AF 04 01 00 06  13 04 01 00 00")},
      {kMarkingData, hex("03  F1 03 06 00 4D 6F 73 63 6F 77  1F 04 01 00 01")},
      {kData, concat({kCorrectionHead, kSums150, hex("3B 08 01 00 01")})},  // no check result: not all confirmed
      {kFinishReceipt, hex("01 96 00 00 00 00")},
  };
  // Only the leading part of the traffic is compared, so commands after the finish are not pinned.
  auto all = sent(kkt);
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<Sent>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  // The item-by-item form overwrote the caller's check results {7, 8} with {1}.
  EXPECT_EQ(request.checkMarkingCodeResult, std::vector<std::uint8_t>{1});
  ASSERT_TRUE(result->document);
  EXPECT_EQ(std::get<ffd4_docs::ReceiptCorrection>(*result->document).fiscalDocumentNumber, kLastDocument + 1);
  EXPECT_EQ(notified, std::vector<bool>{true});
}

// With the shift closed, both forms get the same refusal. Entry mismatches and a missing session
// are refused before any traffic.
TEST_F(Ffd4Correction, StateRulesAndRefusalsBeforeTraffic) {
  auto closed = fiscal_state(4, marking_registration());
  closed.fs.shift_open = false;
  TestDevice device(closed);
  auto request = correction();
  auto refused = run_sync(make_correction_receipt(device.device, request, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DeviceError::invalid_state(std::string(state_text::kCorrectionReceipt)));
  auto refused_itemwise = run_sync(make_correction_receipt_itemwise(
      device.device, request, ReceiptMarkingRequisites::of(request), {ItemMarkingData{{0x41}, {}, 2, {}, 15}}, false));
  ASSERT_FALSE(refused_itemwise);
  EXPECT_EQ(refused_itemwise.error(), DeviceError::invalid_state(std::string(state_text::kCorrectionReceipt)));
  // Two attempts, each stopping after its status and parameter read.
  EXPECT_EQ(device.commands(), (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kParamRead}));

  // Entries that do not match the rows: refused before anything is sent.
  const auto before = kkt.commands().size();
  auto mismatch = run_sync(make_correction_receipt_itemwise(kkt.device, request, ReceiptMarkingRequisites::of(request),
                                                            {std::nullopt, std::nullopt}, false));
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().get<validation::ValidationError>(), nullptr) << mismatch.error();
  // The command log did not grow for the mismatched entries.
  EXPECT_EQ(kkt.commands().size(), before);

  // No session: NoKktConnection, nothing sent.
  kkt.disconnect();
  auto no_session = run_sync(make_correction_receipt_itemwise(
      kkt.device, request, ReceiptMarkingRequisites::of(request), {ItemMarkingData{{0x41}, {}, 2, {}, 15}}, false));
  ASSERT_FALSE(no_session);
  EXPECT_EQ(no_session.error(), DeviceError::no_connection());
  EXPECT_TRUE(kkt.commands().empty());
  // No refused case registered a document, so the listener never fired.
  EXPECT_TRUE(notified.empty());
}

// The drive gave a place but no user. The user comes from the request and the place stays the
// drive's; the request's text row goes ahead of the item, and the item gets the request's
// checksum.
TEST(Ffd4CorrectionCompletion, FillsWhatTheDriveGaveNotAndMergesTheItems) {
  ffd4_docs::ReceiptCorrection read;
  read.retailPlace = "Drive";
  auto tea = goods("Tea", 150);
  read.items = std::vector<ffd4_docs::Row>{tea};
  ffd4_docs::ReceiptCorrection request;
  request.user = "Request";
  request.retailPlace = "Request";
  // Set after tea was copied into the read-back, so only the request's row carries the checksum.
  tea.markingCodeChecksum = "sum";
  request.items = std::vector<ffd4_docs::Row>{ffd4_docs::Text{"note"}, tea};
  ffd4_docs::Document document = read;
  complete_correction(document, request);
  const auto& r = std::get<ffd4_docs::ReceiptCorrection>(document);
  EXPECT_EQ(r.user, "Request");
  EXPECT_EQ(r.retailPlace, "Drive");
  ASSERT_TRUE(r.items);
  ASSERT_EQ(r.items->size(), 2u);
  EXPECT_EQ(r.items->at(0), ffd4_docs::Row(ffd4_docs::Text{"note"}));
  EXPECT_EQ(std::get<ffd4_docs::Item>(r.items->at(1)).markingCodeChecksum, "sum");
}

}  // namespace
}  // namespace kkt_device::ffd4
