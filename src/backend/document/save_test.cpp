// Storing fiscal documents: the columns of every kind and version, the sums and their VAT rate
// rule, the date's timestamp, the identifying fields checked before anything is stored, the drive
// the document names becoming current, and the failures of the session and of the database.

#include "backend/document/save.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/document/document_test_support.hpp"

namespace backend::document::save_tests {

using namespace backend::document::testing;
namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;

using StoredDocument = std::variant<ffd2::Document, ffd4::Document>;

// Sends an FFD 1.05 document to save_document and an FFD 1.2 one to save_document4, with the
// default StoreAlso, and hands the awaitable to TestBackend::run for its Result.
Result<void> save(TestBackend& tb, const StoredDocument& document, std::optional<GoodsReferences> goods = std::nullopt,
                  std::optional<std::string> reference_number = std::nullopt) {
  if (const auto* d = std::get_if<ffd2::Document>(&document)) {
    return TestBackend::run(save_document(tb.backend, *d, std::move(goods), std::move(reference_number)));
  }
  return TestBackend::run(
      save_document4(tb.backend, std::get<ffd4::Document>(document), std::move(goods), std::move(reference_number)));
}

// Each text is paired with the value date_timestamp must return. 1970-01-02T00:00:00 is one day
// past the epoch, so 86400. 2106-02-07T06:28:15 is the largest value that fits, 4294967295.
// 2107-01-01T00:00:00 lies 2^32 + 28315904 seconds after the epoch, so only 28315904 remains.
TEST(DocumentSaveTimestamp, ReadsTheStrictFormAsUtcAndElseGivesZero) {
  const struct {
    std::string_view text;
    std::uint32_t expected;
  } cases[] = {
      {"1970-01-02T00:00:00", 86400},
      {"2024-03-05T10:20:30", 1709634030},
      {"2024-2-29T23:59:59", 1709251199},  // one-digit fields read as the register's dates are
      {"2024-02-29T23:59:59", 1709251199},
      {"2106-02-07T06:28:15", 4294967295},
      {"2107-01-01T00:00:00", 28315904},    // past 32 bits: the low 32 bits
      {"1969-12-31T23:59:59", 4294967295},  // before 1970: the low 32 bits of -1
      {"01.01.2023", 0},
      {"2023-02-29T00:00:00", 0},
      {"2024-02-30T00:00:00", 0},
      {"2024-13-01T00:00:00", 0},
      {"2024-01-01T24:00:00", 0},
      {"2024-01-01T23:60:00", 0},
      {"2024-01-01T23:59:60", 0},
      {"2024-01-01 10:00:00", 0},
      {"2024-01-01T10:00:00Z", 0},
      {"2024-01-01T10:00", 0},
      {"24-01-01T10:00:00", 0},
      {"02024-01-01T10:00:00", 0},
      {"2024-001-01T10:00:00", 0},
      {" 2024-01-01T10:00:00", 0},
      {"", 0},
  };
  // Streaming the text into the failure message names the case that broke, since all cases share
  // one loop.
  for (const auto& c : cases) EXPECT_EQ(date_timestamp(c.text), c.expected) << c.text;
}

// Columns of the newest document row, in a fixed order.
constexpr const char* kKindColumns =
    "SELECT cashbox_id, fiscal_drive_id, coworker_id, ffd, sent, fiscal_document_number, code_id, date_time,"
    " date_timestamp, shift_number, operation_type_id, correction_type_id, amount_total, reference_number"
    " FROM document ORDER BY id DESC LIMIT 1";

// Each row is checked as one pipe-joined string in kKindColumns' order. `fixed` covers cash box,
// drive and cashier ids of 1; then comes the version digit; `identity` gives sent 0 and document
// number 7. Each case adds code_id, the date text with its timestamp, then shift, operation,
// correction and total.
TEST(DocumentSave, FillsTheColumnsOfEveryKindInBothVersions) {
  TestBackend tb;
  connect_cash_box(tb);
  const std::string fixed = "1|1|1|";
  const std::string identity = "|0|7|";
  const std::string date = "|2024-03-05T10:20:30|1709634030|";
  const struct {
    const char* name;
    StoredDocument document;
    std::string kind_columns;  // code_id, then shift, operation, correction, total
  } cases[] = {
      {"ffd2 fiscalReport", identified_document<ffd2::Document, 0>(), "1" + date + "NULL|NULL|NULL|0"},
      {"ffd2 fiscalReportCorrection", identified_document<ffd2::Document, 1>(), "11" + date + "NULL|NULL|NULL|0"},
      {"ffd2 openShift", identified_document<ffd2::Document, 2>(), "2" + date + "12|NULL|NULL|0"},
      {"ffd2 currentStateReport", identified_document<ffd2::Document, 3>(), "21" + date + "12|NULL|NULL|0"},
      {"ffd2 receipt", identified_document<ffd2::Document, 4>(), "3" + date + "12|2|NULL|5000"},
      {"ffd2 receiptCorrection", identified_document<ffd2::Document, 5>(), "31" + date + "12|2|1|5000"},
      {"ffd2 closeShift", identified_document<ffd2::Document, 6>(), "5" + date + "12|NULL|NULL|0"},
      // The closing of the drive carries a shift number that its row does not take.
      {"ffd2 closeArchive", identified_document<ffd2::Document, 7>(), "6" + date + "NULL|NULL|NULL|0"},
      {"ffd4 fiscalReport", identified_document<ffd4::Document, 0>(), "1" + date + "NULL|NULL|NULL|0"},
      {"ffd4 fiscalReportCorrection", identified_document<ffd4::Document, 1>(), "11" + date + "NULL|NULL|NULL|0"},
      {"ffd4 openShift", identified_document<ffd4::Document, 2>(), "2" + date + "12|NULL|NULL|0"},
      {"ffd4 currentStateReport", identified_document<ffd4::Document, 3>(), "21" + date + "12|NULL|NULL|0"},
      {"ffd4 receipt", identified_document<ffd4::Document, 4>(), "3" + date + "12|2|NULL|5000"},
      {"ffd4 receiptCorrection", identified_document<ffd4::Document, 5>(), "31" + date + "12|2|1|5000"},
      {"ffd4 closeShift", identified_document<ffd4::Document, 6>(), "5" + date + "12|NULL|NULL|0"},
      {"ffd4 closeArchive", identified_document<ffd4::Document, 7>(), "6" + date + "NULL|NULL|NULL|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The digit fills both the ffd column and the reference number, RRN-2 or RRN-4, so the
    // expected row checks both.
    const std::string ffd = std::holds_alternative<ffd2::Document>(c.document) ? "2" : "4";
    ASSERT_TRUE(save(tb, c.document, std::nullopt, "RRN-" + ffd)) << c.name;
    EXPECT_EQ(tb.rows(kKindColumns), std::vector<std::string>{fixed + ffd + identity + c.kind_columns + "|RRN-" + ffd});
    // The data column must equal json_of_any of the same document, the JSON text the save stores.
    EXPECT_EQ(tb.rows("SELECT data FROM document ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{json_of_any(c.document)});
  }
  // Sixteen cases store one row each; since no goods references were passed, no item rows were
  // written.
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 16);
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document_item"), 0);
}

// A receipt's code is stored as given, 4 here, instead of the code 3 the receipt row stores in the
// column test.
TEST(DocumentSave, AReceiptOnAStrictReportingFormKeepsItsCode) {
  TestBackend tb;
  connect_cash_box(tb);
  auto receipt = identified_document<ffd4::Document, 4>();
  std::get<ffd4::Receipt>(receipt).code = 4;
  ASSERT_TRUE(save(tb, receipt));
  EXPECT_EQ(tb.scalar("SELECT code_id FROM document"), 4);
}

// Every sum distinct, so a sum in the wrong column shows.
template <class Record>
Record with_sums(Record r) {
  // The identifying fields are set so the save gets past its checks; the sums run 101 to 110 in
  // field order, each distinct.
  r.fiscalDriveNumber = std::string(kDriveNumber);
  r.fiscalDocumentNumber = 3;
  r.code = 3;
  r.dateTime = std::string(kDateTime);
  r.operationType = 1;
  r.cashTotalSum = 101;
  r.ecashTotalSum = 102;
  r.prepaidSum = 103;
  r.creditSum = 104;
  r.provisionSum = 105;
  r.totalSum = 106;
  r.nds10 = 107;
  r.nds10110 = 108;
  r.nds0 = 109;
  r.ndsNo = 110;
  // Only a record type with an nds18 field takes this branch and gets 1800 and 300; the other
  // version gets its nds20 pair, 2000 and 333.
  if constexpr (requires { r.nds18; }) {
    r.nds18 = 1800;
    r.nds18118 = 300;
  } else {
    r.nds20 = 2000;
    r.nds20120 = 333;
  }
  return r;
}

// Gives the FFD 1.05 receipt the applyNds20 value the case needs: unset, true or false.
ffd2::Receipt ffd2_receipt_applying(std::optional<bool> apply_nds20) {
  auto r = with_sums(ffd2::Receipt{});
  r.applyNds20 = apply_nds20;
  return r;
}

TEST(DocumentSave, StoresTheSumsOfReceiptsWithTheVatRateRule) {
  TestBackend tb;
  connect_cash_box(tb);
  // cash, electronic, prepay, postpay, counter, total | nds18, nds20, nds10 | calc 18, 20, 10, 0 | without
  const std::string common = "101|102|103|104|105|106|";
  const struct {
    const char* name;
    StoredDocument document;
    std::string vat;
  } cases[] = {
      {"ffd2 receipt, rate not said", ffd2::Document(ffd2_receipt_applying(std::nullopt)),
       "0|1800|107|0|300|108|109|110"},
      {"ffd2 receipt at 20 %", ffd2::Document(ffd2_receipt_applying(true)), "0|1800|107|0|300|108|109|110"},
      {"ffd2 receipt at 18 %", ffd2::Document(ffd2_receipt_applying(false)), "1800|0|107|300|0|108|109|110"},
      {"ffd2 correction: always 20 %", ffd2::Document(with_sums(ffd2::ReceiptCorrection{})),
       "0|1800|107|0|300|108|109|110"},
      {"ffd4 receipt", ffd4::Document(with_sums(ffd4::Receipt{})), "0|2000|107|0|333|108|109|110"},
      {"ffd4 correction", ffd4::Document(with_sums(ffd4::ReceiptCorrection{})), "0|2000|107|0|333|108|109|110"},
  };
  for (const auto& c : cases) {
    // All six cases share one backend, so each check reads the newest row by id.
    ASSERT_TRUE(save(tb, c.document)) << c.name;
    EXPECT_EQ(
        tb.rows("SELECT amount_cash, amount_electronic, amount_prepay, amount_postpay, amount_counter,"
                " amount_total, amount_nds18, amount_nds20, amount_nds10, amount_nds_calc_18, amount_nds_calc_20,"
                " amount_nds_calc_10, amount_nds_calc_0, amount_without_nds FROM document ORDER BY id DESC LIMIT 1"),
        std::vector<std::string>{common + c.vat})
        << c.name;
  }
}

// A receipt with only the four identifying fields. Its unset sums read 0 and its shift and
// operation stay NULL. Its date, not in the strict form, is kept as text with timestamp 0.
TEST(DocumentSave, AnAbsentSumIsZeroAndAnAbsentShiftOrOperationStaysAbsent) {
  TestBackend tb;
  connect_cash_box(tb);
  ffd2::Receipt r;
  r.fiscalDriveNumber = std::string(kDriveNumber);
  r.fiscalDocumentNumber = 1;
  r.code = 3;
  r.dateTime = "05.03.2024 10:20";
  ASSERT_TRUE(save(tb, ffd2::Document(r)));
  EXPECT_EQ(tb.rows("SELECT date_time, date_timestamp, shift_number, operation_type_id, amount_total, amount_nds20"
                    " FROM document"),
            std::vector<std::string>{"05.03.2024 10:20|0|NULL|NULL|0|0"});
}

// A code too large for a signed 32-bit column is refused with the same text as an absent code, and
// nothing is stored. A total of 2^63, one past the largest signed 64-bit value, is stored as
// 9223372036854775807 rather than wrapping negative.
TEST(DocumentSave, ACodeOrSumBeyondItsColumnNeverWrapsIntoAnotherValue) {
  TestBackend tb;
  connect_cash_box(tb);
  // 4294967288 as a signed 32-bit column would be -8, a non-fiscal code the dictionary holds.
  auto wrapped_code = identified_document<ffd4::Document, 4>();
  std::get<ffd4::Receipt>(wrapped_code).code = 4294967288u;
  auto refused = save(tb, wrapped_code);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_reply().reason, "Не определен код ФД");
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);

  auto huge_sum = identified_document<ffd4::Document, 4>();
  std::get<ffd4::Receipt>(huge_sum).totalSum = std::uint64_t{1} << 63;
  ASSERT_TRUE(save(tb, huge_sum));
  EXPECT_EQ(tb.rows("SELECT amount_total FROM document"), std::vector<std::string>{"9223372036854775807"});
}

// The identifying fields from place `first` on made absent.
template <class Doc, std::size_t Kind>
Doc lacking_from(std::size_t first) {
  // Another drive's number: had the drive step run, a second drive row would show.
  auto document = identified_document<Doc, Kind>("9999078900099999");
  // The resets cascade: first 0 clears all four fields, first 1 the last three, first 2 code and
  // date, first 3 only the date, which every call clears.
  auto& r = std::get<Kind>(document);
  if (first == 0) r.fiscalDriveNumber.reset();
  if (first <= 1) r.fiscalDocumentNumber.reset();
  if (first <= 2) r.code.reset();
  r.dateTime.reset();
  return document;
}

TEST(DocumentSave, TheFourIdentifyingFieldsAreCheckedInOrderBeforeAnythingIsStored) {
  TestBackend tb;
  connect_cash_box(tb);
  // The first absent field decides, whatever is absent after it.
  const std::string_view texts[] = {"Не определен номер ФН", "Не определен номер ФД", "Не определен код ФД",
                                    "Не определена дата ФД"};
  // For each place, the save must fail with that field's business text. This holds for an FFD 1.05
  // receipt and an FFD 1.2 shift opening alike, even with a goods reference passed.
  for (std::size_t first = 0; first < 4; ++first) {
    for (const auto& document : {StoredDocument(lacking_from<ffd2::Document, 4>(first)),
                                 StoredDocument(lacking_from<ffd4::Document, 2>(first))}) {
      SCOPED_TRACE(json_of_any(document));
      auto saved = save(tb, document, GoodsReferences{1});
      ASSERT_FALSE(saved);
      const auto* business = saved.error().get<Error::BusinessError>();
      ASSERT_NE(business, nullptr) << saved.error();
      EXPECT_EQ(business->text, texts[first]);
    }
  }
  // Every document named another drive, so this shows the checks ran before the drive step: only
  // drive 1 exists and it stays current.
  EXPECT_EQ(tb.rows("SELECT id, number, current FROM fiscal_drive"),
            std::vector<std::string>{"1|" + std::string(kDriveNumber) + "|1"});
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);
  // The session's pair is unchanged at {1, 1}, as no drive switch happened.
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
}

