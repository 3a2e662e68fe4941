// Finding a fiscal document by its number: the newest stored row answers alone; without one the
// emulated register is asked and what it gives is stored in its own version (a failed store is a
// warning, the document still the answer); the session's refusals and the failures passed on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/document/document_test_support.hpp"
#include "kkt_device/ffd2/registration_report.hpp"
#include "kkt_device/ffd4/registration_report.hpp"
#include "kkt_device/report_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::document::lookup_tests {

using namespace backend::document::testing;
using kkt_device::testing::count_of;
namespace kt = kkt_device::testing;
namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;

// count_of compares this command's count in the emulated register's log before and after a lookup,
// which tells whether the register was read.
constexpr std::uint16_t kRegisterRead = 0x5001;  // the register's own document store

// The register's document 1: its FFD 1.05 or FFD 1.2 registration report.
void register_document_1(TestBackend& tb, bool ffd12) {
  // ASSERT_* inside a void helper returns only from this helper, so a failed registration does not
  // stop the calling test by itself.
  if (ffd12) {
    auto report = kt::ffd12_registration_request();
    report.serviceSign = true;
    report.markingSign = true;
    auto registered = TestBackend::run(kkt_device::ffd4::registration_report(tb.kkt.device, report));
    ASSERT_TRUE(registered) << registered.error();
    // Both branches must yield document 1, because the tests below look up number 1 as the
    // register's only document.
    ASSERT_EQ(registered->document_number, 1u);
  } else {
    auto registered =
        TestBackend::run(kkt_device::ffd2::registration_report(tb.kkt.device, kt::ffd105_registration_request()));
    ASSERT_TRUE(registered) << registered.error();
    ASSERT_EQ(registered->document_number, 1u);
  }
}

// TestBackend::run drives the coroutine to completion, so each test reads the lookup's result
// synchronously.
Result<std::optional<kkt_commands::FiscalDocument>> lookup(TestBackend& tb, std::uint32_t number) {
  return TestBackend::run(tb.backend.document_by_number(number));
}

TEST(DocumentLookup, TheNewestStoredRowAnswersAndTheRegisterIsNotAsked) {
  TestBackend tb;
  connect_cash_box(tb);
  // Rows 1 and 2 both hold number 5 on drive 1; the expected answer is row 2's data, so the row
  // with the larger id answers.
  tb.exec(
      "INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, ffd, fiscal_document_number, code_id,"
      " date_time, date_timestamp) VALUES"
      " (1, 1, 1, 1, '{\"openShift\":{\"shiftNumber\":1}}', 2, 5, 2, '', 0),"
      " (2, 1, 1, 1, '{\"openShift\":{\"documentFormatVersion\":4,\"shiftNumber\":2}}', 4, 5, 2, '', 0),"
      " (3, 1, 1, 1, '{\"openShift\":{\"shiftNumber\":3}}', 2, 6, 2, '', 0);");
  // Any register command issued during the lookup would grow this count.
  const auto before = tb.kkt.commands().size();
  auto found = lookup(tb, 5);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ(json_of_any(**found), R"({"openShift":{"documentFormatVersion":4,"shiftNumber":2}})");
  // The row's ffd column 4 selects the ffd4 alternative, even though row 1 with the same number
  // has ffd 2.
  EXPECT_TRUE(std::holds_alternative<ffd4::Document>(**found));
  EXPECT_EQ(tb.kkt.commands().size(), before);
  // A database hit writes nothing back.
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 3);
}

TEST(DocumentLookup, AnUnreadableStoredRowIsTheParserErrorAndTheRegisterIsNotAsked) {
  TestBackend tb;
  connect_cash_box(tb);
  register_document_1(tb, false);
  // The register also holds document 1, so the parser error below proves that the unreadable
  // stored row answered alone.
  tb.exec(
      "INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, ffd, fiscal_document_number, code_id,"
      " date_time, date_timestamp) VALUES (1, 1, 1, '', 2, 1, 1, '', 0);");
  const auto before = count_of(tb.kkt.commands(), kRegisterRead);
  auto found = lookup(tb, 1);
  ASSERT_FALSE(found);
  const auto* parser = found.error().get<docs_parser::ParserError>();
  ASSERT_NE(parser, nullptr) << found.error();
  // This is the parser's message for an empty data column.
  EXPECT_EQ(parser->msg, "Не указан документ.");
  EXPECT_EQ(count_of(tb.kkt.commands(), kRegisterRead), before);
}

