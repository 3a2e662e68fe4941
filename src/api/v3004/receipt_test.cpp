// Interface 3.4's cash receipt and correction receipt over a real database file and the register
// emulated in process: the reply table, the registration's defaults, the print decision, the
// drawer pulse, the VAT 18 % ban and the refusals before anything is read.

#include "api/v3004/receipt.hpp"

#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/receipt_steps.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v3004/fiscal_storage.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "api/v3004/fiscal_storage.hpp"
#include "backend/settings.hpp"
#include "kkt_device/test_support.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api::v3004 {
namespace {

namespace ft = backend::fiscal::testing;
using api::testing::TestBackend;
using util::log::LogCapture;

// The fixture builds the service over a drive registered for the given format (the tests pass 2
// and 4) and opens device ORMIX_KKT_0. The open reply is checked with EXPECT, so a failed open is
// reported but the test body still runs.
struct Receipts : api::testing::OneCService {
  explicit Receipts(std::uint8_t ffd) : OneCService(ft::with_drive_registration(ft::register_state(ffd, true))) {
    EXPECT_EQ(TestBackend::run(api::open(context)), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  }
  // Sends one process_receipt request. By default it is printed and goes to the opened device; the
  // id parameter lets a test name another device.
  std::string receipt(std::string_view xml, bool no_print = false, std::string id = "ORMIX_KKT_0") {
    return TestBackend::run(process_receipt(context, {std::move(id), no_print, std::string(xml)}));
  }
  // A correction request always names the opened device, and the request built here carries no
  // no_print flag.
  std::string correction(std::string_view xml) {
    return TestBackend::run(process_receipt_correction(context, {"ORMIX_KKT_0", std::string(xml)}));
  }
  // Counts printer commands logged by the emulated register, not documents. Tests compare the
  // count before and after, so a drawer pulse alone adds one.
  std::size_t printed() const { return tb.kkt.state().printer.log.size(); }
  // Every byte the printer got, one command after the other.
  std::string printed_bytes() const {
    std::string out;
    // Payloads are joined in log order, so text split over two commands is still found by find().
    for (const auto& command : tb.kkt.state().printer.log) out.append(command.payload.begin(), command.payload.end());
    return out;
  }
  std::size_t drawer_pulses() const {
    const std::vector<std::uint8_t> pulse{0x1B, 0x70, 0x00, 0x64, 0x64};
    std::size_t count = 0;
    // Only commands with code 0x80 whose payload equals the five pulse bytes count. The bool adds
    // 0 or 1.
    for (const auto& command : tb.kkt.state().printer.log) count += command.code == 0x80 && command.payload == pulse;
    return count;
  }
  std::string last_document() {
    // This is the newest stored document by id. An empty table yields an empty string, so later
    // find() checks fail instead of indexing past the end.
    const auto rows = tb.rows("SELECT data FROM document ORDER BY id DESC LIMIT 1");
    return rows.empty() ? std::string() : rows[0];
  }
  // The refusal tests compare this count before and after to show that nothing was stored.
  std::int64_t documents() { return tb.scalar("SELECT COUNT(*) FROM document"); }
  // How many document starts of `code` (fiscal drive class) the register received.
  std::size_t starts(std::uint8_t code) const {
    std::size_t count = 0;
    // Counts frames whose command equals fs_command(code). The refusal test uses it to show that
    // no document start of class 0x15 was sent.
    for (const auto& frame : tb.kkt.emulator.received()) count += frame.command == kkt_device::testing::fs_command(code);
    return count;
  }
  // ASSERT inside a void helper returns only from the helper, not from the calling test.
  void connect() { ASSERT_TRUE(TestBackend::run(connect_backend(context))); }
  void set_print_flag(std::string value) {
    // This writes the service setting that drives the print decision; the tests reset it with an
    // empty value.
    ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(context.service_object, "1c_print_flag", value)));
  }
};

