// The 1C fiscal documents of interfaces 2, 3 and 3.4 end to end: the service in-process with the
// emulator program on its pty (confirming by itself), the operations run on the service's own
// context, shifts and the 3.4 requests over HTTP, and the register's frames from its frame log.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "api/one_c_test_support.hpp"
#include "api/shared_commands.hpp"
#include "api/v2/operations.hpp"
#include "api/v3/operations.hpp"
#include "service_fixture/service_fixture.hpp"
#include "storage/test_support.hpp"

namespace tessel_service::api::detail_documents_e2e {

using service_fixture::Options;
using service_fixture::ScratchFolder;
using service_fixture::ServiceFixture;

constexpr std::string_view kId = "ORMIX_KKT_0";
constexpr std::string_view kOpened = R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})";
// The start of an interface 3 reply table.
constexpr std::string_view kV3Table =
    R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters>)";

// Registration (type 1) and re-registration (type 2) tables; the registration number fits the
// emulator's serial number and the user's INN.
constexpr std::string_view kV2Registration =
    R"(<T><Parameters DataEncryption="false" ServiceSign="false" BSOSing="false" CalcOnlineSign="false" AutomaticMode="false" PrinterAutomatic="false" SaleExcisableGoods="false" SignOfGambling="false" SignOfLottery="false" KKTNumber="0000000001054223" OrganizationName="Shop" VATIN="7707083893" AddressSettle="Moscow" PlaceSettle="Store" TaxVariant="0" OfflineMode="false" OFDOrganizationName="o" OFDVATIN="7704211201" SenderEmail="a@b" CashierName="K" /></T>)";
constexpr std::string_view kV3ReRegistration =
    R"(<T><ParametersFiscal IsEncrypted="false" IsService="false" BSOSing="false" IsOnlineOnly="false" IsAutomatic="false" IsAutomaticPrinter="false" IsExcisable="false" IsGambling="false" IsLottery="false" KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" TaxationSystems="0" IsOffline="false" OFDCompany="o" OFDCompanyINN="7704211201" SenderEmail="a@b" CashierName="K" RegistrationReasonCode="4" /></T>)";
constexpr std::string_view kCloseArchive =
    R"(<T><ParametersFiscal KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" CashierName="K" /></T>)";

// Sale: 10.00 in cash. Sale: 5.00, 2.00 of it in cash.
constexpr std::string_view kV2Sale =
    R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" /><Positions>)"
    R"(<FiscalString Name="Чай" Quantity="1" PriceWithDiscount="10" SumWithDiscount="10" Tax="20" SignMethodCalculation="4" SignCalculationObject="1" />)"
    R"(</Positions><Payments Cash="10" /></CheckPackage>)";
constexpr std::string_view kV3Sale =
    R"(<C><Parameters OperationType="1" TaxationSystem="0" CashierName="K" /><FiscalString Name="x" Quantity="1" AmountWithDiscount="5" VATRate="20" PaymentMethod="4" CalculationSubject="1" /><Payments Cash="2" ElectronicPayment="3" /></C>)";
// Correction of a sale: 1.00 in cash (v2 takes `Cash`); v3 derives 7.00 in cash from the rows.
constexpr std::string_view kV2Correction =
    R"(<T><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" CorrectionType="0" CorrectionBaseDate="2024-01-01T00:00:00" CorrectionBaseNumber="1" Sum="1" SumTAXNone="1" /><Payments Cash="1" ElectronicPayment="0" AdvancePayment="0" Credit="0" CashProvision="0" /></T>)";
constexpr std::string_view kV3Correction =
    R"(<C><Parameters OperationType="1" TaxationSystem="0" CashierName="K" /><CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" /><FiscalString Name="x" Quantity="1" AmountWithDiscount="10" VATRate="20" VATAmount="1.67" PaymentMethod="4" CalculationSubject="1" /><Payments ElectronicPayment="3" Cash="5" /></C>)";