TEST(DocumentLookup, WithoutAStoredRowTheRegistersDocumentIsStoredInItsVersion) {
  // Each version is checked against its own fresh backend.
  for (const bool ffd12 : {false, true}) {
    SCOPED_TRACE(ffd12 ? "FFD 1.2" : "FFD 1.05");
    TestBackend tb;
    connect_cash_box(tb);
    register_document_1(tb, ffd12);
    // The same number under another drive of the cash box is not this drive's document.
    tb.exec(
        "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (2, 1, '9999078900099999', 0);"
        "INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, ffd, fiscal_document_number, code_id,"
        " date_time, date_timestamp) VALUES (1, 2, 1, '{\"openShift\":{}}', 2, 1, 2, '', 0);");

    auto found = lookup(tb, 1);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    // Alternative 0 is the ffd2 document and 1 is the ffd4 one.
    EXPECT_EQ((*found)->index(), ffd12 ? 1u : 0u);
    // The stored row has ffd 2 or 4, code_id 1, no reference number, and data equal to the
    // returned document's JSON. Filtering on drive 1 leaves out the other drive's row.
    EXPECT_EQ(tb.rows("SELECT cashbox_id, fiscal_drive_id, coworker_id, ffd, fiscal_document_number, code_id, data"
                      " FROM document WHERE fiscal_drive_id = 1"),
              std::vector<std::string>{"1|1|1|" + std::string(ffd12 ? "4" : "2") + "|1|1|" + json_of_any(**found)});

    // The next lookup is answered from the database, with the same document.
    const auto reads = count_of(tb.kkt.commands(), kRegisterRead);
    auto again = lookup(tb, 1);
    ASSERT_TRUE(again) << again.error();
    // The copy parsed from the database equals what the register gave.
    EXPECT_EQ(*again, *found);
    EXPECT_EQ(count_of(tb.kkt.commands(), kRegisterRead), reads);
    // The total is the other drive's row plus the single row stored by the first lookup.
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 2);
  }
}

TEST(DocumentLookup, ANumberTheRegisterLacksIsNoneAndNothingIsStored) {
  TestBackend tb;
  connect_cash_box(tb);
  register_document_1(tb, false);
  // The register holds only document 1, so number 9 finds nothing anywhere.
  auto found = lookup(tb, 9);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::nullopt);
  // An empty answer stores no row.
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);
}

TEST(DocumentLookup, ADocumentThatCannotBeStoredIsAWarningAndStillTheAnswer) {
  TestBackend tb;
  connect_cash_box(tb);
  register_document_1(tb, false);
  // Every insert into document now fails with the text 'refused', so the save step fails while the
  // register read succeeds.
  tb.exec("CREATE TRIGGER document_refused BEFORE INSERT ON document BEGIN SELECT RAISE(FAIL, 'refused'); END;");
  // The capture starts at info level so that the warning is recorded.
  util::log::LogCapture log(util::log::Level::info);
  auto found = lookup(tb, 1);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_TRUE(std::holds_alternative<ffd2::Document>(**found));
  const auto warnings = log.lines("warning [backend] cannot write doc to db: ");
  ASSERT_EQ(warnings.size(), 1u) << log.text();
  // The warning carries the storage error's text.
  EXPECT_NE(warnings[0].find("refused"), std::string::npos) << warnings[0];
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);

  // Nothing was stored, so the register is asked again.
  const auto reads = count_of(tb.kkt.commands(), kRegisterRead);
  // With no row stored, the register must be read exactly once more.
  ASSERT_TRUE(lookup(tb, 1));
  EXPECT_EQ(count_of(tb.kkt.commands(), kRegisterRead), reads + 1);
}

// Both refusals come from the session checks at the start, so the register gets no command.
TEST(DocumentLookup, RefusedWithoutACashBoxOrACashierBeforeAnyWork) {
  {
    TestBackend tb;
    const auto before = tb.kkt.commands().size();
    auto found = lookup(tb, 1);
    ASSERT_FALSE(found);
    EXPECT_EQ(session_error(found.error()), SessionError::NotConnected);
    EXPECT_EQ(tb.kkt.commands().size(), before);
  }
  {
    TestBackend tb;
    // The cash box is connected but no cashier signs in, which gives NotLoggedIn instead of
    // NotConnected.
    connect_cash_box(tb, /*sign_in=*/false);
    const auto before = tb.kkt.commands().size();
    auto found = lookup(tb, 1);
    ASSERT_FALSE(found);
    EXPECT_EQ(session_error(found.error()), SessionError::NotLoggedIn);
    EXPECT_EQ(tb.kkt.commands().size(), before);
  }
}

TEST(DocumentLookup, FailuresOfTheDatabaseAndOfTheRegisterPassUnchanged) {
  {
    TestBackend tb;
    connect_cash_box(tb);
    // The renamed table makes the database query fail, and that storage::Error is returned before
    // the register is asked.
    tb.exec("ALTER TABLE document RENAME TO document_gone;");
    const auto before = tb.kkt.commands().size();
    auto found = lookup(tb, 1);
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().get<storage::Error>(), nullptr) << found.error();
    EXPECT_EQ(tb.kkt.commands().size(), before);
  }
  {
    TestBackend tb;
    connect_cash_box(tb);
    // The database has no row, so the lookup reaches the disconnected register and returns its
    // DeviceError.
    tb.kkt.disconnect();
    auto found = lookup(tb, 1);
    ASSERT_FALSE(found);
    const auto* device = found.error().get<kkt_device::DeviceError>();
    ASSERT_NE(device, nullptr) << found.error();
    // The error's reply code for this device failure is 1.
    EXPECT_EQ(found.error().to_reply().code, 1u);
  }
}

}  // namespace backend::document::lookup_tests