TEST(DocumentSave, ADocumentOfAnotherDriveMakesThatDriveCurrentAndIsStoredUnderIt) {
  TestBackend tb;
  connect_cash_box(tb);
  // A receipt naming a new drive number gives that drive row 2 and makes it current, while drive 1
  // stops being current.
  ASSERT_TRUE(save(tb, identified_document<ffd4::Document, 4>("9999078900099999")));
  EXPECT_EQ(tb.rows("SELECT id, number, current FROM fiscal_drive ORDER BY id"),
            (std::vector<std::string>{"1|" + std::string(kDriveNumber) + "|0", "2|9999078900099999|1"}));
  // The pair's second value follows the new drive id, 2.
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 2}));
  EXPECT_EQ(tb.rows("SELECT fiscal_drive_id FROM document"), std::vector<std::string>{"2"});

  // Back to the first drive: its row is found again, not duplicated.
  ASSERT_TRUE(save(tb, identified_document<ffd2::Document, 2>()));
  // Saving under the first drive's number flips the current flag back to row 1 rather than adding
  // a row 3.
  EXPECT_EQ(tb.rows("SELECT id, current FROM fiscal_drive ORDER BY id"), (std::vector<std::string>{"1|1", "2|0"}));
  EXPECT_EQ(tb.rows("SELECT fiscal_drive_id FROM document ORDER BY id"), (std::vector<std::string>{"2", "1"}));
}

