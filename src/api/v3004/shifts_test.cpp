// Interface 3.4's shift opening and closing and settlement-state report over the register
// emulated in process: FFD 1.2 tables, address fallback, shift state, print decision, the
// unregistered drive, and the FFD 1.05 path answering as interface 3 does.

#include "api/v3004/shifts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "api/fiscal_one_c_test_support.hpp"
#include "backend/settings.hpp"
#include "util/log_capture.hpp"
#include "util/time.hpp"

namespace tessel_service::api::v3004 {
namespace {

using api::testing::FiscalOneC;
using api::testing::TestBackend;
using util::log::LogCapture;
namespace ft = backend::fiscal::testing;

// Every success reply begins with this: the ok status and the XML declaration opening
// OutputParameters, with the inner quotes escaped for JSON.
constexpr std::string_view kOutputStart =
    R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters>)";
constexpr const char* kCashier = FiscalOneC::kCashier3;

// The service over a fiscalised register working in `ffd` (2 or 4).
struct Shifts : FiscalOneC {
  // Replaces the emulator's state with a register fiscalised in ffd together with its drive
  // registration, then restores the printer fault the base set and fixes the identification
  // version.
  explicit Shifts(std::uint8_t ffd, bool shift_open, std::optional<std::uint8_t> printer_fault = std::nullopt)
      : FiscalOneC(shift_open, printer_fault) {
    tb.kkt.emulator.edit([&](kkt_emulator::State& s) {
      s = ft::with_drive_registration(ft::register_state(ffd, shift_open));
      s.printer.fault = printer_fault;
      s.kkt.identification_version = "002";
    });
  }
  // These helpers call the operations directly with the service's own id, bypassing the handler's
  // dispatch.
  std::string open(std::string xml = kCashier) { return TestBackend::run(open_shift(context, {id, std::move(xml)})); }
  std::string close(std::string xml = kCashier) { return TestBackend::run(close_shift(context, {id, std::move(xml)})); }
  std::string report(std::string xml = kCashier) {
    return TestBackend::run(current_state_report(context, {id, std::move(xml)}));
  }
  // Returns the stored JSON of every document with this code, oldest first; code 2 holds the
  // openings these tests make.
  std::vector<std::string> stored(int code) {
    return tb.rows("SELECT data FROM document WHERE code_id = " + std::to_string(code) + " ORDER BY id");
  }
};

// Cuts ` DateTime=\"…\"` and ` BacklogDocumentFirstDateTime=\"…\"` out so that tables compare
// whatever the clock.
std::string without_dates(std::string reply) {
  // Only the first occurrence of each name is cut. end points at the escaped closing quote's
  // backslash, so end + 2 also covers that quote: for ` DateTime=\"X\"` the whole attribute goes.
  for (std::string_view name : {R"( DateTime=\")", R"( BacklogDocumentFirstDateTime=\")"}) {
    const auto at = reply.find(name);
    if (at == std::string::npos) continue;
    const auto end = reply.find(R"(\")", at + name.size());
    reply.erase(at, end + 2 - at);
  }
  return reply;
}

// Builds an error reply in the same JSON shape the handler produces.
std::string error(std::uint32_t code, std::string_view reason) {
  return R"({"status":"error","code":)" + std::to_string(code) + R"(,"reason":")" + std::string(reason) + "\"}";
}

TEST(V3004Shifts, Ffd12TablesOfTheThreeCommands) {
  Shifts service(4, false);
  const auto opened = service.open();
  // The DateTime is checked for presence before it is stripped, so removing it cannot hide its
  // absence.
  EXPECT_NE(opened.find(R"( DateTime=\")"), std::string::npos) << opened;
  EXPECT_EQ(without_dates(opened),
            std::string(kOutputStart) +
                R"(<Parameters ShiftNumber=\"4\" ShiftState=\"2\" FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" />)"
                R"(</OutputParameters>"}})");
  // The report after the opening shows the open shift, a zero cash balance and one untransmitted
  // document, number 11.
  EXPECT_EQ(without_dates(service.report()),
            std::string(kOutputStart) +
                R"(<Parameters ShiftState=\"2\" CashBalance=\"0\" BacklogDocumentsCounter=\"1\" )"
                R"(BacklogDocumentFirstNumber=\"11\" /></OutputParameters>"}})");
  // Closing adds the cash balance, a backlog now of 2, and four counter groups that are all zero
  // because no receipts were made.
  const auto closed = without_dates(service.close());
  EXPECT_EQ(closed,
            std::string(kOutputStart) +
                R"(<Parameters ShiftNumber=\"4\" ShiftState=\"1\" CashBalance=\"0\" BacklogDocumentsCounter=\"2\" )"
                R"(FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" />)"
                R"(<CountersOperationType1 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType2 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType3 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType4 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" /></OutputParameters>"}})");
  const auto documents = service.stored(2);
  ASSERT_EQ(documents.size(), 1u);
  // The stored opening carries the cashier from the table and the user name from the registration.
  EXPECT_NE(documents[0].find(R"("operator":"Иванов")"), std::string::npos) << documents[0];
  EXPECT_NE(documents[0].find(R"("user":"Shop")"), std::string::npos) << documents[0];
}

