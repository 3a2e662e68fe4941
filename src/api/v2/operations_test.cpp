// The interface 2 and 3 operations that register documents, over a real database file and the
// register emulated in process.
#include "api/v2/operations.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>

#include "api/one_c_test_support.hpp"
#include "api/shared_commands.hpp"
#include "api/system.hpp"
#include "api/v3/operations.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/settings.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

namespace ft = backend::fiscal::testing;
using testing::TestBackend;

// Test fixture: a service whose emulated register has a registered drive with the given ffd value
// and shift state. It is opened once, so every helper can send a known device id.
struct Registered : testing::OneCService {
  // An ffd value of 2 passes the FFD check; RefusalsBeforeAnythingIsRead builds one with 4 to see
  // the check refuse.
  explicit Registered(std::uint8_t ffd = 2, bool shift_open = true)
      : OneCService(ft::with_drive_registration(ft::register_state(ffd, shift_open))) {
    auto reply = TestBackend::run(api::open(context));
    id = "ORMIX_KKT_0";
    // The open reply must name ORMIX_KKT_0, the id stored in id and sent by the v3 and correction
    // helpers.
    EXPECT_EQ(reply, R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  }
  // Only the interface 2 receipt helper lets a test pick the device id, which is how the
  // unknown-device refusal is reached.
  std::string v2_receipt(std::string_view xml, bool no_print = false, std::string device = "ORMIX_KKT_0") {
    return TestBackend::run(v2::process_receipt(context, {std::move(device), no_print, std::string(xml)}));
  }
  std::string v3_receipt(std::string_view xml, bool no_print = false) {
    return TestBackend::run(v3::process_receipt(context, {id, no_print, std::string(xml)}));
  }
  std::string v2_correction(std::string_view xml) {
    return TestBackend::run(v2::process_receipt_correction(context, {id, std::string(xml)}));
  }
  std::string v3_correction(std::string_view xml) {
    return TestBackend::run(v3::process_receipt_correction(context, {id, std::string(xml)}));
  }
  // Rows in the service's document table; a registered receipt adds exactly one and a refusal adds
  // none.
  std::int64_t documents() { return tb.scalar("SELECT COUNT(*) FROM document"); }
  // Entries in the emulated printer's log; tests compare the count before and after a call to see
  // whether anything reached the printer.
  std::size_t printed() { return tb.kkt.state().printer.log.size(); }
  // The data column of the newest stored document, or an empty string when the table has no rows.
  std::string last_document() {
    const auto rows = tb.rows("SELECT data FROM document ORDER BY id DESC LIMIT 1");
    return rows.empty() ? std::string() : rows[0];
  }
  // Writes the 1c_print_flag setting that FlagMatrix varies; on failure the ASSERT returns only
  // from this helper.
  void set_print_flag(std::string value) {
    ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(context.service_object, "1c_print_flag", value)));
  }

  std::string id;
};

// A sale of one row at 10, paid with 10 in cash, so besides registering it also pulses the drawer.
constexpr std::string_view kSale =
    R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" /><Positions>)"
    R"(<FiscalString Name="Чай" Quantity="1" PriceWithDiscount="10" SumWithDiscount="10" Tax="20" SignMethodCalculation="4" SignCalculationObject="1" />)"
    R"(</Positions><Payments Cash="10" /></CheckPackage>)";

constexpr std::string_view kUnsupportedFfd = R"({"status":"error","code":1,"reason":"Неподдерживаемая версия ФФД ФН."})";
constexpr std::string_view kVat18 =
    R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке содержатся предметы расчёта со ставкой НДС 18%."})";
constexpr std::string_view kVat18118 =
    R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке содержатся предметы расчёта с расчётной ставкой НДС 18/118."})";
// The payload of the drawer command, matched in full both in the printer log and in the frames the
// emulator received.
const std::vector<std::uint8_t> kDrawerPulse{0x1B, 0x70, 0x00, 0x64, 0x64};