TEST(DocumentSave, ValuesTheDictionariesLackAreRefusedByTheInsertAndTheDriveRowStays) {
  const struct {
    const char* name;
    void (*spoil)(ffd4::Receipt&);
  } cases[] = {
      {"operation type 5", [](ffd4::Receipt& r) { r.operationType = 5; }},
      {"document code 7", [](ffd4::Receipt& r) { r.code = 7; }},
  };
  // Each case uses a fresh backend, so the new drive is row 2 in both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb;
    connect_cash_box(tb);
    auto document = identified_document<ffd4::Document, 4>("9999078900099999");
    c.spoil(std::get<ffd4::Receipt>(document));
    auto saved = save(tb, document, GoodsReferences{std::nullopt});
    ASSERT_FALSE(saved);
    // The refusal comes from the database as a storage::Error, not from a business check.
    EXPECT_NE(saved.error().get<storage::Error>(), nullptr) << saved.error();
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);
    // The drive step is kept although the document insert failed, so the drive switch is not
    // undone with it.
    EXPECT_EQ(tb.rows("SELECT number, current FROM fiscal_drive WHERE id = 2"),
              std::vector<std::string>{"9999078900099999|1"});
  }
}

TEST(DocumentSave, ACorrectionTypeTheDictionaryLacksIsRefused) {
  TestBackend tb;
  connect_cash_box(tb);
  auto document = identified_document<ffd2::Document, 5>();
  // A correction type of 2 passes the business checks, but the insert rejects it, so the error is
  // the database's.
  std::get<ffd2::ReceiptCorrection>(document).correctionType = 2;
  auto saved = save(tb, document);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().get<storage::Error>(), nullptr) << saved.error();
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);
}