TEST(V3004Shifts, AddressAndPlaceFallBackToTheRegisteredOnes) {
  struct Case {
    std::string table;
    std::string address, place;
  };
  // The first two cases, attributes absent and attributes empty, both fall back to the registered
  // Moscow and Store; only the third uses the table's values.
  const Case cases[] = {
      {R"(<Parameters CashierName="Иванов"/>)", "Moscow", "Store"},
      {R"(<Parameters CashierName="Иванов" SaleAddress="" SaleLocation=""/>)", "Moscow", "Store"},
      {R"(<Parameters CashierName="Иванов" SaleAddress="Тверь" SaleLocation="Касса 2"/>)", "Тверь", "Касса 2"},
  };
  for (const auto& c : cases) {
    // A fresh service for each case makes stored(2) hold exactly that case's opening.
    Shifts service(4, false);
    EXPECT_TRUE(service.open(c.table).starts_with(R"({"status":"ok")")) << c.table;
    const auto documents = service.stored(2);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_NE(documents[0].find(R"("retailAddress":")" + c.address + "\""), std::string::npos) << documents[0];
    EXPECT_NE(documents[0].find(R"("retailPlace":")" + c.place + "\""), std::string::npos) << documents[0];
  }
}

TEST(V3004Shifts, ShiftStateOfTheReport) {
  {
    Shifts service(4, true);
    service.tb.kkt.emulator.edit([](kkt_emulator::State& s) {
      // A shift opened 25 hours ago makes the report's ShiftState 3.
      s.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix() - 25 * 3600);
    });
    EXPECT_NE(service.report().find(R"(ShiftState=\"3\")"), std::string::npos) << "open past 24 hours";
  }
  {
    Shifts service(4, false);
    EXPECT_NE(service.report().find(R"(ShiftState=\"1\")"), std::string::npos) << "closed";
  }
  {
    Shifts service(4, true);
    ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
    // The report registers; then the shift check's probe goes unanswered.
    LogCapture log;
    // The reply stays ok with ShiftState 1 and exactly one error line: the fallback in
    // shift_state.
    service.tb.kkt.emulator.inject_for(kkt_device::testing::fs_command(0x15), {kkt_emulator::FaultKind::silence});
    const auto reply = service.report();
    EXPECT_TRUE(reply.starts_with(kOutputStart)) << reply;
    EXPECT_NE(reply.find(R"(ShiftState=\"1\")"), std::string::npos) << reply;
    EXPECT_EQ(log.lines("error [tessel_service::api::v3004] cannot get shift state: ").size(), 1u)
        << ::testing::PrintToString(log.lines());
  }
}

TEST(V3004Shifts, PrintFlagNoneAndAPrinterFault) {
  {
    Shifts service(4, false);
    ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
    ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(service.tb.backend, "1c_print_flag", "none")));
    EXPECT_TRUE(service.open().starts_with(R"({"status":"ok")"));
    EXPECT_TRUE(service.report().starts_with(R"({"status":"ok")"));
    EXPECT_TRUE(service.close().starts_with(R"({"status":"ok")"));
    // One document each for the opening, the report and the closing, while the printer log stays
    // empty.
    EXPECT_EQ(service.tb.scalar("SELECT count(*) FROM document WHERE code_id IN (2, 21, 5)"), 3);
    EXPECT_TRUE(service.tb.kkt.state().printer.log.empty()) << "no printer command at all";
  }
  {
    // With a printer fault the opening still replies ok, and the drive's shift is open.
    Shifts service(4, false, 4);
    const auto opened = service.open();
    EXPECT_TRUE(opened.starts_with(kOutputStart)) << opened;
    EXPECT_TRUE(service.tb.kkt.state().fs.shift_open);
  }
}