// Builds a one-position check of 10 roubles with VATAmount fixed at 1.67 whatever the rate. An
// empty operation drops OperationType altogether, which is the "no operation type" case of the VAT
// 18 ban.
std::string check(std::string_view operation, std::string_view rate, std::string_view payments) {
  return R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0")" +
         (operation.empty() ? std::string() : " OperationType=\"" + std::string(operation) + "\"") +
         R"( /><Positions><FiscalString Name="Чай" Quantity="1" PriceWithDiscount="10" AmountWithDiscount="10" VATRate=")" +
         std::string(rate) + R"(" VATAmount="1.67" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)" +
         std::string(payments) + "</CheckPackage>";
}
// The XML sits inside a JSON string, so its quotes appear as \" pairs; without_date searches for
// exactly that form.
constexpr std::string_view kTableStart =
    R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters>)";
// The cash and card sales are the same 20 % sale paid two ways; only the cash one has a cash part,
// so only it should pulse the drawer.
const std::string kCashSale = check("1", "20", R"(<Payments Cash="10" />)");
const std::string kCardSale = check("1", "20", R"(<Payments ElectronicPayment="10" />)");

// Cuts ` DateTime=\"…\"` out so that tables compare whatever the clock, and the fiscal sign
// (which follows from it) after checking that it is a plain decimal text: digits, no leading zero.
std::string without_date(std::string reply) {
  for (std::string_view name : {R"( DateTime=\")", R"( FiscalSign=\")"}) {
    const auto at = reply.find(name);
    // A missing attribute is skipped, so tables without a date or sign pass through unchanged.
    if (at == std::string::npos) continue;
    const auto end = reply.find(R"(\")", at + name.size());
    if (name.starts_with(" F")) {
      const auto sign = reply.substr(at + name.size(), end - at - name.size());
      // A plain decimal sign has 1 to 10 digits and no leading zero unless it is exactly "0"; the
      // largest 32-bit value, 4294967295, has 10 digits.
      EXPECT_TRUE(!sign.empty() && sign.size() <= 10 && sign.find_first_not_of("0123456789") == std::string::npos &&
                  (sign == "0" || sign[0] != '0'))
          << reply;
    }
    // Erasing end + 2 - at characters removes the leading space through the two-character closing
    // \". For example, with at = 0, a 12-character name and the value "X", end is 13 and 15
    // characters go, the whole attribute.
    reply.erase(at, end + 2 - at);
  }
  return reply;
}

TEST(V3004Receipt, RegistersWithTheRegistrationDefaultsAndAnswersTheTable) {
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    const auto reply = service.receipt(kCashSale);
    EXPECT_NE(reply.find(R"( DateTime=\")"), std::string::npos) << reply;
    // The check number 11 and shift 3 come from the emulated drive state. AddressSiteInspections
    // appears because the package names no site and the registration supplies one.
    EXPECT_EQ(without_date(reply), std::string(kTableStart) +
                                       R"(<Parameters ShiftNumber=\"3\" CheckNumber=\"11\" ShiftClosingCheckNumber=\"1\" )"
                                       R"(AddressSiteInspections=\"www.nalog.gov.ru\" /></DocumentOutputParameters>"}})")
        << int(ffd);
    const auto stored = service.last_document();
    // The stored document carries the user, retail address and site taken from the registration,
    // since the package sets none of them.
    for (std::string_view field : {R"("user":"Shop")", R"("retailAddress":"Moscow")", R"("fnsSiteUrl":"www.nalog.gov.ru")"}) {
      EXPECT_NE(stored.find(field), std::string::npos) << field << " " << stored;
    }
    // More than one command is expected: the printed receipt plus the pulse.
    EXPECT_GT(service.printed(), 1u);
    EXPECT_NE(service.printed_bytes().find("Shop"), std::string::npos) << "the user's name is printed";
    EXPECT_EQ(service.drawer_pulses(), 1u);
  }
}

