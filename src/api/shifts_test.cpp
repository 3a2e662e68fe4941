// Shift openings and closings and settlement reports of interfaces 2 and 3 over the register
// emulated in process: the reply tables, the order of the steps, the print decision, the register
// lock, and the replies after a registration whose later steps failed.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "api/fiscal_one_c_test_support.hpp"
#include "backend/settings.hpp"
#include "kkt_device/registration_parameters.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using testing::FiscalOneC;
using testing::TestBackend;
using util::log::LogCapture;

// Common head of every interface-3 success reply compared below: the ok status and a response_xml
// string opened with the XML declaration and OutputParameters; each test appends its Parameters
// element and the closing quote and braces.
constexpr std::string_view kOutputStart =
    R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters>)";

// Builds the error reply the tests expect; the code and reason are pasted in without any JSON
// escaping, so only reasons free of quotes and backslashes fit.
std::string error(std::uint32_t code, std::string_view reason) {
  return R"({"status":"error","code":)" + std::to_string(code) + R"(,"reason":")" + std::string(reason) + "\"}";
}

// Cuts `DateTime=\"…\" ` out of a reply so that tables compare whatever the clock.
std::string without_date(std::string reply) {
  // Only the first occurrence of each name is handled, and the plain DateTime goes first.
  for (std::string_view name : {R"(DateTime=\")", R"(BacklogDocumentFirstDateTime=\")"}) {
    const auto at = reply.find(name);
    if (at == std::string::npos) continue;
    // The plain name also matches the tail of BacklogDocumentFirstDateTime; requiring a space
    // before it leaves that attribute for the second pass, and only the plain name starts with D,
    // so the longer one skips this check.
    if (name.front() == 'D' && at > 0 && reply[at - 1] != ' ') continue;
    const auto end = reply.find(R"(\" )", at + name.size());
    // Erases from the name through the closing backslash, quote and space (end + 3), so `
    // DateTime=\"x\" ShiftNumber` becomes ` ShiftNumber` and the neighbours stay one space apart.
    reply.erase(at, end + 3 - at);
  }
  return reply;
}

// Both interface-2 replies carry the four drive flags and shift number 4, with consecutive
// document numbers 11 and 12; the closing adds backlog and document counters.
TEST(Shifts, Interface2OpeningAndClosing) {
  FiscalOneC service(false);
  EXPECT_EQ(service.v2_open(),
            R"({"status":"ok","response":{"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)"
            R"(<OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" )"
            R"(ResourcesExhaustionFN=\"false\" /></OutputParameters>","shift_number":4,"fiscal_document_number":11}})");
  EXPECT_TRUE(service.shift_open());
  // code_id 2 rows are the stored openings (the print-flag test counts codes 2, 21 and 5 for
  // opening, report and closing); exactly one must exist, carrying the cashier's name and INN.
  const auto stored = service.tb.rows("SELECT data FROM document WHERE code_id = 2");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find(R"("operator":"Иванов")"), std::string::npos) << stored[0];
  EXPECT_NE(stored[0].find(R"("operatorInn":"500100732259")"), std::string::npos) << stored[0];

  // The closing reply carries a date, so it is compared with the date cut out.
  const auto closed = without_date(service.v2_close());
  EXPECT_EQ(closed,
            R"({"status":"ok","response":{"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)"
            R"(<OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" )"
            R"(ResourcesExhaustionFN=\"false\" BacklogDocumentsCounter=\"1\" NumberOfChecks=\"0\" NumberOfDocuments=\"2\" />)"
            R"(</OutputParameters>","shift_number":4,"fiscal_document_number":12}})")
      << closed;
  EXPECT_FALSE(service.shift_open());
}

TEST(Shifts, Interface3OpeningAndClosingWithCounters) {
  FiscalOneC service(false);
  // Kept whole so that, after the stripped comparison, the date attribute can still be checked to
  // be present.
  const auto opened = service.v3_open();
  // In these tables ShiftState 2 follows an opening and 1 follows a closing.
  EXPECT_EQ(without_date(opened),
            std::string(kOutputStart) +
                R"(<Parameters ShiftNumber=\"4\" ShiftState=\"2\" FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" />)"
                R"(</OutputParameters>"}})")
      << opened;
  EXPECT_NE(opened.find(R"( DateTime=\")"), std::string::npos);
  // Three sales of 150 make the type-1 counters below: 3 checks totalling 4.5.
  for (int i = 0; i < 3; ++i) service.sell(150);
  // 4.50 − 3.93 gives the balance that the closing reply prints as the double 0.5700000000000001.
  ASSERT_EQ(service.v3_cash(-3.93), testing::kOkNull);  // leaves 57 kopecks
  const auto closed = without_date(service.v3_close());
  // The closing adds the cash balance, the backlog counter and one counter group for each
  // operation type 1 to 4; only type 1 shows the sales.
  EXPECT_EQ(closed,
            std::string(kOutputStart) +
                R"(<Parameters ShiftNumber=\"4\" ShiftState=\"1\" CashBalance=\"0.5700000000000001\" BacklogDocumentsCounter=\"4\" )"
                R"(FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" />)"
                R"(<CountersOperationType1 CheckCount=\"3\" TotalChecksAmount=\"4.5\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType2 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType3 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" />)"
                R"(<CountersOperationType4 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" )"
                R"(TotalCorrectionChecksAmount=\"0\" /></OutputParameters>"}})")
      << closed;
}