TEST(V3004Shifts, AnUnregisteredDriveIsRefusedBeforeAnyDocument) {
  Shifts service(4, false);
  // With the drive's current format set to 0 it reads as unregistered; all three commands are
  // refused and no document is added.
  service.tb.kkt.emulator.edit([](kkt_emulator::State& s) { s.fs_docs.ffd_current = 0; });
  const auto before = service.last_document();
  const auto refused = error(1, "ФН не зарегистрирован.");
  EXPECT_EQ(service.open(), refused);
  EXPECT_EQ(service.close(), refused);
  EXPECT_EQ(service.report(), refused);
  EXPECT_EQ(service.last_document(), before);
}

TEST(V3004Shifts, OnAnFfd105DriveTheRepliesAreInterface3s) {
  // Both services use an FFD 1.05 register. The 3.4 replies, and the error for a broken table,
  // match what interface 3 answers.
  Shifts v3004(2, false);
  FiscalOneC v3(false);
  EXPECT_EQ(without_dates(v3004.open()), without_dates(v3.v3_open()));
  EXPECT_EQ(without_dates(v3004.report()), without_dates(v3.v3_report()));
  EXPECT_EQ(without_dates(v3004.close()), without_dates(v3.v3_close()));
  EXPECT_EQ(v3004.open("<broken"), v3.v3_open("<broken"));
}

// The drive registers the closing and the register falls silent for the read-back: the closing is
// answered as registered, its number in the error line.
TEST(V3004Shifts, AClosingRegisteredButNotReadBackIsASuccess) {
  Shifts service(4, true);
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  // Four silences on the read-back leave no document, so the table holds only ShiftState and
  // CashBalance, and a single error line names document 11.
  for (int i = 0; i < 4; ++i) {
    service.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, {kkt_emulator::FaultKind::silence});
  }
  LogCapture log;
  EXPECT_EQ(service.close(),
            std::string(kOutputStart) + R"(<Parameters ShiftState=\"1\" CashBalance=\"0\" /></OutputParameters>"}})");
  EXPECT_FALSE(service.tb.kkt.state().fs.shift_open);
  const auto lines = log.lines("error [tessel_service::api::v3004]");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_NE(lines[0].find("(fiscal document 11)"), std::string::npos) << lines[0];
}

// The drive closes the shift, then the drawer balance cannot be read (storing the closing takes
// the register's row away): the closing is answered as registered without CashBalance, the error
// line naming the document.
TEST(V3004Shifts, AClosingWhoseCashBalanceReadFailsIsASuccess) {
  Shifts service(4, true);
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  // The trigger empties cashbox when the closing (code 5) is stored; foreign keys are turned off
  // so that the delete goes through.
  service.tb.exec("PRAGMA foreign_keys = OFF; CREATE TRIGGER cashbox_gone AFTER INSERT ON document WHEN NEW.code_id = 5 "
                  "BEGIN DELETE FROM cashbox; END;");
  LogCapture log;
  const auto closed = without_dates(service.close());
  EXPECT_TRUE(closed.starts_with(std::string(kOutputStart) + R"(<Parameters ShiftNumber=\"3\" ShiftState=\"1\" )"
                                                             R"(BacklogDocumentsCounter=\"0\" FNError=\"false\" )"
                                                             R"(FNOverflow=\"false\" FNFail=\"false\" />)"))
      << closed;
  EXPECT_EQ(closed.find("CashBalance"), std::string::npos) << closed;
  EXPECT_NE(closed.find("<CountersOperationType1 "), std::string::npos) << closed;
  EXPECT_FALSE(service.tb.kkt.state().fs.shift_open);
  const auto lines = log.lines("error [tessel_service::api::v3004] the document was registered but the cash balance");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_NE(lines[0].find("(fiscal document 11)"), std::string::npos) << lines[0];
}

TEST(V3004Shifts, UnknownIdAndTheLock) {
  Shifts service(4, false);
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  const auto before = service.last_document();
  // While the test holds the lock, open blocks: after 300 ms nothing has been registered. Once the
  // lock is released it completes and adds exactly one document.
  auto guard = service.context.service_object.kkt_lock->try_lock();
  ASSERT_TRUE(guard);
  auto reply = std::async(std::launch::async, [&] { return service.open(); });
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(service.last_document(), before) << "nothing registered while the lock is held";
  guard->unlock();
  EXPECT_TRUE(reply.get().starts_with(kOutputStart));
  EXPECT_EQ(service.last_document(), before + 1);

  // With the lock free, an id that was never opened is still rejected before any document is made.
  service.id = "ORMIX_KKT_99";
  EXPECT_EQ(service.close(), api::testing::kUnknownDevice);
}

}  // namespace
}  // namespace tessel_service::api::v3004