TEST(V3004Receipt, PrintDecisionAndDrawer) {
  Receipts service(4);
  const auto before = service.printed();
  EXPECT_NE(service.receipt(kCashSale, true).find(R"("status":"ok")"), std::string::npos);
  // With no_print, the only printer command is the drawer pulse of the cash part.
  EXPECT_EQ(service.printed(), before + 1);  // the pulse only
  EXPECT_EQ(service.drawer_pulses(), 1u);
  // Both flags still register the receipt and add exactly one command, the pulse: no receipt is
  // printed, but the drawer still opens.
  for (std::string flag : {"service", "none"}) {
    service.set_print_flag(flag);
    const auto printed = service.printed();
    EXPECT_NE(service.receipt(kCashSale).find(R"("status":"ok")"), std::string::npos) << flag;
    EXPECT_EQ(service.printed(), printed + 1) << flag;
  }
  service.set_print_flag("");
  const auto pulses = service.drawer_pulses();
  // The card sale has no cash part, so the pulse count stays the same.
  EXPECT_NE(service.receipt(kCardSale).find(R"("status":"ok")"), std::string::npos);
  EXPECT_EQ(service.drawer_pulses(), pulses);
}

TEST(V3004Receipt, UnknownIdIsRefusedBeforeTheRegisterAndTheXml) {
  Receipts service(4);
  const auto frames = service.frames();
  // The unknown id is refused with no frames exchanged, even though the XML is broken. The known
  // id then reaches the parser and gets the code 10 parse error.
  EXPECT_EQ(service.receipt("<broken", false, "ORMIX_KKT_9"), api::testing::kUnknownDevice);
  EXPECT_EQ(service.frames(), frames);
  EXPECT_EQ(service.receipt("<broken"), R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
}

TEST(V3004Correction, ServiceFlagPrintsItAndNoDrawerPulse) {
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    service.set_print_flag("service");
    const auto printed = service.printed();
    const auto reply = service.correction(
        R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0" OperationType="1" /><CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" />)"
        R"(<FiscalString Name="Чай" Quantity="1" PriceWithDiscount="10" AmountWithDiscount="10" VATRate="20" VATAmount="1.67" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" />)"
        R"(<Payments Cash="10" /></CheckPackage>)");
    // Unlike the receipt table, this one has no AddressSiteInspections. Even under the "service"
    // flag, the correction is printed with the user's name and sends no drawer pulse despite its
    // cash payment.
    EXPECT_EQ(without_date(reply), std::string(kTableStart) +
                                       R"(<Parameters ShiftNumber=\"3\" CheckNumber=\"11\" ShiftClosingCheckNumber=\"1\" )"
                                       R"(/></DocumentOutputParameters>"}})")
        << int(ffd);
    EXPECT_GT(service.printed(), printed);
    EXPECT_NE(service.printed_bytes().find("Shop"), std::string::npos) << "the user's name is printed";
    EXPECT_EQ(service.drawer_pulses(), 0u);
    EXPECT_NE(service.last_document().find(R"("user":"Shop")"), std::string::npos) << service.last_document();
  }
}

// The VAT of 10 roubles at `rate` (18 % counts as 20 %, as the drive does).
std::string_view vat_of_ten(std::string_view rate) { return rate.starts_with("10") ? "0.91" : "1.67"; }

// A check of one goods position per entry of `rates`, 10 roubles each, and `payments`.
std::string check_of(std::string_view operation, std::initializer_list<std::string_view> rates,
                     std::string_view payments, std::string_view amount = "10") {
  std::string positions;
  for (const auto rate : rates) {
    // amount sets both price and sum, while VATAmount still follows vat_of_ten, that is, a
    // 10-rouble position.
    positions += R"(<FiscalString Name="Чай" Quantity="1" PriceWithDiscount=")" + std::string(amount) +
                 R"(" AmountWithDiscount=")" + std::string(amount) + R"(" VATRate=")" + std::string(rate) +
                 R"(" VATAmount=")" + std::string(vat_of_ten(rate)) +
                 R"(" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" />)";
  }
  return R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0" OperationType=")" + std::string(operation) +
         R"(" /><Positions>)" + positions + "</Positions>" + std::string(payments) + "</CheckPackage>";
}

// This is the reply of a fully read-back receipt once the date and sign are cut out.
const std::string kRegisteredTable = std::string(kTableStart) +
                                     R"(<Parameters ShiftNumber=\"3\" CheckNumber=\"11\" ShiftClosingCheckNumber=\"1\" )"
                                     R"(AddressSiteInspections=\"www.nalog.gov.ru\" /></DocumentOutputParameters>"}})";

