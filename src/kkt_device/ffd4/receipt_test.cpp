// FFD 1.2 receipts through the emulated register: the whole form and the item-by-item form with
// marking codes. Expected bytes are written out by hand from the TLV layout (tag and length
// little-endian, texts in IBM866, sums in the fewest bytes).

#include "kkt_device/ffd4/receipt.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kkt_device/ffd4/receipt_itemwise.hpp"
#include "kkt_device/ffd4/receipt_test_support.hpp"
#include "kkt_emulator/state.hpp"

namespace kkt_device::ffd4 {
namespace {

namespace ffd4_docs = docs_parser::ffd4;
using namespace kkt_device::testing;

// ---------------------------------------------------------------------------------------------
// The receipt and its bytes.

// "Tea" for 1.50 (and "Milk" for 1.00 when `milk`), paid in cash, no VAT, with the cashier's INN.
ffd4_docs::Receipt receipt(bool milk = false) {
  // Sums are in hundredths: 150 is 1.50, and with Milk's 100 the total handed to cash_sale is 250.
  std::vector<ffd4_docs::Row> items{goods("Tea", 150)};
  if (milk) items.push_back(goods("Milk", 100));
  auto r = cash_sale<ffd4_docs::Receipt>(milk ? 250 : 150, std::move(items));
  r.operatorInn = "500100732259";
  return r;
}

// The records before the items of receipt(), and the Milk item and the sums of receipt(true)
// (2.50); kTea and kSums150 (receipt(), 1.50) come from the receipt test support.
const Bytes kReceiptHead = hex(
    "18 04 04 00 53 68 6F 70"                                 // 1048 "Shop"
    "1F 04 01 00 01"                                          // 1055: bit 0
    "FD 03 06 00 49 76 61 6E 6F 76"                           // 1021 "Ivanov"
    "B3 04 0C 00 35 30 30 31 30 30 37 33 32 32 35 39"         // 1203 "500100732259"
    "F1 03 06 00 4D 6F 73 63 6F 77"                           // 1009 "Moscow"
    "A3 04 05 00 53 74 6F 72 65");                            // 1187 "Store"
// Milk's item STLV as it travels alone in a 0x07 block when it has no marking entry.
const Bytes kMilk = hex(
    "23 04 2C 00"                                             // 1059, 44 bytes
    "BE 04 01 00 04  BC 04 01 00 01  06 04 04 00 4D 69 6C 6B"
    "3C 08 01 00 00  37 04 01 00 64  FF 03 02 00 00 01"
    "AF 04 01 00 06  13 04 01 00 64");
// The item-by-item body ends with these sum records, and any 2107 record follows them.
const Bytes kSums250 = hex(
    "07 04 01 00 FA  39 04 01 00 00  BF 04 01 00 00"
    "C0 04 01 00 00  C1 04 01 00 00  51 04 01 00 FA");

// Used only after a successful registration with a read-back; std::get needs the Receipt
// alternative in the document.
const ffd4_docs::Receipt& receipt_of(const Ffd4Registration& registration) {
  EXPECT_TRUE(registration.document);
  return std::get<ffd4_docs::Receipt>(*registration.document);
}

// A marked code: 2000 "012", type 1, product "P1", status 1, check result `check`.
ItemMarkingData marked(std::optional<std::uint8_t> check, std::optional<std::uint8_t> type = 1) {
  // The aggregate follows ItemMarkingData's field order: code, productId, codeType,
  // assignedStatus, checkResult, with processingMode left empty.
  return ItemMarkingData{{0x30, 0x31, 0x32}, "P1", type, 1, check};
}
// The kind 1 payload for marked(): the check result and the mode go nowhere in it, only code,
// type, product and status.
const Bytes kMarkedCode = hex(
    "01 D7 07 17 00"                                          // kind 1, 2007 of 23 bytes
    "D0 07 03 00 30 31 32  34 08 01 00 01"                    // 2000 "012", 2100 1
    "35 08 02 00 50 31  3E 08 01 00 01");                     // 2101 "P1", 2110 1

class Ffd4Receipt : public ::testing::Test {
 protected:
  // Each test starts from a fiscalised emulated drive with marking registration, and notified gets
  // one flag per listener call.
  TestDevice kkt{fiscal_state(4, marking_registration())};
  std::vector<bool> notified;