std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string fiscal_drive_command(std::uint32_t type, std::string_view xml) {
  return testing::command_text("doFiscalStorageOperation", R"({"device_id":"ORMIX_KKT_0","operation_type":)" +
                                                               std::to_string(type) +
                                                               R"(,"fiscal_report_data_xml":)" + quoted(xml) + "}");
}

// The text between `after` and the next `until` in `text` ("" when absent).
std::string between(const std::string& text, std::string_view after, std::string_view until) {
  const auto start = text.find(after);
  if (start == std::string::npos) return {};
  const auto from = start + after.size();
  return text.substr(from, text.find(until, from) - from);
}

struct Session {
  explicit Session(ServiceFixture& service) : service(service), context(*service.context()) {}

  std::string run(boost::asio::awaitable<std::string> operation) {
    return context.runtime->block_on(std::move(operation));
  }
  std::string post(std::string_view target, std::string body) {
    auto reply = service.client().post(std::string(target), std::move(body));
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return {};
    EXPECT_EQ(reply->status, 200u) << target;
    return reply->body;
  }
  std::vector<std::string> rows(std::string_view sql) {
    auto r = context.database.run_blocking(
        [sql](storage::Connection& c) -> storage::DbResult<std::vector<std::string>> { return storage::test::rows(c, sql); });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : std::vector<std::string>{};
  }
  // "number|shift|cash part" of the stored document of fiscal document `number`.
  std::string stored(std::uint32_t number) {
    const auto found = rows("SELECT fiscal_document_number, shift_number, amount_cash FROM document WHERE fiscal_document_number = " +
                            std::to_string(number));
    return found.size() == 1 ? found[0] : "stored " + std::to_string(found.size()) + " times";
  }
  std::string data_of(std::uint32_t number) {
    const auto found = rows("SELECT data FROM document WHERE fiscal_document_number = " + std::to_string(number));
    return found.empty() ? std::string() : found[0];
  }
  // How many registered documents are stored (the cash box's own records carry no number).
  std::string fiscal_documents() {
    const auto found = rows("SELECT COUNT(*) FROM document WHERE fiscal_document_number IS NOT NULL");
    return found.empty() ? std::string() : found[0];
  }
  std::string cash() {
    const auto found = rows("SELECT cash FROM cashbox");
    return found.size() == 1 ? found[0] : "cash boxes: " + std::to_string(found.size());
  }

  ServiceFixture& service;
  tessel_service::ServiceContext context;
};

std::size_t count_of(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [prefix](const std::string& l) { return l.starts_with(prefix); }));
}