// The drive registers the receipt, then the register falls silent for every read-back: the
// receipt is answered as registered by its number alone, one error line names it, and the drawer
// opens by the cash part sent.
TEST(V3004Receipt, RegisteredButNotReadBackIsASuccess) {
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    service.hold_missing_documents_pass();
    service.connect();
    for (int i = 0; i < 4; ++i) {
      // Four silence faults are queued for the read-back command, so the read-back gets no answer.
      service.tb.kkt.emulator.inject_for(kkt_device::testing::kReadBack, {kkt_emulator::FaultKind::silence});
    }
    LogCapture log;
    // The reply holds the document number alone. The drive's last document number of 11 confirms
    // the registration, and even with no_print the cash part still pulses the drawer once.
    EXPECT_EQ(service.receipt(kCashSale, true),
              std::string(kTableStart) + R"(<Parameters CheckNumber=\"11\" /></DocumentOutputParameters>"}})")
        << int(ffd);
    EXPECT_EQ(service.tb.kkt.state().fs.last_document_number, 11u);
    const auto lines = log.lines("error [tessel_service::api::v3004]");
    // Exactly one error line from this interface's log target must name the document.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_NE(lines[0].find("(fiscal document 11)"), std::string::npos) << lines[0];
    EXPECT_EQ(service.drawer_pulses(), 1u) << int(ffd);
  }
}

// Two positions whose sums only fit the conversion saturated: the validation refuses the check
// before the drive starts a document.
TEST(V3004Receipt, SaturatedSumsAreRefusedBeforeAnyDocumentStarts) {
  // Each position is 10^17 roubles, that is 10^19 kopecks. Two of them sum to 2·10^19, above the
  // 64-bit unsigned maximum of about 1.84·10^19, so the sum only fits saturated.
  const std::string half = "100000000000000000";  // roubles: 10^19 kopecks, above half the range
  std::string huge = R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0" OperationType="1" /><Positions>)";
  for (int i = 0; i < 2; ++i) {
    huge += R"(<FiscalString Name="Чай" Quantity="1" PriceWithDiscount=")" + half + R"(" AmountWithDiscount=")" + half +
            R"(" VATRate="none" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" />)";
  }
  huge += R"(</Positions><Payments ElectronicPayment=")" + half + R"(" /></CheckPackage>)";
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    const auto documents = service.documents();
    const auto reply = service.receipt(huge);
    // The refusal is a validation error with code 1 naming the 0 to 10^12 range. No document start
    // (0x15), stored document or pulse follows.
    EXPECT_TRUE(reply.starts_with(R"({"status":"error","code":1,"reason":")")) << reply;
    EXPECT_NE(reply.find("'Сумма расчета, указанного в чеке (БСО)' должно быть в диапазоне от 0 до 1000000000000"),
              std::string::npos)
        << reply;
    EXPECT_EQ(service.starts(0x15), 0u) << int(ffd);
    EXPECT_EQ(service.documents(), documents);
    EXPECT_EQ(service.drawer_pulses(), 0u);
  }
}

TEST(V3004Receipt, ApplyNds20FollowsTheTwentyPercentPositions) {
  struct Case {
    std::initializer_list<std::string_view> rates;
    bool nds20;
  };
  // applyNds20 is true when any position is at 20 or 20/120, and false when only 10 or 10/110
  // rates appear.
  const Case cases[] = {{{"20/120", "10"}, true}, {{"20"}, true}, {{"10"}, false}, {{"10/110", "10"}, false}};
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    for (const auto& c : cases) {
      // The checks have no payments element and are not printed; the ASSERT ends the test at the
      // first reply that is not a table.
      const auto reply = service.receipt(check_of("1", c.rates, ""), true);
      ASSERT_TRUE(reply.starts_with(kTableStart)) << reply;
      const auto stored = service.last_document();
      EXPECT_NE(stored.find(c.nds20 ? R"("applyNds20":true)" : R"("applyNds20":false)"), std::string::npos)
          << int(ffd) << " " << *c.rates.begin() << " " << stored;
    }
  }
}