  void SetUp() override {
    kkt.device.set_document_listener([this](bool ffd12) { notified.push_back(ffd12); });
  }
};

// ---------------------------------------------------------------------------------------------
// The whole form.

TEST_F(Ffd4Receipt, RegistersTheWholeReceiptAndCompletesTheOneReadBack) {
  auto request = receipt();
  // Rows the drive never receives, and what only the service keeps.
  request.items->insert(request.items->begin(), ffd4_docs::Text{"Welcome"});
  request.items->push_back(ffd4_docs::Barcode{"QR", "https://example.test"});
  // The drive keeps none of these three, so they can reach the read-back only through
  // complete_receipt.
  request.cashReceived = 200;
  request.cashBack = 50;
  request.applyNds20 = true;

  auto result = run_sync(make_receipt(kkt.device, request, false));
  ASSERT_TRUE(result) << result.error();

  // The second status precedes the start to find a document left open; none is open here, so no
  // cancel comes between them.
  EXPECT_EQ(commands_through_finish(kkt),
            (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kStartReceipt, kData, kFinishReceipt}));
  EXPECT_EQ(kkt.payloads_of(kStartReceipt), std::vector<Bytes>{Bytes{}});
  // The text and barcode rows are absent from the data; only the head, the Tea item and the sums
  // go, as one block.
  EXPECT_EQ(data_sent(kkt), concat({kReceiptHead, kTea, kSums150}));
  // The finish carries operation type 1 and the total, 150 being 0x96.
  EXPECT_EQ(kkt.payloads_of(kFinishReceipt), std::vector<Bytes>{hex("01 96 00 00 00 00")});
  // The whole form never uses the marking data command.
  EXPECT_TRUE(kkt.payloads_of(kMarkingData).empty());