TEST(OneCFiscalDocuments, RegisterSellCorrectReRegisterAndCloseTheDrive) {
  ScratchFolder logs("one_c_documents");  // outlives the service: the emulator writes its log at its end
  const auto frame_log = logs.path() / "frames.log";
  std::size_t drawer_pulses_expected = 0;
  {
    Options options;  // a fresh register, its drive waiting for registration
    options.emulator_args = {"--auto-confirm", "--frame-log", frame_log.string()};
    ServiceFixture service(std::move(options));
    ASSERT_TRUE(service.ready()) << service.failure();
    ASSERT_TRUE(service.context());
    Session s(service);
    ASSERT_EQ(s.run(api::open(s.context)), kOpened);
    const std::string id(kId);

    ASSERT_EQ(s.run(v2::do_fiscal_storage_operation(s.context, {id, 1, std::string(kV2Registration)})), testing::kOkNull);
    EXPECT_EQ(s.stored(1), "1|NULL|0");
    // The drive refuses a closing while a shift is open, so the shift goes first through the
    // storage routes.
    const auto connected = s.post("/Storage/connect", "");
    ASSERT_TRUE(connected.starts_with(R"({"status":"ok")")) << connected;
    const auto signed_in = s.post("/Storage/login", "");
    ASSERT_TRUE(signed_in.starts_with(R"({"status":"ok")")) << signed_in;
    const auto openShift_reply = s.post("/Storage/documentWrite", R"({"document":{"openShift":{"operator":"K","operatorInn":"500100732259"}}})");
    ASSERT_TRUE(openShift_reply.starts_with(R"({"status":"ok","printerStatus":"ok","response":{"openShift")")) << openShift_reply;
    EXPECT_EQ(s.cash(), "0");

    // v2 sale, 10.00 in cash: the reply carries the number, the shift and the 10-digit sign.
    const auto sale = s.run(v2::process_receipt(s.context, {id, false, std::string(kV2Sale)}));
    const auto sign = between(sale, R"("fiscal_sign":")", "\"");
    ASSERT_EQ(sign.size(), 10u) << sale;
    EXPECT_EQ(sale, R"({"status":"ok","response":{"fiscal_document_number":3,"shift_number":1,"fiscal_sign":")" + sign +
                        R"(","fns_site_url":"www.nalog.gov.ru"}})");
    EXPECT_EQ(s.stored(3), "3|1|1000");
    const auto sale_data = s.data_of(3);
    EXPECT_NE(sale_data.find(R"("fiscalSign":)" + std::to_string(std::stoul(sign))), std::string::npos) << sale_data;
    EXPECT_NE(sale_data.find(R"("user":"Shop")"), std::string::npos) << sale_data;
    EXPECT_NE(sale_data.find(R"("retailAddress":"Moscow")"), std::string::npos) << sale_data;
    EXPECT_EQ(s.cash(), "1000");
    ++drawer_pulses_expected;

    // v3 sale, not printed: its cash part still opens the drawer.
    const auto v3_sale = s.run(v3::process_receipt(s.context, {id, true, std::string(kV3Sale)}));
    EXPECT_TRUE(v3_sale.starts_with(
        R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters><Parameters ShiftNumber=\"1\" CheckNumber=\"4\")"))
        << v3_sale;
    EXPECT_NE(v3_sale.find(R"(AddressSiteInspections=\"www.nalog.gov.ru\")"), std::string::npos) << v3_sale;
    EXPECT_EQ(s.stored(4), "4|1|200");
    EXPECT_EQ(s.cash(), "1200");
    ++drawer_pulses_expected;

    // v2 correction, 1.00 in cash.
    const auto correction = s.run(v2::process_receipt_correction(s.context, {id, std::string(kV2Correction)}));
    const auto correction_sign = between(correction, R"("fiscal_sign":")", "\"");
    EXPECT_EQ(correction, R"({"status":"ok","response":{"fiscal_document_number":5,"shift_number":1,"fiscal_sign":")" +
                              correction_sign + R"(","fns_site_url":"www.nalog.gov.ru"}})");
    EXPECT_EQ(correction_sign.size(), 10u);
    EXPECT_EQ(s.stored(5), "5|1|100");
    EXPECT_EQ(s.cash(), "1300");  // corrections open no drawer

    // v3 correction: 10.00 less 3.00 electronic is 7.00 in cash (the table's `Cash` ignored).
    const auto v3_correction = s.run(v3::process_receipt_correction(s.context, {id, std::string(kV3Correction)}));
    EXPECT_TRUE(v3_correction.starts_with(
        R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters><Parameters ShiftNumber=\"1\" CheckNumber=\"6\")"))
        << v3_correction;
    EXPECT_EQ(s.stored(6), "6|1|700");
    EXPECT_NE(s.data_of(6).find(R"("user":"Shop")"), std::string::npos) << s.data_of(6);
    EXPECT_EQ(s.cash(), "2000");

    // With the shift open the drive refuses the re-registration: nothing is registered.
    const auto refused = s.run(v3::do_fiscal_storage_operation(s.context, {id, 2, std::string(kV3ReRegistration)}));
    EXPECT_TRUE(refused.starts_with(R"({"status":"error")")) << refused;
    EXPECT_EQ(s.fiscal_documents(), "6");

    const auto closeShift_reply = s.post("/Storage/documentWrite", R"({"document":{"closeShift":{"operator":"K","operatorInn":"500100732259"}}})");
    ASSERT_TRUE(closeShift_reply.starts_with(R"({"status":"ok","printerStatus":"ok","response":{"closeShift")")) << closeShift_reply;
    EXPECT_EQ(s.run(v3::do_fiscal_storage_operation(s.context, {id, 2, std::string(kV3ReRegistration)})), testing::kOkNull);
    EXPECT_EQ(s.stored(8), "8|NULL|0");
    EXPECT_EQ(s.post("/1c/v3004", fiscal_drive_command(3, kCloseArchive)), testing::kOkNull);
    EXPECT_EQ(s.stored(9), "9|NULL|0");
    EXPECT_EQ(s.fiscal_documents(), "9");
    // A closed drive registers nothing more.
    EXPECT_TRUE(s.run(v2::process_receipt(s.context, {id, false, std::string(kV2Sale)})).starts_with(R"({"status":"error")"));
    EXPECT_EQ(s.service.stop(), 0);
  }
  const auto frames = testing::lines_of(service_fixture::read_file(frame_log));
  // The drawer pulse (printer command 0x80) once per document with a cash part, printed or not.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "8003 1B70006464"), drawer_pulses_expected)
      << service_fixture::read_file(frame_log);
  // Printer lines: the printed documents' text went to the printer; the unprinted v3 sale added
  // none of its own, so there are lines at all and the count is below the ones of every document.
  EXPECT_GT(count_of(frames, "0003") + count_of(frames, "1103") + count_of(frames, "1203") + count_of(frames, "2003") +
                count_of(frames, "2103"),
            0u);
}