TEST(Shifts, SettlementReportsOfBothInterfaces) {
  FiscalOneC service(true);
  // The interface-2 report answers ok to input that is not XML at all.
  EXPECT_EQ(without_date(service.v2_report("<not xml")),
            R"({"status":"ok","response":{"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)"
            R"(<OutputParameters><Parameters BacklogDocumentsCounter=\"0\" /></OutputParameters>"}})");
  // The interface-3 report shows ShiftState 2 and one backlog document starting at number 11.
  EXPECT_EQ(without_date(service.v3_report()),
            std::string(kOutputStart) +
                R"(<Parameters ShiftState=\"2\" CashBalance=\"0\" BacklogDocumentsCounter=\"1\" )"
                R"(BacklogDocumentFirstNumber=\"11\" /></OutputParameters>"}})")
      << "the first report waits for the operator";
  // Each of the two reports stored one code_id 21 document.
  EXPECT_EQ(service.tb.scalar("SELECT count(*) FROM document WHERE code_id = 21"), 2);
}

TEST(Shifts, StepOrderOnADriveWithoutRegistrationData) {
  FiscalOneC service(false);
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  // Deleting the last fiscal report leaves the emulated drive without registration data.
  ASSERT_TRUE(TestBackend::run(kkt_device::delete_last_fiscal_report(service.context.device)));
  const auto before = service.last_document();
  // Interface 2 answers "not registered" (code 1) despite the broken table, so its drive check
  // comes before parsing; interface 3 answers the parse error (code 10), so it parses first.
  EXPECT_EQ(service.v2_open("<broken"), error(1, "ФН не зарегистрирован."));
  EXPECT_EQ(service.v3_open("<broken"), error(10, "Ошибка при разборе xml-документа."));
  EXPECT_EQ(service.v3_report("<broken"), error(10, "Ошибка при разборе xml-документа."));
  EXPECT_EQ(service.v2_report("<broken"), error(1, "ФН не зарегистрирован."));
  // None of the four failing calls registered a document.
  EXPECT_EQ(service.last_document(), before);
}

TEST(Shifts, AnFfd12DriveIsRefusedBeforeAnyTable) {
  FiscalOneC service(false);
  // The drive switched to FFD 1.2 after start-up.
  service.tb.kkt.emulator.edit([](kkt_emulator::State& s) { s.fs_docs.ffd_current = 4; });
  // Code 4 is FFD 1.2, which fiscal_drive_ffd reports as ffd12; every operation gives this same
  // refusal even when handed a broken table, so the format check precedes parsing in both
  // interfaces.
  const auto refused = error(1, "Неподдерживаемая версия ФФД ФН.");
  EXPECT_EQ(service.v2_open("<broken"), refused);
  EXPECT_EQ(service.v3_open("<broken"), refused);
  EXPECT_EQ(service.v2_report(), refused);
  EXPECT_EQ(service.v3_report("<broken"), refused);
}

TEST(Shifts, ADoctypeInTheTablesRegistersNothing) {
  FiscalOneC service(false);
  // Well-formed XML whose DOCTYPE declares an entity that CashierName then uses.
  const std::string doctype = R"(<!DOCTYPE p [<!ENTITY n "x">]><Parameters CashierName="&n;"/>)";
  const auto before = service.last_document();
  // Each operation refuses it as a parse error (code 10) instead of expanding the entity, and
  // nothing is registered or printed.
  EXPECT_EQ(service.v2_open(doctype), error(10, "Ошибка при разборе xml-документа."));
  EXPECT_EQ(service.v3_open(doctype), error(10, "Ошибка при разборе xml-документа."));
  EXPECT_EQ(service.v3_report(doctype), error(10, "Ошибка при разборе xml-документа."));
  EXPECT_EQ(service.last_document(), before);
  EXPECT_EQ(service.printed_lines(), 0u);
}

TEST(Shifts, SaleAddressReplacesTheRegisteredOneUnlessEmpty) {
  FiscalOneC service(false);
  // An empty SaleAddress leaves the address as registered, while a non-empty SaleLocation replaces
  // the place.
  EXPECT_TRUE(service.v3_open(R"(<Parameters CashierName="Иванов" SaleAddress="" SaleLocation="Касса 2"/>)").starts_with(R"({"status":"ok")"));
  const auto stored = service.tb.rows("SELECT data FROM document WHERE code_id = 2");
  ASSERT_EQ(stored.size(), 1u);
  // "Moscow" is the registered address the stored opening keeps; "Касса 2" is the place given in
  // the request.
  EXPECT_NE(stored[0].find(R"("retailAddress":"Moscow")"), std::string::npos) << stored[0];
  EXPECT_NE(stored[0].find(R"("retailPlace":"Касса 2")"), std::string::npos) << stored[0];
}