  EXPECT_EQ(result->document_number, kLastDocument + 1);
  EXPECT_FALSE(result->follow_up_error);
  const auto& r = receipt_of(*result);
  EXPECT_EQ(r.fiscalDocumentNumber, kLastDocument + 1);
  EXPECT_EQ(r.code, 3u);
  EXPECT_EQ(r.documentFormatVersion, 4u);
  EXPECT_EQ(r.operationType, 1u);
  EXPECT_EQ(r.totalSum, 150u);
  EXPECT_EQ(r.shiftNumber, 1u);
  EXPECT_EQ(r.user, "Shop");
  EXPECT_EQ(r.operatorInn, "500100732259");
  EXPECT_EQ(r.cashReceived, 200u);
  EXPECT_EQ(r.cashBack, 50u);
  EXPECT_EQ(r.applyNds20, true);
  ASSERT_TRUE(r.items);
  // Three rows: the request's text and barcode put back in their places around the one item the
  // drive returned.
  ASSERT_EQ(r.items->size(), 3u);
  EXPECT_EQ((*r.items)[0], ffd4_docs::Row(ffd4_docs::Text{"Welcome"}));
  const auto& tea = std::get<ffd4_docs::Item>((*r.items)[1]);
  EXPECT_EQ(tea.name, "Tea");
  EXPECT_EQ(tea.sum, 150u);
  EXPECT_EQ((*r.items)[2], ffd4_docs::Row(ffd4_docs::Barcode{"QR", "https://example.test"}));
  // One listener call per registered document, with true for this FFD 1.2 receipt.
  EXPECT_EQ(notified, std::vector<bool>{true});
}

TEST_F(Ffd4Receipt, ARefusedReceiptSendsNothingOfTheDocument) {
  struct Case {
    const char* name;
    std::uint8_t phase;
    bool shift_open;
    bool valid;
    std::optional<std::string> state_text;  // nullopt: ValidationError
  };
  const Case cases[] = {
      {"shift closed", 3, false, true, std::string(state_text::kReceipt)},
      {"not fiscalised", 1, true, true, std::string(state_text::kNotFiscalised)},
      {"closed drive", 7, false, true, std::string(state_text::kClosed)},
      {"faulty request in a closed drive", 7, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto state = fiscal_state(4, marking_registration());
    state.fs.life_phase = c.phase;
    state.fs.shift_open = c.shift_open;
    TestDevice device(state);
    auto request = receipt();
    // A total of 1.51 against 1.50 of items makes the request invalid; the last case shows that
    // validation wins over the closed-drive state.
    if (!c.valid) request.totalSum = 151;
    auto result = run_sync(make_receipt(device.device, request, false));
    ASSERT_FALSE(result) << c.name;
    if (c.state_text) {
      EXPECT_EQ(result.error(), DeviceError::invalid_state(*c.state_text)) << c.name;
    } else {
      EXPECT_NE(result.error().get<validation::ValidationError>(), nullptr) << c.name << ": " << result.error();
    }
    // Every refusal comes after the status and registration reads and before the second status, so
    // no cancel, start or data follows.
    EXPECT_EQ(device.commands(), (std::vector<std::uint16_t>{kStatus, kParamRead})) << c.name;
  }
}

TEST_F(Ffd4Receipt, ADocumentLeftOpenIsCancelledBeforeTheStartInBothForms) {
  for (const bool itemwise : {false, true}) {
    auto state = fiscal_state(4, marking_registration());
    // Setting current_document to 3 leaves a document open in the emulated drive, so both forms
    // must cancel it before their start.
    state.fs.current_document = 3;
    TestDevice device(state);
    auto result = itemwise ? run_sync(make_receipt_itemwise(device.device, receipt(), ReceiptMarkingRequisites::of(receipt()),
                                                            {marked(15)}, false))
                           : run_sync(make_receipt(device.device, receipt(), false));
    ASSERT_TRUE(result) << result.error();
    const auto commands = device.commands();
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ((std::vector<std::uint16_t>(commands.begin(), commands.begin() + 5)),
              (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kCancel, kStartReceipt}))
        << (itemwise ? "item by item" : "whole");
  }
}

TEST_F(Ffd4Receipt, AFailedReadBackStillGivesTheRegisteredNumber) {
  // Status, parameter, status, start, one block, finish: then every read-back request goes
  // unanswered.
  kkt.pass(6);
  // Four silent exchanges match the four read-back requests counted below, after which the
  // follow-up error is set while the registration stands.
  for (int i = 0; i < 4; ++i) kkt.silence();
  auto result = run_sync(make_receipt(kkt.device, receipt(), false));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, kLastDocument + 1);
  EXPECT_FALSE(result->document);
  ASSERT_TRUE(result->follow_up_error);
  EXPECT_NE(result->follow_up_error->get<kkt_commands::KktCommandError>(), nullptr) << *result->follow_up_error;
  EXPECT_EQ(kkt.state().fs.last_document_number, kLastDocument + 1) << "the drive holds it";
  EXPECT_EQ(kkt.payloads_of(kReadBack).size(), 4u);
  // The listener is called even though the read-back failed.
  EXPECT_EQ(notified, std::vector<bool>{true});
}

TEST_F(Ffd4Receipt, WithoutASessionNothingIsSent) {
  kkt.disconnect();
  auto plain = run_sync(make_receipt(kkt.device, receipt(), false));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), DeviceError::no_connection());
  // The entries match the rows here, so the refusal comes from the missing session and not from
  // validation.
  auto itemwise = run_sync(
      make_receipt_itemwise(kkt.device, receipt(), ReceiptMarkingRequisites::of(receipt()), {marked(15)}, false));
  ASSERT_FALSE(itemwise);
  EXPECT_EQ(itemwise.error(), DeviceError::no_connection());
  EXPECT_TRUE(kkt.commands().empty());
  EXPECT_TRUE(notified.empty());
}