// Receipts without VAT on interfaces 2 and 3: a sale at 0 % and without VAT (1C's VAT amounts at
// those rates, "0.00" or not, ignored), a return without VAT and a correction at 0 %. Each is
// registered; the document read back carries VAT sums of 0 in its rows and the rows' costs in its
// sums at 0 % and without VAT.
TEST(OneCFiscalDocuments, InterfacesTwoAndThreeRegisterReceiptsWithoutVat) {
  Options options;  // a fresh register, its drive waiting for registration
  options.emulator_args = {"--auto-confirm"};
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  ASSERT_TRUE(service.context());
  Session s(service);
  ASSERT_EQ(s.run(api::open(s.context)), kOpened);
  const std::string id(kId);
  ASSERT_EQ(s.run(v2::do_fiscal_storage_operation(s.context, {id, 1, std::string(kV2Registration)})), testing::kOkNull);
  ASSERT_TRUE(s.post("/Storage/connect", "").starts_with(R"({"status":"ok")"));
  ASSERT_TRUE(s.post("/Storage/login", "").starts_with(R"({"status":"ok")"));
  ASSERT_TRUE(s.post("/Storage/documentWrite", R"({"document":{"openShift":{"operator":"K","operatorInn":"500100732259"}}})")
                  .starts_with(R"({"status":"ok")"));

  const std::string v2_sale =
      R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" /><Positions>)"
      R"(<FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="40" SumWithDiscount="40" Tax="none" TaxSum="6.67" SignMethodCalculation="4" SignCalculationObject="1" />)"
      R"(<FiscalString Name="Книга" Quantity="1" PriceWithDiscount="60" SumWithDiscount="60" Tax="0" SignMethodCalculation="4" SignCalculationObject="1" />)"
      R"(</Positions><Payments ElectronicPayment="100" /></CheckPackage>)";
  const std::string v3_return =
      R"(<CheckPackage><Parameters OperationType="2" TaxationSystem="0" CashierName="K" />)"
      R"(<FiscalString Name="x" Quantity="1" AmountWithDiscount="25" VATRate="none" VATAmount="0.00" PaymentMethod="4" CalculationSubject="1" />)"
      R"(<Payments ElectronicPayment="25" /></CheckPackage>)";
  const std::string v3_correction =
      R"(<CheckPackage><Parameters OperationType="1" TaxationSystem="0" CashierName="K" />)"
      R"(<CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" />)"
      R"(<FiscalString Name="x" Quantity="1" AmountWithDiscount="12" VATRate="0" VATAmount="2.00" PaymentMethod="4" CalculationSubject="1" />)"
      R"(<Payments ElectronicPayment="12" /></CheckPackage>)";

  // The stored document of fiscal document `number`: each row's "[nds/ndsSum/sum]", then its sums
  // at 0 % and without VAT ("-" for a field it lacks).
  const auto vat_of = [&](std::uint32_t number) {
    const auto stored = nlohmann::json::parse(s.data_of(number), nullptr, false);
    if (stored.is_discarded() || stored.size() != 1) return "not stored: " + s.data_of(number);
    const auto& document = stored.begin().value();
    const auto field = [](const nlohmann::json& object, const char* name) {
      return object.contains(name) ? object[name].dump() : std::string("-");
    };
    std::string out;
    for (const auto& item : document.value("items", nlohmann::json::array())) {
      out += "[" + field(item, "nds") + "/" + field(item, "ndsSum") + "/" + field(item, "sum") + "]";
    }
    return out + " nds0=" + field(document, "nds0") + " ndsNo=" + field(document, "ndsNo");
  };
  const auto sale = s.run(v2::process_receipt(s.context, {id, true, v2_sale}));
  EXPECT_TRUE(sale.starts_with(R"({"status":"ok","response":{"fiscal_document_number":3,)")) << sale;
  EXPECT_EQ(vat_of(3), "[6/0/4000][5/0/6000] nds0=6000 ndsNo=4000");

  const auto sale_return = s.run(v3::process_receipt(s.context, {id, true, v3_return}));
  EXPECT_TRUE(sale_return.starts_with(std::string(kV3Table) + R"(<Parameters ShiftNumber=\"1\" CheckNumber=\"4\")"))
      << sale_return;
  EXPECT_EQ(vat_of(4), "[6/0/2500] nds0=- ndsNo=2500");

  const auto correction = s.run(v3::process_receipt_correction(s.context, {id, v3_correction}));
  EXPECT_TRUE(correction.starts_with(std::string(kV3Table) + R"(<Parameters ShiftNumber=\"1\" CheckNumber=\"5\")"))
      << correction;
  EXPECT_EQ(vat_of(5), "[5/0/1200] nds0=1200 ndsNo=-");
  EXPECT_EQ(s.fiscal_documents(), "5");
  EXPECT_EQ(service.stop(), 0);
}