// Builds a receipt with any payment type and rows; the default payment of 10 in cash matches one
// row of 10.
std::string check(std::string_view payment_type, std::string_view rows, std::string_view payments = R"(<Payments Cash="10" />)") {
  return "<CheckPackage><Parameters PaymentType=\"" + std::string(payment_type) + "\" TaxVariant=\"0\" CashierName=\"Кассир\" />" +
         std::string(rows) + std::string(payments) + "</CheckPackage>";
}
// A goods row of 10 at the given rate code, with optional inner elements such as GoodCodeData.
std::string row(std::string_view tax, std::string_view inner = {}) {
  // Rate code 1 is checked as 20/120, so the VAT of the abolished rates is given as that.
  const std::string vat = tax.starts_with("18") ? R"( TaxSum="1.67")" : "";
  return R"(<FiscalString Name="Чай" Quantity="1" SumWithDiscount="10" SignMethodCalculation="4" SignCalculationObject="1")" +
         vat + " Tax=\"" + std::string(tax) + "\">" +
         std::string(inner) + "</FiscalString>";
}

// An interface 2 correction of 1 without VAT, paid 1 in cash; it takes no no_print, so only the
// print flag decides whether it prints.
constexpr std::string_view kCorrection =
    R"(<T><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" CorrectionType="0" CorrectionBaseDate="2024-01-01T00:00:00" CorrectionBaseNumber="1" Sum="1" SumTAXNone="1" /><Payments Cash="1" ElectronicPayment="0" AdvancePayment="0" Credit="0" CashProvision="0" /></T>)";

// Counts drawer commands that reached the printer log: code 0x80 with exactly kDrawerPulse as
// payload.
std::size_t drawer_pulses(const Registered& service) {
  std::size_t count = 0;
  for (const auto& command : service.tb.kkt.state().printer.log) {
    if (command.code == 0x80 && command.payload == kDrawerPulse) {
      ++count;
    }
  }
  return count;
}

// Matches a successful interface 2 receipt reply with the given number, shift 3 and a fiscal sign
// of exactly 10 characters. The length check is what pins the sign's size, since any text between
// head and tail would pass the prefix and suffix tests alone.
bool is_receipt_reply(std::string_view reply, std::uint32_t number) {
  const std::string head = R"({"status":"ok","response":{"fiscal_document_number":)" + std::to_string(number) +
                           R"(,"shift_number":3,"fiscal_sign":")";
  const std::string tail = R"(","fns_site_url":"www.nalog.gov.ru"}})";
  return reply.starts_with(head) && reply.ends_with(tail) && reply.size() == head.size() + 10 + tail.size();
}