// ---------------------------------------------------------------------------------------------
// Item by item.

TEST_F(Ffd4Receipt, ItemwiseSendsTheMarkedItemWithItsCodeAndTheRestInBlocks) {
  auto request = receipt(true);
  request.items->push_back(ffd4_docs::Text{"Thanks"});
  auto requisites = ReceiptMarkingRequisites::of(request);
  // Tea carries the code, Milk and the Thanks row carry none.
  auto result = run_sync(make_receipt_itemwise(kkt.device, request, requisites, {marked(15), std::nullopt, std::nullopt},
                                               false));
  ASSERT_TRUE(result) << result.error();

  // Tea goes as kind 1 plus kind 2, Milk alone in a 0x07 block, and the Thanks row sends nothing;
  // then kind 3 and the body with one 2107 of 0, since the only marked code was confirmed (15).
  // The finish total is 250.
  const std::vector<Sent> expected{
      {kStatus, {}},
      {kParamRead, hex("00 F1")},
      {kStatus, {}},
      {kStartReceipt, {}},
      {kMarkingData, kMarkedCode},
      {kMarkingData, concat({hex("02"), kTea})},
      {kData, kMilk},
      {kMarkingData, hex("03  F1 03 06 00 4D 6F 73 63 6F 77  1F 04 01 00 01")},  // 1009 "Moscow", 1055
      {kData, concat({kReceiptHead, kSums250, hex("3B 08 01 00 00")})},                   // 2107 = 0 after the sums
      {kFinishReceipt, hex("01 FA 00 00 00 00")},
  };
  // Only the prefix is compared, because the read-back exchanges follow the finish.
  auto all = sent(kkt);
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<Sent>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);

  const auto& r = receipt_of(*result);
  EXPECT_EQ(r.fiscalDocumentNumber, kLastDocument + 1);
  EXPECT_EQ(r.totalSum, 250u);
  ASSERT_TRUE(r.items);
  ASSERT_EQ(r.items->size(), 3u);
  EXPECT_EQ(std::get<ffd4_docs::Item>((*r.items)[0]).name, "Tea");
  EXPECT_EQ(std::get<ffd4_docs::Item>((*r.items)[1]).name, "Milk");
  EXPECT_EQ((*r.items)[2], ffd4_docs::Row(ffd4_docs::Text{"Thanks"}));
  EXPECT_EQ(r.checkMarkingCodeResult, std::vector<std::uint8_t>{0});
  // The emulator counts one accepted code.
  EXPECT_EQ(kkt.state().marking.notifications.size(), 1u) << "the drive took the code";
  EXPECT_EQ(notified, std::vector<bool>{true});
}