TEST(OneCFiscalDocuments, FfdVersionOneTwoRegistrationThenInterfaceTwoRefusesAndCloseForgetsTheId) {
  Options options;
  options.emulator_args = {"--auto-confirm"};
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  ASSERT_TRUE(service.context());
  Session s(service);
  ASSERT_EQ(s.run(api::open(s.context)), kOpened);
  const std::string id(kId);
  const std::string ffd12(R"(<T><ParametersFiscal IsEncrypted="false" IsService="false" BSOSign="false" IsOnline="false" IsAutomatic="false" IsAutomaticPrinter="false" IsExcisable="false" IsGambling="false" IsLottery="false" IsMarking="false" IsPawnshop="false" IsAssurance="false" KKTNumber="0000000001054223" CompanyName="Shop" INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" TaxationSystems="0" IsOffline="false" OFDCompany="o" OFDCompanyINN="7704211201" SenderEmail="a@b" CashierName="K" FFDVersion="1.2" /></T>)");
  EXPECT_EQ(s.post("/1c/v3004", fiscal_drive_command(1, ffd12)), testing::kOkNull);
  EXPECT_EQ(s.stored(1), "1|NULL|0");
  EXPECT_EQ(s.run(v2::process_receipt(s.context, {id, false, std::string(kV2Sale)})),
            R"({"status":"error","code":1,"reason":"Неподдерживаемая версия ФФД ФН."})");
  EXPECT_EQ(s.post("/1c/v3004", testing::device_command("close", id)), testing::kOkNull);
  EXPECT_EQ(s.run(v2::process_receipt(s.context, {id, false, std::string(kV2Sale)})), testing::kUnknownDevice);
  EXPECT_EQ(s.fiscal_documents(), "1");
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace tessel_service::api::detail_documents_e2e