TEST(DocumentSave, NeedsAConnectedCashBoxAndThenASignedInCashier) {
  {
    // With no cash box connected, the save fails before the drive step, so the drive table stays
    // empty.
    TestBackend tb;
    auto saved = save(tb, identified_document<ffd2::Document, 2>());
    ASSERT_FALSE(saved);
    EXPECT_EQ(session_error(saved.error()), SessionError::NotConnected) << saved.error();
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM fiscal_drive"), 0);
  }
  {
    TestBackend tb;
    // Connected but not signed in: NotLoggedIn is raised only after the drive step has stored and
    // switched to the new drive.
    connect_cash_box(tb, /*sign_in=*/false);
    auto saved = save(tb, identified_document<ffd4::Document, 4>("9999078900099999"), GoodsReferences{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(session_error(saved.error()), SessionError::NotLoggedIn) << saved.error();
    // The drive step comes first and stays.
    EXPECT_EQ(tb.rows("SELECT number, current FROM fiscal_drive WHERE id = 2"),
              std::vector<std::string>{"9999078900099999|1"});
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);
  }
}

TEST(DocumentSave, AFailingDriveStepIsAStorageErrorAndStoresNothing) {
  TestBackend tb;
  connect_cash_box(tb);
  // The trigger makes any insert into fiscal_drive fail, so switching to a new drive fails.
  tb.exec("CREATE TRIGGER drive_refused BEFORE INSERT ON fiscal_drive BEGIN SELECT RAISE(FAIL, 'refused'); END;");
  auto saved = save(tb, identified_document<ffd2::Document, 4>("9999078900099999"));
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().get<storage::Error>(), nullptr) << saved.error();
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);
  // The session keeps drive 1 when the drive step fails.
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
}

}  // namespace backend::document::save_tests