TEST_F(Ffd4Receipt, ItemwiseCheckResultRecordFollowsTheMarkedItems) {
  struct Case {
    const char* name;
    std::optional<ItemMarkingData> entry;
    std::optional<std::vector<std::uint8_t>> own;  // the receipt's own 2107 list
    Bytes records;                                 // the 2107 records of the body
  };
  // Traced through apply_outcome. With check 0 and own {0} the body gets 1. With type 0, own {7,
  // 8} stays, since nothing counts as marked. With the type absent and no own list, no 2107 at
  // all. With no entry, own {5} stays.
  const Case cases[] = {
      {"confirmed", marked(15), std::nullopt, hex("3B 08 01 00 00")},
      {"confirmed offline", marked(19), std::vector<std::uint8_t>{7, 8}, hex("3B 08 01 00 00")},
      {"check result absent", marked(std::nullopt), std::nullopt, hex("3B 08 01 00 01")},
      {"check result 0", marked(0), std::vector<std::uint8_t>{0}, hex("3B 08 01 00 01")},
      {"code type 0: not marked", marked(15, 0), std::vector<std::uint8_t>{7, 8}, hex("3B 08 01 00 07 3B 08 01 00 08")},
      {"code type absent: not marked", marked(15, std::nullopt), std::nullopt, {}},
      {"no entry", std::nullopt, std::vector<std::uint8_t>{5}, hex("3B 08 01 00 05")},
  };
  for (const auto& c : cases) {
    TestDevice device(fiscal_state(4, marking_registration()));
    auto request = receipt(true);
    request.checkMarkingCodeResult = c.own;
    // The entry stands on Milk, the second row; Tea goes without one.
    auto result = run_sync(make_receipt_itemwise(device.device, request, ReceiptMarkingRequisites::of(request),
                                                 {std::nullopt, c.entry}, false));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    const auto blocks = device.payloads_of(kData);
    ASSERT_FALSE(blocks.empty()) << c.name;
    // The body is the last 0x07 block sent, and its 2107 records follow the sums.
    EXPECT_EQ(blocks.back(), concat({kReceiptHead, kSums250, c.records})) << c.name;
  }
}

TEST_F(Ffd4Receipt, ItemwiseOnARegisterWithoutMarkingFailsWithItsError) {
  auto state = fiscal_state(4, marking_registration());
  state.kkt.marking_supported = false;
  TestDevice device(state);
  auto result = run_sync(
      make_receipt_itemwise(device.device, receipt(), ReceiptMarkingRequisites::of(receipt()), {marked(15)}, false));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DeviceError(kkt_commands::KktCommandError(kkt_commands::MarkingIsNotSupported{})));
  EXPECT_EQ(result.error().text(), "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку.");
  // The drive refuses the first 0xB7, so the sequence ends there with no finish and no cancel.
  EXPECT_EQ(device.commands(),
            (std::vector<std::uint16_t>{kStatus, kParamRead, kStatus, kStartReceipt, kMarkingData}))
      << "no finish, no cancel";
  // The started receipt stays open, and the next document transfer's cancel clears it.
  EXPECT_EQ(device.state().fs.current_document, 3) << "the receipt waits for the next transfer's cancel";
}

TEST_F(Ffd4Receipt, ItemwiseRefusesEntriesThatDoNotMatchTheRowsBeforeAnyTraffic) {
  auto request = receipt(true);
  request.items->push_back(ffd4_docs::Text{"Thanks"});
  const ItemMarkingEntries cases[] = {
      {marked(15)},                                    // fewer entries than rows
      {marked(15), std::nullopt, std::nullopt, std::nullopt},  // more
      {std::nullopt, std::nullopt, marked(15)},        // a code on a text row
  };
  for (const auto& entries : cases) {
    auto result = run_sync(
        make_receipt_itemwise(kkt.device, request, ReceiptMarkingRequisites::of(request), entries, false));
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<validation::ValidationError>();
    ASSERT_NE(refused, nullptr) << result.error();
    // Each mismatch yields a single validation message.
    EXPECT_EQ(refused->count, 1u);
  }
  EXPECT_TRUE(kkt.commands().empty());
  EXPECT_TRUE(notified.empty());
}

TEST_F(Ffd4Receipt, ItemwiseRefusesAnUnmarkedItemThatFitsNoBlockBeforeTheStart) {
  auto request = receipt(true);
  auto& milk = std::get<ffd4_docs::Item>((*request.items)[1]);
  // Five industry requisites with 250-character values give Milk more than 1250 bytes, past one
  // 1024-byte block.
  milk.specificProperty = std::vector<ffd4_docs::SpecificProperty>(
      5, ffd4_docs::SpecificProperty{"030", std::nullopt, "1", std::string(250, 'x')});
  auto result = run_sync(make_receipt_itemwise(kkt.device, request, ReceiptMarkingRequisites::of(request),
                                               {marked(15), std::nullopt}, false));
  ASSERT_FALSE(result);
  const auto* error = result.error().get<kkt_commands::KktCommandError>();
  ASSERT_NE(error, nullptr) << result.error();
  const auto* refused = error->get<kkt_commands::FiscalStorageError>();
  ASSERT_NE(refused, nullptr) << result.error();
  EXPECT_EQ(refused->code, 0x10);
  // The refusal comes after the status and registration reads and before the second status and the
  // start.
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kStatus, kParamRead}));

  // The same item with its code goes with 0xB7, which takes it whole.
  auto marked_too = run_sync(make_receipt_itemwise(kkt.device, request, ReceiptMarkingRequisites::of(request),
                                                   {marked(15), marked(15)}, false));
  EXPECT_TRUE(marked_too) << marked_too.error();
}

