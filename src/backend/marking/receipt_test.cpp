// The marking data of a receipt's items from a table of confirmed codes: which rows get an entry,
// what each entry carries, and the planned status the rows take over; and the form an FFD 1.2
// receipt takes through the service's own marking step, by what the code session holds.

#include "backend/marking/receipt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/marking/codes.hpp"
#include "backend/marking/test_support.hpp"
#include "marking/classify.hpp"
#include "util/base64.hpp"
#include "util/log_capture.hpp"

namespace backend::marking::detail_receipt_test {

namespace d4 = docs_parser::ffd4;
using testing::Bytes;
using testing::bytes_of;

// The exact line the log capture records for item_marking's trace when a decoded code has no entry
// in the table.
const std::string kNotFound = "trace [backend::marking] check marking code response not found";

// A goods item whose code is `code` ("]" standing for the group separator), sent in Base64.
d4::Row item_with(const std::string& code) {
  d4::Item item;
  item.name = "Молоко";
  // The Base64 barcode is where the item check finds the code.
  item.rawBarcodeBase64 = util::base64::encode(bytes_of(code));
  return item;
}
// An item with no barcode yields no code, no entry, no status and no trace.
d4::Row plain_item() {
  d4::Item item;
  item.name = "Хлеб";
  return item;
}
const d4::Item& item_of(const d4::Row& row) { return std::get<d4::Item>(row); }

// With no status the code keeps no request data, as when its request failed early; 0x0F is the
// drive's confirmation answer, which becomes the entry's checkResult.
CheckedCode confirmed(std::optional<std::uint8_t> status, std::optional<CheckResult> result = std::nullopt,
                      std::uint8_t answer = 0x0F) {
  std::optional<CodeRequestData> data;
  // The request's processing_mode is set but never reaches the entry: only a check result gives
  // processingMode, as the first test shows with nullopt.
  if (status) data = CodeRequestData{.planned_status = *status, .processing_mode = 0};
  return CheckedCode{data, result, answer};
}

TEST(ApplyCheckResults, ACodeFoundGivesItsEntryAndTheRowsStatus) {
  const auto scanned = ::marking::parse_code(bytes_of(testing::kTail88Code));
  ASSERT_TRUE(scanned);
  CheckedCodes table;
  table[bytes_of(testing::kTail88Code)] = confirmed(2);

  // A text row and a plain item around the marked one check that entries keep their row positions
  // and that only the found item gets a status.
  std::vector<d4::Row> rows{d4::Text{"Спасибо"}, item_with(testing::kTail88Code), plain_item()};
  const auto entries = apply_check_results(rows, table);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], std::nullopt);
  EXPECT_EQ(entries[2], std::nullopt);
  ASSERT_TRUE(entries[1]);
  // codeType 2 and productId come from parse_code, since no check result overrides them;
  // checkResult is the default confirmation answer.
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
  // This check result has only result_byte set, so the entry keeps the parsed type and identifier,
  // and checkResult stays the confirmation's 0x0F rather than 0x05.
  table[bytes_of(testing::kEan13)] = confirmed(3, CheckResult{.result_byte = 0x05});

  std::vector<d4::Row> rows{item_with(testing::kShortCode), item_with(testing::kEan13)};
  const auto entries = apply_check_results(rows, table);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(entries[0] && entries[1]);
  EXPECT_EQ(entries[0]->codeType, std::optional<std::uint8_t>(4));
  EXPECT_EQ(entries[0]->productId, std::optional<std::string>("0104606203098187"));
  EXPECT_EQ(entries[0]->processingMode, std::optional<std::uint8_t>(0));
  // checkResult is the confirmation answer 0x13, not the check result's result_byte 0x0F.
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
  // The code is in the table, so there is no not-found trace; the entry is missing only because
  // parse_code does not recognise the text.
  EXPECT_FALSE(log.contains(kNotFound));
}

