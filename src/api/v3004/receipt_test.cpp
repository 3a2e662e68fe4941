// Interface 3.4's cash receipt and correction receipt over a real database file and the register
// emulated in process: the reply table, the registration's defaults, the print decision, the
// drawer pulse, the VAT 18 % ban and the refusals before anything is read.

#include "api/v3004/receipt.hpp"

#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/shared_commands.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/settings.hpp"

namespace tessel_service::api::v3004 {
namespace {

namespace ft = backend::fiscal::testing;
using api::testing::TestBackend;

struct Receipts : api::testing::OneCService {
  explicit Receipts(std::uint8_t ffd) : OneCService(ft::with_drive_registration(ft::register_state(ffd, true))) {
    EXPECT_EQ(TestBackend::run(api::open(context)), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  }
  std::string receipt(std::string_view xml, bool no_print = false, std::string id = "ORMIX_KKT_0") {
    return TestBackend::run(process_receipt(context, {std::move(id), no_print, std::string(xml)}));
  }
  std::string correction(std::string_view xml) {
    return TestBackend::run(process_receipt_correction(context, {"ORMIX_KKT_0", std::string(xml)}));
  }
  std::size_t printed() const { return tb.kkt.state().printer.log.size(); }
  std::size_t drawer_pulses() const {
    const std::vector<std::uint8_t> pulse{0x1B, 0x70, 0x00, 0x64, 0x64};
    std::size_t count = 0;
    for (const auto& command : tb.kkt.state().printer.log) count += command.code == 0x80 && command.payload == pulse;
    return count;
  }
  std::string last_document() {
    const auto rows = tb.rows("SELECT data FROM document ORDER BY id DESC LIMIT 1");
    return rows.empty() ? std::string() : rows[0];
  }
  std::int64_t documents() { return tb.scalar("SELECT COUNT(*) FROM document"); }
  void set_print_flag(std::string value) {
    ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(context.service_object, "1c_print_flag", value)));
  }
};

std::string check(std::string_view operation, std::string_view rate, std::string_view payments) {
  return R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0")" +
         (operation.empty() ? std::string() : " OperationType=\"" + std::string(operation) + "\"") +
         R"( /><Positions><FiscalString Name="Чай" Quantity="1" PriceWithDiscount="10" AmountWithDiscount="10" VATRate=")" +
         std::string(rate) + R"(" VATAmount="1.67" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)" +
         std::string(payments) + "</CheckPackage>";
}
constexpr std::string_view kTableStart =
    R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters>)";
const std::string kCashSale = check("1", "20", R"(<Payments Cash="10" />)");
const std::string kCardSale = check("1", "20", R"(<Payments ElectronicPayment="10" />)");

// Cuts ` DateTime=\"…\"` out so that tables compare whatever the clock, and the fiscal sign
// (which follows from it) after checking that it is 10 digits.
std::string without_date(std::string reply) {
  for (std::string_view name : {R"( DateTime=\")", R"( FiscalSign=\")"}) {
    const auto at = reply.find(name);
    if (at == std::string::npos) continue;
    const auto end = reply.find(R"(\")", at + name.size());
    if (name.starts_with(" F")) {
      EXPECT_EQ(end - at - name.size(), 10u) << reply;
    }
    reply.erase(at, end + 2 - at);
  }
  return reply;
}

TEST(V3004Receipt, RegistersWithTheRegistrationDefaultsAndAnswersTheTable) {
  for (std::uint8_t ffd : {2, 4}) {
    Receipts service(ffd);
    const auto reply = service.receipt(kCashSale);
    EXPECT_NE(reply.find(R"( DateTime=\")"), std::string::npos) << reply;
    EXPECT_EQ(without_date(reply), std::string(kTableStart) +
                                       R"(<Parameters ShiftNumber=\"3\" CheckNumber=\"11\" ShiftClosingCheckNumber=\"1\" )"
                                       R"(AddressSiteInspections=\"www.nalog.gov.ru\" /></DocumentOutputParameters>"}})")
        << int(ffd);
    const auto stored = service.last_document();
    for (std::string_view field : {R"("user":"Shop")", R"("retailAddress":"Moscow")", R"("fnsSiteUrl":"www.nalog.gov.ru")"}) {
      EXPECT_NE(stored.find(field), std::string::npos) << field << " " << stored;
    }
    EXPECT_GT(service.printed(), 1u);
    EXPECT_EQ(service.drawer_pulses(), 1u);
  }
}

TEST(V3004Receipt, PrintDecisionAndDrawer) {
  Receipts service(4);
  const auto before = service.printed();
  EXPECT_NE(service.receipt(kCashSale, true).find(R"("status":"ok")"), std::string::npos);
  EXPECT_EQ(service.printed(), before + 1);  // the pulse only
  EXPECT_EQ(service.drawer_pulses(), 1u);
  for (std::string flag : {"service", "none"}) {
    service.set_print_flag(flag);
    const auto printed = service.printed();
    EXPECT_NE(service.receipt(kCashSale).find(R"("status":"ok")"), std::string::npos) << flag;
    EXPECT_EQ(service.printed(), printed + 1) << flag;
  }
  service.set_print_flag("");
  const auto pulses = service.drawer_pulses();
  EXPECT_NE(service.receipt(kCardSale).find(R"("status":"ok")"), std::string::npos);
  EXPECT_EQ(service.drawer_pulses(), pulses);
}

TEST(V3004Receipt, Vat18BanByOperationType) {
  Receipts service(2);
  const std::string ban =
      R"({"status":"error","code":1,"reason":"Операция запрещена. В чеке содержатся предметы расчёта со ставкой НДС 18%."})";
  for (std::string_view operation : {"1", "3", ""}) {
    const auto before = service.documents();
    EXPECT_EQ(service.receipt(check(operation, "18", R"(<Payments Cash="10" />)")), ban) << operation;
    EXPECT_EQ(service.documents(), before);
  }
  for (std::string_view operation : {"2", "4"}) {
    EXPECT_NE(service.receipt(check(operation, "18", R"(<Payments Cash="10" />)")), ban) << operation;
  }
}

TEST(V3004Receipt, UnknownIdIsRefusedBeforeTheRegisterAndTheXml) {
  Receipts service(4);
  const auto frames = service.frames();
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
    EXPECT_EQ(without_date(reply), std::string(kTableStart) +
                                       R"(<Parameters ShiftNumber=\"3\" CheckNumber=\"11\" ShiftClosingCheckNumber=\"1\" )"
                                       R"(/></DocumentOutputParameters>"}})")
        << int(ffd);
    EXPECT_GT(service.printed(), printed);
    EXPECT_EQ(service.drawer_pulses(), 0u);
    EXPECT_NE(service.last_document().find(R"("user":"Shop")"), std::string::npos) << service.last_document();
  }
}

}  // namespace
}  // namespace tessel_service::api::v3004