// A fresh service's first receipt answers number 11, adds one stored document and prints more than
// one log entry. Because it is paid in cash, it pulses the drawer once.
TEST(V2Receipt, RegistersStoresPrintsAndOpensTheDrawer) {
  Registered service;
  const auto before = service.documents();
  const auto reply = service.v2_receipt(kSale);
  EXPECT_TRUE(is_receipt_reply(reply, 11)) << reply;
  EXPECT_EQ(service.documents(), before + 1);
  EXPECT_GT(service.printed(), 1u);
  EXPECT_EQ(drawer_pulses(service), 1u);
  // Completed from the registration.
  const auto stored = service.last_document();
  EXPECT_NE(stored.find(R"("user":"Shop")"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("retailAddress":"Moscow")"), std::string::npos) << stored;
}

// Every request here carries broken XML, so each reply shows which check comes before parsing: an
// unknown device id and the FFD check both answer first.
TEST(V2Receipt, RefusalsBeforeAnythingIsRead) {
  Registered service;
  EXPECT_EQ(service.v2_receipt("<broken", false, "ORMIX_KKT_9"), testing::kUnknownDevice);
  const auto malformed = service.v2_receipt("<broken");
  // A known device with unparsable XML gets code 10, the parse error.
  EXPECT_EQ(malformed, R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");

  // With ffd value 4, both interfaces refuse with the same unsupported-FFD reply before the XML is
  // looked at.
  Registered ffd12(4);
  EXPECT_EQ(ffd12.v2_receipt("<broken"), kUnsupportedFfd);
  EXPECT_EQ(TestBackend::run(v3::process_receipt(ffd12.context, {ffd12.id, false, "<broken"})),
            R"({"status":"error","code":1,"reason":"Неподдерживаемая версия ФФД ФН."})");
}

// A registered drive whose register has lost its registration-data parameter refuses the receipt
// as not registered.
TEST(V2Receipt, NoRegistrationData) {
  auto state = ft::with_drive_registration(ft::register_state(2, true));
  testing::OneCService service(state);
  (void)TestBackend::run(api::open(service.context));
  ASSERT_TRUE(TestBackend::run(system::connect(service.context)));
  // The parameter is erased after api::open and an explicit connect, and the receipt then finds no
  // registration data.
  service.tb.kkt.emulator.edit(
      [](kkt_emulator::State& s) { s.parameters.erase(kkt_commands::kkt::configs::kRegistrationDataParam); });
  EXPECT_EQ(TestBackend::run(v2::process_receipt(service.context, {"ORMIX_KKT_0", false, std::string(kSale)})),
            R"({"status":"error","code":1,"reason":"ФН не зарегистрирован."})");
}

// Each case runs with no_print on one shared service. A refusal must leave the document count
// unchanged, and a success must add exactly one.
TEST(V2Receipt, RowRulesFirstFailingRowDecides) {
  struct Case {
    std::string xml;
    std::string_view reply;  // empty: registered
  };
  // Stamp type 03 with neither GTIN nor serial number: both messages, joined by one space, make
  // the reason.
  const std::string no_marking_03 = row("20", R"(<GoodCodeData StampType="03" />)");
  // Payment type 1 and an empty one both refuse 18 and 18/118, while types 2 and 4 register. With
  // several bad rows, the first row's message is returned, even a marking row ahead of an 18 row.
  // The last cases cover a missing stamp type, an unknown one, and 4508 with only a GTIN.
  const Case cases[] = {
      {check("1", row("18")), kVat18},
      {check("", row("18/118")), kVat18118},
      {check("1", row("20") + row("18") + row("18/118")), kVat18},
      {check("1", row("18/118") + row("18")), kVat18118},
      {check("2", row("18")), ""},
      {check("4", row("18/118")), ""},
      {check("1", no_marking_03),
       R"({"status":"error","code":1,"reason":"Для маркированного товара с кодом 03 не указан GTIN. Для маркированного товара с кодом 03 не указан серийный номер."})"},
      {check("1", no_marking_03 + row("18")),
       R"({"status":"error","code":1,"reason":"Для маркированного товара с кодом 03 не указан GTIN. Для маркированного товара с кодом 03 не указан серийный номер."})"},
      {check("1", row("20", R"(<GoodCodeData />)")), R"({"status":"error","code":1,"reason":"Не указан код типа маркированной продукции."})"},
      {check("1", row("20", R"(<GoodCodeData StampType="XX" />)")),
       R"({"status":"error","code":1,"reason":"Неизвестный код типа маркированной продукции: XX."})"},
      {check("1", row("20", R"(<GoodCodeData StampType="4508" GTIN="1" />)")), ""},
  };
  // One service serves all cases, so successes advance the drive's numbers; that is why success is
  // checked only by the status prefix and not by a number.
  Registered service;
  for (const auto& c : cases) {
    const auto before = service.documents();
    const auto reply = service.v2_receipt(c.xml, true);
    if (c.reply.empty()) {
      EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << c.xml << "\n" << reply;
      EXPECT_EQ(service.documents(), before + 1);
    } else {
      EXPECT_EQ(reply, c.reply) << c.xml;
      EXPECT_EQ(service.documents(), before);
    }
  }
}

// A MarkingCode present skips the stamp-type check, so 03 without GTIN or serial no longer
// refuses.
TEST(V2Receipt, UsableMarkingCodeSkipsTheStampCheck) {
  Registered service;
  const auto reply =
      service.v2_receipt(check("1", row("20", R"(<GoodCodeData StampType="03" MarkingCode="MDEyMw==" />)")), true);
  EXPECT_FALSE(reply.find("маркированного") != std::string::npos) << reply;
}

// Printing by 1c_print_flag and no_print, each case on a fresh service. Unset or another value
// prints receipts unless no_print is set, and always prints corrections. "none" prints nothing,
// and "service" prints only corrections.
TEST(ReceiptPrinting, FlagMatrix) {
  struct Case {
    std::optional<std::string> flag;
    bool no_print;
    bool receipt_printed;
    bool correction_printed;
  };
  const Case cases[] = {
      {std::nullopt, false, true, true}, {std::nullopt, true, false, true}, {"none", false, false, false},
      {"service", false, false, true},   {"service", true, false, true},    {"other", false, true, true},
      {"other", true, false, true},
  };
  for (const auto& c : cases) {
    Registered service;
    if (c.flag) service.set_print_flag(*c.flag);
    auto before = service.printed();
    // Paid electronically: a cash part pulses the drawer through the printer log even with
    // no_print, and that entry would count as printed.
    EXPECT_TRUE(is_receipt_reply(service.v2_receipt(check("1", row("20"), R"(<Payments ElectronicPayment="10" />)"), c.no_print), 11));
    EXPECT_EQ(service.printed() > before, c.receipt_printed) << c.flag.value_or("<unset>") << c.no_print;
    before = service.printed();
    const auto v3 = service.v3_receipt(check("1", row("20"), R"(<Payments ElectronicPayment="10" />)"), c.no_print);
    EXPECT_TRUE(v3.starts_with(R"({"status":"ok")")) << v3;
    EXPECT_EQ(service.printed() > before, c.receipt_printed) << c.flag.value_or("<unset>") << c.no_print;
    before = service.printed();
    // The third document of a fresh service is number 13, after the two receipts at 11 and 12.
    EXPECT_TRUE(is_receipt_reply(service.v2_correction(kCorrection), 13));
    EXPECT_EQ(service.printed() > before, c.correction_printed) << c.flag.value_or("<unset>");
  }
}

// A cash receipt with no_print pulses (count 1). A printed electronic receipt does not (still 1).
// An interface 3 cash receipt with no_print pulses again (count 2).
TEST(ReceiptDrawer, CashPartPulsesEvenWithoutPrintingElectronicDoesNot) {
  Registered service;
  EXPECT_TRUE(is_receipt_reply(service.v2_receipt(check("1", row("20")), true), 11));
  EXPECT_EQ(drawer_pulses(service), 1u);
  EXPECT_TRUE(is_receipt_reply(service.v2_receipt(check("1", row("20"), R"(<Payments ElectronicPayment="10" />)")), 12));
  EXPECT_EQ(drawer_pulses(service), 1u);
  EXPECT_TRUE(service.v3_receipt(check("1", row("20")), true).starts_with(R"({"status":"ok")"));
  EXPECT_EQ(drawer_pulses(service), 2u);
}

// With a printer fault set before the receipt, the reply is still a success with number 11 and the
// document is stored.
TEST(ReceiptDrawer, PrinterFaultStillAnswersRegistered) {
  Registered service;
  service.tb.kkt.emulator.edit([](kkt_emulator::State& state) { state.printer.fault = 1; });
  const auto before = service.documents();
  EXPECT_TRUE(is_receipt_reply(service.v2_receipt(kSale), 11));
  EXPECT_EQ(service.documents(), before + 1);
}

// Not printed, but the cash part still pulses the drawer; a failing drawer changes nothing in the
// reply or the store.
TEST(ReceiptDrawer, DrawerFaultStillAnswersRegistered) {
  // The same check for interface 2 and interface 3, each on a fresh service.
  for (int interface : {2, 3}) {
    Registered service;
    service.tb.kkt.emulator.edit([](kkt_emulator::State& state) { state.printer.fault = 1; });
    const auto before = service.documents();
    const auto reply = interface == 2 ? service.v2_receipt(kSale, true) : service.v3_receipt(check("1", row("20")), true);
    EXPECT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
    EXPECT_EQ(service.documents(), before + 1);
    std::size_t tried = 0;  // the pulse was asked for, and failed
    // Counts frames of command 0x8003 with the pulse payload in what the emulator received,
    // whether or not the printer logged them.
    for (const auto& frame : service.tb.kkt.emulator.received()) tried += frame.command == 0x8003 && frame.payload == kDrawerPulse;
    EXPECT_EQ(tried, 1u) << interface;
    // The failed pulse leaves no entry in the printer log.
    EXPECT_EQ(drawer_pulses(service), 0u);
  }
}

// While the test holds the register lock, the receipt must send no document data and open no
// document; once the lock is released, it registers.
TEST(ReceiptLock, WaitsForTheRegisterLockAndRegistersOnceItIsReleased) {
  Registered service;
  // Held in an optional so that reset releases the lock at a chosen point in the test.
  auto guard = std::make_optional(TestBackend::run(service.context.service_object.lock_kkt()));
  const auto before = service.tb.kkt.state().fs.last_document_number;
  // Spawned on the runtime's executor, so it waits for the lock while this thread inspects state;
  // use_future gives a result this thread can block on.
  auto reply = boost::asio::co_spawn(service.runtime->executor(),
                                     v2::process_receipt(service.context, {"ORMIX_KKT_0", true, std::string(kSale)}),
                                     boost::asio::use_future);
  // The number of frames received so far; only frames after this index can come from the waiting
  // receipt.
  const auto frames = service.frames();
  // Still pending after 500 ms means the receipt is waiting on the lock.
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_EQ(service.tb.kkt.state().fs.last_document_number, before);  // nothing reached the drive
  const auto received = service.tb.kkt.emulator.received();
  for (std::size_t i = frames; i < received.size(); ++i) {
    EXPECT_NE(received[i].command, kkt_device::testing::kDataBlock) << "a receipt record sent without the lock";
  }
  // No document is open on the drive while the receipt waits.
  EXPECT_EQ(service.tb.kkt.state().fs.current_document, 0u);
  // Releasing the lock lets the waiting receipt register as number 11 and advance the drive's last
  // document number by one.
  guard.reset();
  EXPECT_TRUE(is_receipt_reply(reply.get(), 11));
  EXPECT_EQ(service.tb.kkt.state().fs.last_document_number, before + 1);
}

// When the read-back after the document is finished stays silent, the reply is still a success
// with number 11.
TEST(RegisteredDocument, SilenceAfterTheFinishIsStillASuccessWithItsNumber) {
  Registered service;
  service.hold_missing_documents_pass();
  util::log::LogCapture log;
  // The link gives up after its retries: the document is registered but not read back.
  for (int i = 0; i < 4; ++i) {
    service.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, {kkt_emulator::FaultKind::silence});
  }
  const auto before = service.tb.kkt.state().fs.last_document_number;
  const auto reply = service.v2_receipt(kSale, true);
  // Shift 0 and an empty fiscal sign: the reply carries only the number, because the document was
  // not read back.
  EXPECT_EQ(reply, R"({"status":"ok","response":{"fiscal_document_number":11,"shift_number":0,"fiscal_sign":"","fns_site_url":"www.nalog.gov.ru"}})");
  // The fiscal operation logged the failure with the number; the 1C operation adds no error.
  std::size_t with_number = 0;
  // Counts error lines from backend::fiscal that name fiscal document 11.
  for (const auto& line : log.lines("error [backend::fiscal]")) with_number += line.find("fiscal document 11") != std::string::npos;
  EXPECT_GE(with_number, 1u) << ::testing::PrintToString(log.lines("error"));
  // The api layer logs no error line in this case.
  EXPECT_TRUE(log.lines("error [tessel_service::api").empty()) << ::testing::PrintToString(log.lines("error"));
  EXPECT_EQ(service.tb.kkt.state().fs.last_document_number, before + 1);  // exactly one new document
}

// The register reads back the document before the one it has just registered: the correction and
// the receipt are answered as registered with their own numbers and nothing of the other document,
// one error line with the number each, and the drive holds one new document each.
TEST(RegisteredDocument, AReadBackOfAnotherKindIsAnsweredAsRegisteredWithItsNumber) {
  // The first receipt takes 11, so the correction becomes 12 and the following receipt 13.
  Registered service;
  service.hold_missing_documents_pass();
  ASSERT_TRUE(is_receipt_reply(service.v2_receipt(kSale), 11));
  // Makes the next read-back return the given earlier document, which is of the other kind than
  // the one just registered.
  const auto read_back_as = [&service](std::uint32_t document) {
    kkt_emulator::Fault fault{kkt_emulator::FaultKind::other_document};
    fault.document = document;
    service.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, fault);
  };
  util::log::LogCapture log;
  read_back_as(11);  // a receipt for the correction
  EXPECT_EQ(service.v2_correction(kCorrection),
            R"({"status":"ok","response":{"fiscal_document_number":12,"shift_number":0,"fiscal_sign":"","fns_site_url":"www.nalog.gov.ru"}})");
  read_back_as(12);  // the correction for the receipt
  // Interface 3 replies with its output table, here only CheckNumber 13 and nothing from document
  // 12.
  EXPECT_EQ(service.v3_receipt(check("1", row("20"))),
            R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters><Parameters CheckNumber=\"13\" /></DocumentOutputParameters>"}})");
  // Exactly one api error line per document, each naming the number just registered: 12, then 13.
  const auto lines = log.lines("error [tessel_service::api");
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(log.lines("error"));
  EXPECT_NE(lines[0].find("of another kind (fiscal document 12)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("of another kind (fiscal document 13)"), std::string::npos) << lines[1];
  EXPECT_EQ(service.tb.kkt.state().fs.last_document_number, 13u);
}

TEST(V3Receipt, AnswersTheOutputTable) {
  Registered service;
  const auto reply = service.v3_receipt(
      R"(<C><Parameters OperationType="1" TaxationSystem="0" CashierName="K" SaleAddress="Own" /><FiscalString Name="x" Quantity="1" AmountWithDiscount="10" VATRate="20" PaymentMethod="4" CalculationSubject="1" /><Payments Cash="20" /></C>)");
  // Interface 3's output table starts with shift 3 and check number 11, and also carries the tax
  // site address.
  EXPECT_TRUE(reply.starts_with(R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters><Parameters ShiftNumber=\"3\" CheckNumber=\"11\")"))
      << reply;
  EXPECT_NE(reply.find(R"(AddressSiteInspections=\"www.nalog.gov.ru\")"), std::string::npos) << reply;
  // The request's SaleAddress replaces the registration's address in the stored document.
  EXPECT_NE(service.last_document().find(R"("retailAddress":"Own")"), std::string::npos);
  // Rows at 18 and then 18/118 refuse with the 18% reason, because the first failing row decides.
  EXPECT_EQ(service.v3_receipt(check("1", row("18") + row("18/118"))), kVat18);
}

TEST(V3Correction, RegistersWithTheCashPartDerived) {
  Registered service;
  const auto reply = service.v3_correction(
      R"(<C><Parameters OperationType="1" TaxationSystem="0" CashierName="K" /><CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" /><FiscalString Name="x" Quantity="1" AmountWithDiscount="1000" VATRate="20" VATAmount="166.67" PaymentMethod="4" CalculationSubject="1" /><Payments ElectronicPayment="300" Cash="5" /></C>)");
  EXPECT_TRUE(reply.starts_with(R"({"status":"ok","response":{"response_xml":)")) << reply;
  const auto stored = service.last_document();
  // 70000 is 700.00 in hundredths: the 1000 row less the 300 electronic payment, not the Cash of 5
  // in the request. The user still comes from the registration.
  EXPECT_NE(stored.find(R"("cashTotalSum":70000)"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("user":"Shop")"), std::string::npos) << stored;
}

TEST(V2Correction, Vat18Refusals) {
  Registered service;
  // A SumTAX18 of 1 refuses with the 18% reason even when SumTAX118 is set too. A zero SumTAX18
  // with a SumTAX118 of 2 gives the 18/118 reason instead.
  EXPECT_EQ(service.v2_correction(R"(<T><Parameters SumTAX18="1" SumTAX118="1" /></T>)"),
            R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке коррекции содержится сумма НДС чека по ставке 18%."})");
  EXPECT_EQ(service.v2_correction(R"(<T><Parameters SumTAX18="0" SumTAX118="2" /></T>)"),
            R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке коррекции содержится сумма НДС чека по расч. ставке 18/118."})");
}

// The receipt request's debug line shows CustomerInfo as **** instead of the name, while the
// stored document keeps the real buyer.
TEST(ReceiptLog, RequestLineMasksCustomerValues) {
  Registered service;
  // Captured at debug level, since the request line is logged only at that level.
  util::log::LogCapture log(util::log::Level::debug);
  const std::string xml =
      R"(<C><Parameters PaymentType="1" TaxVariant="0" CashierName="K" CustomerInfo="Иванов" CustomerINN="500100732259" /><FiscalString Name="x" Quantity="1" SumWithDiscount="10" Tax="20" SignMethodCalculation="4" SignCalculationObject="1" /><Payments ElectronicPayment="10" /></C>)";
  EXPECT_TRUE(service.v2_receipt(xml, true).starts_with(R"({"status":"ok")"));
  const auto lines = log.lines("debug [tessel_service::api::v2] receipt request: ");
  ASSERT_EQ(lines.size(), 1u);
  // The logged request has its quotes escaped with a backslash, hence the escaped form searched
  // for.
  EXPECT_NE(lines[0].find("CustomerInfo=\\\"****\\\""), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("Иванов"), std::string::npos);
  EXPECT_NE(service.last_document().find(R"("buyer":"Иванов")"), std::string::npos);
}

// Three bodies each refused with code 1: a zero quantity, an empty user attribute, and two rows of
// 100000000000000000 each. None may store a document, register one on the drive or leave one open.
TEST(ReceiptValidation, QuantityZeroAndEmptyUserAttributeAreRefusedNothingRegistered) {
  Registered service;
  for (const std::string& xml : {check("1", R"(<FiscalString Name="x" Quantity="0" SumWithDiscount="1" Tax="20" />)"),
                                check("1", row("20") + R"(<UserAttribute Name="" Value="" />)"),
                                check("1", R"(<FiscalString Name="x" Quantity="1" SumWithDiscount="100000000000000000" Tax="none" /><FiscalString Name="x" Quantity="1" SumWithDiscount="100000000000000000" Tax="none" />)")}) {
    const auto before = service.documents();
    const auto drive_before = service.tb.kkt.state().fs.last_document_number;
    const auto reply = service.v2_receipt(xml, true);
    EXPECT_TRUE(reply.starts_with(R"({"status":"error","code":1,)")) << xml << "\n" << reply;
    EXPECT_EQ(service.documents(), before);
    EXPECT_EQ(service.tb.kkt.state().fs.last_document_number, drive_before) << "nothing registered";
    EXPECT_EQ(service.tb.kkt.state().fs.current_document, 0u) << "no document left open";
  }
}

}  // namespace
}  // namespace tessel_service::api