// The 18 % and 18/118 rates are refused for sales and purchases (and a check without an
// operation type) before anything reaches the register, and let through for their returns.
TEST(V3004Receipt, Vat18BanByOperationType) {
  const std::string ban18 =
      R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке содержатся предметы расчёта со ставкой НДС 18%."})";
  const std::string ban18118 =
      R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке содержатся предметы расчёта с расчётной ставкой НДС 18/118."})";
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    service.connect();
    for (const auto& [rate, ban] :
         {std::pair{std::string_view("18"), ban18}, std::pair{std::string_view("18/118"), ban18118}}) {
      // Sale, purchase and a missing operation type are refused with a rate-specific message.
      // Neither the register's frame count nor the stored documents change.
      for (std::string_view operation : {"1", "3", ""}) {
        const auto frames = service.frames();
        const auto documents = service.documents();
        EXPECT_EQ(service.receipt(check(operation, rate, R"(<Payments Cash="10" />)")), ban) << rate << operation;
        EXPECT_EQ(service.frames(), frames) << "nothing reaches the register";
        EXPECT_EQ(service.documents(), documents);
      }
      // The returns (2 and 4) pass, paid electronically and unprinted, for both formats.
      for (std::string_view operation : {"2", "4"}) {
        const auto reply = service.receipt(check(operation, rate, R"(<Payments ElectronicPayment="10" />)"), true);
        EXPECT_TRUE(reply.starts_with(kTableStart)) << int(ffd) << " " << rate << " " << operation << " " << reply;
      }
    }
  }
}

// A printer that refuses every command: neither the failed print of a registered receipt nor the
// drawer that does not open changes the reply.
TEST(V3004Receipt, PrinterAndDrawerFaultsLeaveARegisteredReceiptASuccess) {
  for (const bool no_print : {true, false}) {
    Receipts service(4);
    // The printer refuses every command. For both no_print values, the reply must still be the
    // full registered table and exactly one document is stored.
    service.tb.kkt.emulator.edit([](kkt_emulator::State& s) { s.printer.fault = 4; });
    const auto documents = service.documents();
    EXPECT_EQ(without_date(service.receipt(kCashSale, no_print)), kRegisteredTable) << no_print;
    EXPECT_EQ(service.tb.kkt.state().fs.last_document_number, 11u);
    EXPECT_EQ(service.documents(), documents + 1);
  }
}

// A receipt read back without a fiscal sign: the table leaves the attribute out and keeps the
// order of the others.
TEST(V3004Receipt, TableWithoutAFiscalSignKeepsTheOrder) {
  // The document is built directly, with no fiscalSign set. CheckNumber is the 11 given to
  // output_record.
  docs_parser::ffd4::Receipt receipt;
  receipt.shiftNumber = 3;
  receipt.requestNumber = 1;
  receipt.fnsSiteUrl = "www.nalog.gov.ru";
  receipt.dateTime = "2024-01-01T10:00:00";
  constexpr std::string_view kStart = R"(<?xml version="1.0" encoding="utf-8"?><DocumentOutputParameters>)";
  // DateTime stays last; when a sign is set it goes between AddressSiteInspections and DateTime.
  // The XML is not JSON-wrapped here, so the quotes are plain.
  EXPECT_EQ(registered_output_table(output_record(11, &receipt, kFiscalSignForm), kLogTarget),
            std::string(kStart) +
                R"(<Parameters ShiftNumber="3" CheckNumber="11" ShiftClosingCheckNumber="1" )"
                R"(AddressSiteInspections="www.nalog.gov.ru" DateTime="2024-01-01T10:00:00" /></DocumentOutputParameters>)");
  receipt.fiscalSign = 12345;
  EXPECT_EQ(registered_output_table(output_record(11, &receipt, kFiscalSignForm), kLogTarget),
            std::string(kStart) +
                R"(<Parameters ShiftNumber="3" CheckNumber="11" ShiftClosingCheckNumber="1" )"
                R"(AddressSiteInspections="www.nalog.gov.ru" FiscalSign="12345" DateTime="2024-01-01T10:00:00" />)"
                R"(</DocumentOutputParameters>)");
}