TEST(Shifts, PrintFlagNoneRegistersAndStoresWithoutPrinting) {
  FiscalOneC service(false);
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  // With the print flag set to none, each operation below must still succeed.
  ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(service.tb.backend, "1c_print_flag", "none")));
  EXPECT_TRUE(service.v2_open().starts_with(R"({"status":"ok")"));
  EXPECT_TRUE(service.v3_report().starts_with(R"({"status":"ok")"));
  EXPECT_TRUE(service.v3_close().starts_with(R"({"status":"ok")"));
  // Opening, report and closing each still store their document (codes 2, 21 and 5), three rows in
  // all, while no line is printed.
  EXPECT_EQ(service.tb.scalar("SELECT count(*) FROM document WHERE code_id IN (2, 21, 5)"), 3);
  EXPECT_EQ(service.printed_lines(), 0u);
}

// The drive registers the closing and then the register falls silent for the read-back: the
// closing is answered as registered, its number in the error line, and the drive itself refuses
// a second closing.
TEST(Shifts, AClosingRegisteredButNotReadBackIsAnsweredAsRegistered) {
  FiscalOneC service(true);
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  // Queues four silent answers for the read-back command, so the register stays quiet for up to
  // four read-back attempts once the closing is registered.
  for (int i = 0; i < 4; ++i) {
    service.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, {kkt_emulator::FaultKind::silence});
  }
  LogCapture log;
  const auto closed = service.v3_close();
  // The reply holds only what is known without the read-back: ShiftState 1 and CashBalance 0, with
  // no drive flags and no counter groups.
  EXPECT_EQ(closed, std::string(kOutputStart) + R"(<Parameters ShiftState=\"1\" CashBalance=\"0\" /></OutputParameters>"}})");
  EXPECT_FALSE(service.shift_open());
  const auto lines = log.lines("error [tessel_service::api::v3]");
  // Exactly one error line under the v3 log target, and it names the closing's document number.
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_NE(lines[0].find("(fiscal document 11)"), std::string::npos) << lines[0];
  const auto again = service.v3_close();
  EXPECT_TRUE(again.starts_with(R"({"status":"error","code":1,)")) << again;
}

// The register reads back the sale before the closing in place of the closing: the closing is
// answered as registered from what is known (its cash balance, no drive signs nor counter groups),
// its number in the one error line.
TEST(Shifts, AClosingReadBackAsAnotherKindIsAnsweredAsRegistered) {
  FiscalOneC service(true);
  // A 57-kopeck sale becomes document 11, so the closing becomes document 12 with cash balance
  // 0.57.
  service.sell(57);
  kkt_emulator::Fault fault{kkt_emulator::FaultKind::other_document};
  // The read-back answers with document 11, the sale, where the closing's document would come.
  fault.document = 11;
  service.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, fault);
  LogCapture log;
  EXPECT_EQ(service.v3_close(),
            std::string(kOutputStart) + R"(<Parameters ShiftState=\"1\" CashBalance=\"0.5700000000000001\" /></OutputParameters>"}})");
  EXPECT_FALSE(service.shift_open());
  // The drive still holds the closing as document 12.
  EXPECT_EQ(service.last_document(), 12u);
  const auto lines = log.lines("error [tessel_service::api::v3]");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_NE(lines[0].find("(fiscal document 12)"), std::string::npos) << lines[0];
}

TEST(Shifts, TheFiscalStepWaitsForTheRegisterLock) {
  // Runs the same check once for each interface's opening through a member-function pointer, on a
  // fresh service each time.
  for (auto open : {&FiscalOneC::v2_open, &FiscalOneC::v3_open}) {
    FiscalOneC service(false);
    ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
    const auto before = service.last_document();
    // Takes the register lock from the test thread; the assertion makes sure it was free.
    auto guard = service.context.service_object.kkt_lock->try_lock();
    ASSERT_TRUE(guard);
    // Runs the opening on its own thread so the test can watch it wait; capturing by reference
    // holds because get() is called while service is still alive.
    auto reply = std::async(std::launch::async, [&] { return (service.*open)(FiscalOneC::kCashier2); });
    // Still pending after 300 ms shows the opening is waiting for the lock.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(service.last_document(), before) << "nothing registered while the lock is held";
    guard->unlock();
    // Once the lock is released the opening finishes and registers exactly one document.
    const auto text = reply.get();
    EXPECT_TRUE(text.starts_with(R"({"status":"ok")")) << text;
    EXPECT_EQ(service.last_document(), before + 1);
  }

  // The *_xml form runs under a guard its caller holds.
  FiscalOneC other(false);
  // The coroutine takes the lock itself and keeps the guard alive across open_shift_xml, so
  // success here means open_shift_xml does not wait for the lock.
  auto result = TestBackend::run([](const ServiceContext& context, std::string id) -> boost::asio::awaitable<ApiResult<std::string>> {
    auto guard = co_await context.service_object.lock_kkt();
    ShiftRequestV3 request{std::move(id), FiscalOneC::kCashier3};
    co_return co_await v3::open_shift_xml(context, std::move(request));
  }(other.context, other.id));
  EXPECT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tessel_service::api