TEST(ApplyCheckResults, CodesNotFoundGiveNoEntriesAndTheTraceLine) {
  CheckedCodes table;
  table[bytes_of(testing::kEan13)] = confirmed(1);
  d4::Item invalid;
  // This is not valid Base64, so like the plain item it yields no code and no trace, leaving two
  // traces for the two codes absent from either table.
  invalid.rawBarcodeBase64 = "@@@@";
  std::vector<d4::Row> rows{item_with(testing::kShortCode), plain_item(), invalid, item_with(testing::kTail44Code)};

  // An empty table and one holding only the EAN-13 behave the same, since neither holds these
  // items' codes.
  for (const CheckedCodes& codes : {CheckedCodes{}, table}) {
    util::log::LogCapture log;
    // Each pass works on a fresh copy because apply_check_results writes statuses into the rows.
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
  // Lookups only read the table, so a code is not used up by the items or receipts that carry it.
  EXPECT_EQ(table.size(), 1u);
}

using TestBackend = backend::testing::TestBackend;

// An FFD 1.2 register in offline mode with its shift open (code checks stay with the drive), the
// service's own marking step alone, and the session's tasks on a runtime of their own.
struct ReceiptRig {
  // Only the marking-entries step of the standard steps is installed, and the backend's executor
  // is the rig's runtime, where the session timer will run.
  ReceiptRig() : tb(state()) {
    auto rows = fiscal::StepRows{};
    rows.marking_entries = fiscal::standard_steps().marking_entries;
    tb.backend.steps = std::make_shared<const fiscal::StepRows>(std::move(rows));
    tb.backend.executor = runtime.executor();
  }
  ~ReceiptRig() {
    // The session is cleared first, sending its timer the stop, before the runtime is stopped.
    codes::clear_session(*tb.backend.marking_session);
    EXPECT_TRUE(runtime.stop());
  }

  static kkt_emulator::State state() {
    auto registration = fiscal::testing::shop_registration();
    registration.offlineMode = true;
    auto s = kkt_device::testing::fiscal_state(4, true, 3, registration, fiscal::testing::kLastDocument);
    s.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix());
    return s;
  }

  // The code confirmed in the session, opened for it.
  void confirm(const std::string& code) {
    ASSERT_TRUE(TestBackend::run(open_session(tb.backend)));
    // The 2 passed here is the planned status that the itemwise case finds at the end of the sent
    // code data.
    ASSERT_TRUE(TestBackend::run(request_marking_code(tb.backend, testing::request_for("u", code, 2), true)));
    ASSERT_TRUE(TestBackend::run(confirm_marking_code(tb.backend, "u", true)));
  }

  // The 0xB7 kind-1 payloads (a marked item's code) the register received.
  std::vector<Bytes> codes_sent() const {
    std::vector<Bytes> out;
    for (auto& p : tb.kkt.payloads_of(kkt_device::testing::kMarkingData)) {
      // The first byte tells the payload's kind; only kind 1, an item's code, is kept.
      if (!p.empty() && p[0] == 1) out.push_back(p);
    }
    return out;
  }

  testing::TaskRuntime runtime;
  fiscal::testing::FiscalBackend tb;
};

// Bread has no barcode, so milk is the only item that can get an entry or a trace; whether it does
// depends on the confirmed code.
TEST(MarkedReceipts, TheFormFollowsWhatTheSessionConfirmed) {
  struct Case {
    const char* what;
    std::optional<std::string> confirmed;  // absent: no session opened
    bool itemwise;
  };
  const Case cases[] = {
      {"no session", std::nullopt, false},
      {"another code confirmed", testing::kShortCode, false},
      {"the item's code confirmed", testing::kTail44Code, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiptRig rig;
    if (c.confirmed) {
      ASSERT_NO_FATAL_FAILURE(rig.confirm(*c.confirmed));
    }
    auto milk = kkt_device::testing::goods("Молоко", 100);
    milk.rawBarcodeBase64 = util::base64::encode(bytes_of(testing::kTail44Code));
    const std::vector<d4::Row> rows{kkt_device::testing::goods("Хлеб", 50), milk};
    util::log::LogCapture log;
    const auto reply = rig.tb.write4(fiscal::testing::body_of(
        d4::Document(fiscal::testing::sale<d4::Receipt, d4::Row>(1, 150, 150, rows))));
    // Every case registers successfully; only the form of the registration differs.
    EXPECT_EQ(reply, fiscal::testing::ok_reply(rig.tb.stored_data()));
    const auto sent = rig.codes_sent();
    // Only the confirmed item's code reaches the register as marking data; otherwise nothing is
    // sent and the lookup leaves its trace.
    ASSERT_EQ(sent.size(), c.itemwise ? 1u : 0u);
    EXPECT_EQ(log.lines(kNotFound).size(), c.itemwise ? 0u : 1u) << "one line for the one item with a code";
    if (c.itemwise) {
      // The code's data ends with 2110, the status the request planned.
      const Bytes status_record{0x3E, 0x08, 0x01, 0x00, 0x02};
      ASSERT_GE(sent[0].size(), status_record.size());
      // The comparison takes the last five bytes, which is status_record's size; the size
      // assertion above keeps the subtraction inside the payload.
      EXPECT_EQ(Bytes(sent[0].end() - 5, sent[0].end()), status_record);
    }
  }
}

}  // namespace backend::marking::detail_receipt_test