// The fiscal sign of a document read back: 3.4 writes its plain decimal text, interface 3 (the
// same table, in both of its operations) 10 digits with leading zeros; corrections alike.
TEST(V3004Receipt, TableWritesTheFiscalSignAsPlainDecimalTextWhereInterfaceThreePadsIt) {
  const auto sign_of = [](const std::string& table) {
    const std::string_view name = R"( FiscalSign=")";
    const auto at = table.find(name);
    if (at == std::string::npos) return std::string("<none>");
    const auto from = at + name.size();
    return table.substr(from, table.find('"', from) - from);
  };
  const auto sign_in = [&](const auto& document, FiscalSignForm form) {
    const auto table = registered_output_table(output_record(11, &document, form), kLogTarget);
    // A failed table returns its error text in angle brackets, so the mismatch shows in the EXPECT
    // output.
    return table ? sign_of(*table) : "<" + table.error().debug_string() + ">";
  };
  docs_parser::ffd4::Receipt receipt4;
  docs_parser::ffd2::Receipt receipt2;
  docs_parser::ffd4::ReceiptCorrection correction4;
  docs_parser::ffd2::ReceiptCorrection correction2;
  // All four document kinds get sign 123. The decimal form writes "123" for each, and ten_digits
  // pads the two ffd2 documents to "0000000123".
  receipt4.fiscalSign = receipt2.fiscalSign = correction4.fiscalSign = correction2.fiscalSign = 123;
  EXPECT_EQ(sign_in(receipt4, kFiscalSignForm), "123");
  EXPECT_EQ(sign_in(receipt2, kFiscalSignForm), "123");
  EXPECT_EQ(sign_in(correction4, kFiscalSignForm), "123");
  EXPECT_EQ(sign_in(correction2, kFiscalSignForm), "123");
  EXPECT_EQ(sign_in(receipt2, FiscalSignForm::ten_digits), "0000000123");
  EXPECT_EQ(sign_in(correction2, FiscalSignForm::ten_digits), "0000000123");
  // Zero stays "0" in decimal form. The 32-bit maximum already has 10 digits, so both forms write
  // it the same.
  receipt4.fiscalSign = 0;
  EXPECT_EQ(sign_in(receipt4, kFiscalSignForm), "0");
  receipt4.fiscalSign = 4294967295u;
  EXPECT_EQ(sign_in(receipt4, kFiscalSignForm), "4294967295");
  EXPECT_EQ(sign_in(receipt4, FiscalSignForm::ten_digits), "4294967295");
}

// The 18/118 rate in a correction: registered for the returns, refused for sales and purchases,
// and the drawer never opens.
TEST(V3004Correction, Vat18118ByOperationType) {
  const std::string ban =
      R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке содержатся предметы расчёта с расчётной ставкой НДС 18/118."})";
  const auto correction = [](std::string_view operation) {
    return R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0" OperationType=")" +
           std::string(operation) + R"(" /><CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" />)"
           R"(<Positions><FiscalString Name="Чай" Quantity="1" PriceWithDiscount="10" AmountWithDiscount="10" VATRate="18/118" )"
           R"(VATAmount="1.67" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)"
           R"(<Payments Cash="10" /></CheckPackage>)";
  };
  // For each format, sale and purchase are refused without storing a document, the returns are
  // registered, and no correction pulses the drawer despite its cash payment.
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    for (std::string_view operation : {"1", "3"}) {
      const auto documents = service.documents();
      EXPECT_EQ(service.correction(correction(operation)), ban) << int(ffd) << " " << operation;
      EXPECT_EQ(service.documents(), documents);
    }
    for (std::string_view operation : {"2", "4"}) {
      const auto reply = service.correction(correction(operation));
      EXPECT_TRUE(reply.starts_with(kTableStart)) << int(ffd) << " " << operation << " " << reply;
    }
    EXPECT_EQ(service.drawer_pulses(), 0u);
  }
}

}  // namespace
}  // namespace tessel_service::api::v3004