TEST(Ffd4ReceiptCompletion, MergesTheRequestsRowsIntoTheItemsReadBack) {
  auto item = [](std::string name, std::optional<std::string> checksum = std::nullopt) {
    auto i = goods(std::move(name), 1);
    i.markingCodeChecksum = std::move(checksum);
    return ffd4_docs::Row(i);
  };
  const ffd4_docs::Row text = ffd4_docs::Text{"t"};
  const ffd4_docs::Row code = ffd4_docs::Barcode{"QR", "v"};
  using Rows = std::optional<std::vector<ffd4_docs::Row>>;
  struct Case {
    const char* name;
    Rows read_back;
    Rows request;
    Rows merged;
  };
  // Traced through merge_items. "rows in place": A and B fill the item slots in the request's
  // order, A taking checksum 1, with text and code kept. "no item": a takes the text row, which is
  // dropped, and the leftover B follows. "fewer": b finds no read-back row and is lost, checksum 2
  // with it.
  const Case cases[] = {
      {"nothing read back", std::nullopt, std::vector{item("A")}, std::nullopt},
      {"no request rows", std::vector{item("A")}, std::nullopt, std::vector{item("A")}},
      {"rows in place", std::vector{item("A"), item("B")},
       std::vector{text, item("a", "1"), code, item("b")},
       std::vector{text, item("A", "1"), code, item("B")}},
      {"a read-back row that is no item is dropped with its request item",
       std::vector{text, item("B")}, std::vector{item("a", "1")}, std::vector{item("B")}},
      {"fewer read back", std::vector{item("A")}, std::vector{item("a"), item("b", "2")}, std::vector{item("A")}},
  };
  for (const auto& c : cases) {
    auto read_back = c.read_back;
    merge_items(read_back, c.request);
    EXPECT_EQ(read_back, c.merged) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Over the kkt-emulator program's pty.

TEST(Ffd4ReceiptOverPty, RegistersAnItemwiseReceiptAndAWholeOne) {
  EmulatorLink link({}, fiscal_state(4, marking_registration()));
  ASSERT_TRUE(link.ready());

  Device device(std::make_shared<kkt_config::ConfigStore>(link.dir() / "resources", std::vector<std::string>{}));
  run_sync(device.replace_session(link.session()));

  // The item-by-item receipt goes first and the whole one follows over the same session, so their
  // document numbers are consecutive.
  auto itemwise = run_sync(make_receipt_itemwise(device, receipt(true), ReceiptMarkingRequisites::of(receipt(true)),
                                                 {marked(15), std::nullopt}, false));
  ASSERT_TRUE(itemwise) << itemwise.error();
  EXPECT_EQ(itemwise->document_number, kLastDocument + 1);
  EXPECT_EQ(receipt_of(*itemwise).checkMarkingCodeResult, std::vector<std::uint8_t>{0});

  auto whole = run_sync(make_receipt(device, receipt(), false));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->document_number, kLastDocument + 2);
  EXPECT_EQ(receipt_of(*whole).totalSum, 150u);
  // The emulator program must exit with status 0 once stopped.
  EXPECT_EQ(link.program().stop(), 0);
}

}  // namespace
}  // namespace kkt_device::ffd4
