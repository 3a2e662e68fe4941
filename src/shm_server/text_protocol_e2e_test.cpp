// The text protocol of the v2 and legacy channels end to end: the service in-process with the
// channel threads of its start-up list, the emulator program on its pty with a register whose
// FFD 1.05 drive waits for its registration, a real storage.sqlite, and the shm-peer program as
// the add-in's process. Every method name of the protocol is driven over v2, the core road also
// over the legacy channel.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/document/missing.hpp"  // the test service's flag, before the header that uses it
#include "api/one_c_test_support.hpp"
#include "service_fixture/service_fixture.hpp"
#include "shared_memory/channel_fixture.hpp"
#include "storage/test_support.hpp"

namespace tessel_service::shared_mem {
namespace detail_text_protocol_e2e_test {

using namespace std::chrono_literals;
using service_fixture::Options;
using service_fixture::ServiceFixture;
using tessel_shared_memory::testing::run_peer;

// These are the mapping names of the legacy and v2 channels. peer_call picks the legacy one with
// --v1 and the v2 one by --name.
constexpr std::string_view kLegacy = "ormix_tessel_ext_shared_mem";
constexpr std::string_view kText = "ormix_tessel_ext_shared_mem_v2";

// Decodes the hex that shm-peer prints after "reply ", two digits per byte, left to right; "6f6b"
// gives "ok". A trailing odd digit is dropped.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// One exchange through shm-peer over `channel`: the reply, or the peer's first line.
std::string peer_call(std::string_view channel, std::string request) {
  std::vector<std::string> args = {"exchange", "--text", std::move(request), "--print"};
  if (channel == kLegacy) {
    args.push_back("--v1");
  } else {
    args.insert(args.end(), {"--name", std::string(channel)});
  }
  const auto run = run_peer(std::move(args));
  for (const auto& line : run.lines)
    if (line.starts_with("reply ")) return from_hex(std::string_view(line).substr(6));
  return run.lines.empty() ? "no output" : run.lines.front();
}

// `text` as a JSON string.
std::string quoted(std::string_view text) {
  // Escapes only quotes and backslashes, which is enough for the XML texts below because none of
  // them holds a control character.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The record of the device and one XML field (and the further members `more`).
std::string xml_body(std::string_view device, std::string_view key, std::string_view xml, std::string_view more = "") {
  // `more` is spliced in raw before the closing brace, so it must begin with a comma, as in
  // ",\"amount\":100".
  return "{\"device_id\":" + quoted(device) + ",\"" + std::string(key) + "\":" + quoted(xml) + std::string(more) + "}";
}

// The reply with the values the register's clock and keys make cut out.
std::string steady(std::string reply) {
  // Replaces the run of digits, T, colons, dots and dashes after a fiscal_sign JSON member, or
  // after a DateTime or FiscalSign XML attribute whose quote is backslash-escaped inside the JSON
  // reply, with an ellipsis. This lets replies compare across runs whatever the register's clock
  // says.
  static const std::regex made(R"re(("fiscal_sign":"|(?:DateTime|FiscalSign)=\\")[0-9T:.-]+)re");
  return std::regex_replace(reply, made, "$1…");
}

// A successful reply is status 200 with a status/response envelope. kOkNull is the reply of
// operations that give no result.
std::string ok(std::string_view response) { return "200\n{\"status\":\"ok\",\"response\":" + std::string(response) + "}"; }
const std::string kOkNull = ok("null");

bool mapping_exists(const ServiceFixture& service, std::string_view name) {
  // A channel's mapping is a file under /dev/shm, named by the fixture's namespace prefix followed
  // by the channel name.
  return std::filesystem::exists("/dev/shm/" + service.name_space() + std::string(name));
}

// The channel threads create their mappings after start-up reports ready, so calls made before
// both exist could find no channel. The loop polls every 20 ms for at most 10 s.
void await_channels(const ServiceFixture& service) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!(mapping_exists(service, kLegacy) && mapping_exists(service, kText))) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the channels never appeared";
    std::this_thread::sleep_for(20ms);
  }
}

std::vector<std::string> stored(const ServiceFixture& service, std::string_view sql) {
  // Opens the service's storage.sqlite directly. The final checks call this after service.stop(),
  // so they read what the service left behind.
  auto conn = storage::test::raw_connection(service.data() / "storage.sqlite");
  return storage::test::rows(conn, sql);
}

// Splits the text at LF and keeps each line containing `part`. A last line without an LF is
// included too.
std::vector<std::string> lines_with(const std::string& text, std::string_view part) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// A registration of the waiting drive; the registration number carries its check sum over the
// user's INN and the register's serial number (0000000000001111).
constexpr std::string_view kRegistration =
    R"(<T><Parameters DataEncryption="false" ServiceSign="false" BSOSing="false" CalcOnlineSign="false" AutomaticMode="false" PrinterAutomatic="false" SaleExcisableGoods="false" SignOfGambling="false" SignOfLottery="false" KKTNumber="0000000001013139" OrganizationName="Shop" VATIN="7707083893" AddressSettle="Moscow" PlaceSettle="Store" TaxVariant="0" OfflineMode="false" OFDOrganizationName="o" OFDVATIN="7704211201" SenderEmail="a@b" CashierName="K" /></T>)";
// The two cashier records differ only in the INN attribute's name: the interface-2 calls send
// kCashier2, the v3 calls kCashier3.
constexpr std::string_view kCashier2 = R"(<InputParameters><Parameters CashierName="Иванов" CashierVATIN="500100732259"/></InputParameters>)";
constexpr std::string_view kCashier3 = R"(<InputParameters><Parameters CashierName="Иванов" CashierINN="500100732259"/></InputParameters>)";
// The sale's CustomerInfo and CustomerINN attributes are what the log masking checks below look
// for.
constexpr std::string_view kSale2 =
    R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" CustomerInfo="Петров Пётр" CustomerINN="500100732259" /><Positions>)"
    R"(<FiscalString Name="Чай" Quantity="1" PriceWithDiscount="1.5" SumWithDiscount="1.5" Tax="20" SignMethodCalculation="4" SignCalculationObject="1" />)"
    R"(</Positions><Payments Cash="1.5" /></CheckPackage>)";
// The v3 sale carries its own customer, so masking and storage are checked for both interfaces.
constexpr std::string_view kSale3 =
    R"(<C><Parameters OperationType="1" TaxationSystem="0" CashierName="K" CustomerInfo="Сидоров Сидор" CustomerINN="7707083893" /><FiscalString Name="Кофе" Quantity="1" AmountWithDiscount="2" VATRate="20" PaymentMethod="4" CalculationSubject="1" /><Payments Cash="2" /></C>)";
constexpr std::string_view kCorrection2 =
    R"(<T><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" CorrectionType="0" CorrectionBaseDate="2024-01-01T00:00:00" CorrectionBaseNumber="1" Sum="1" SumTAXNone="1" /><Payments Cash="1" ElectronicPayment="0" AdvancePayment="0" Credit="0" CashProvision="0" /></T>)";
constexpr std::string_view kCorrection3 =
    R"(<C><Parameters OperationType="1" TaxationSystem="0" CashierName="K" /><CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" /><FiscalString Name="x" Quantity="1" AmountWithDiscount="1" VATRate="20" VATAmount="0.17" PaymentMethod="4" CalculationSubject="1" /><Payments Cash="1" /></C>)";
constexpr std::string_view kText2 = R"(<Document><TextString Text="Привет"/></Document>)";

struct Call {
  std::string request;
  std::string reply;  // after steady()
};

// One service serves both roads in turn, so the legacy road's shift and document numbers continue
// from the v2 road's.
TEST(TextProtocolEndToEnd, EveryMethodOverTheTextChannelAndTheCoreRoadOverTheLegacyOne) {
  Options options;
  options.register_state = api::testing::registered_register();
  options.emulator_args = {"--auto-confirm"};
  ServiceFixture service(std::move(options));
  // Nothing below can run without the service, so a failed start-up ends the test.
  ASSERT_TRUE(service.ready()) << service.failure();
  await_channels(service);
  // ORMIX_KKT_0 is the id the first open returns. The legacy road's open later returns
  // ORMIX_KKT_1.
  const std::string id = "ORMIX_KKT_0";
  const std::string device = R"({"device_id":"ORMIX_KKT_0"})";

  // The calls depend on their order: open issues the device id, the fiscal storage operation
  // registers the drive, and the shift must be open for the receipts. Document numbers count from
  // this order, so inserting a call shifts every later expected number. ping ignores its body, and
  // the three refused bodies take no document number.
  const std::vector<Call> road = {
      {"ping\nnot json", ok("\"pong\"")},
      {"v3:ping", ok("\"pong\"")},
      {"v3:get_version", ok(R"({"version":"4.0.2"})")},
      {"test", ok("\"ККТ ЭМУЛЯТОР ККТ, ЗН 0000000000001111\"")},
      {"v3:test", ok("\"ККТ ЭМУЛЯТОР ККТ, ЗН 0000000000001111\"")},
      {"open", ok(R"({"device_id":"ORMIX_KKT_0"})")},
      {std::string("do_fiscal_storage_operation\n") +
           R"({"device_id":"ORMIX_KKT_0","operation_type":1,"fiscal_report_data_xml":)" + quoted(kRegistration) + "}",
       kOkNull},
      {"get_kkt_data\n" + device,
       ok(R"({"kkt_data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Parameters FFDVersionFN=\"1.0.5\" FFDVersionKKT=\"1.0.5\" KKTNumber=\"0000000001013139\" OrganizationName=\"Shop\" VATIN=\"7707083893\" AddressSettle=\"Moscow\" TaxVariant=\"0\" OfflineMode=\"false\" AutomaticMode=\"false\" BSOSing=\"false\" CalcOnlineSign=\"false\" DataEncryption=\"false\" OFDVATIN=\"7704211201\" OFDOrganizationName=\"o\" KKTSerialNumber=\"0000000000001111\" Fiscal=\"true\" FNSerialNumber=\"9999078900000001\" DocumentNumber=\"1\" DateTime=\"…\" PlaceSettle=\"Store\" ServiceSign=\"false\" SaleExcisableGoods=\"false\" SignOfGambling=\"false\" SignOfLottery=\"false\" PrinterAutomatic=\"false\" SenderEmail=\"a@b\" FNSWebSite=\"www.nalog.gov.ru\" />"})")},
      {"v3:get_kkt_data\n" + device,
       ok(R"({"kkt_data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Parameters KKTNumber=\"0000000001013139\" KKTSerialNumber=\"0000000000001111\" Fiscal=\"true\" FFDVersionFN=\"1.0.5\" FFDVersionKKT=\"1.0.5\" FNSerialNumber=\"9999078900000001\" DocumentNumber=\"1\" DateTime=\"…\" CompanyName=\"Shop\" INN=\"7707083893\" SaleAddress=\"Moscow\" SaleLocation=\"Store\" TaxationSystems=\"0\" IsOffline=\"false\" IsEncrypted=\"false\" IsService=\"false\" IsExcisable=\"false\" IsGambling=\"false\" IsLottery=\"false\" BSOSing=\"false\" IsOnlineOnly=\"false\" IsAutomaticPrinter=\"false\" IsAutomatic=\"false\" OFDCompany=\"o\" OFDCompanyINN=\"7704211201\" FNSURL=\"www.nalog.gov.ru\" SenderEmail=\"a@b\" />"})")},
      {"open_shift\n" + xml_body(id, "operator_info_xml", kCashier2),
       ok(R"({"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" ResourcesExhaustionFN=\"false\" /></OutputParameters>","shift_number":1,"fiscal_document_number":2})")},
      {"get_current_status\n" + device,
       ok(R"({"last_fiscal_document_number":2,"shift_number":1,"shift_state":2,"ofd_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><StatusParameters><Parameters BacklogDocumentsCounter=\"0\" /></StatusParameters>"})")},
      {"v3:get_current_status\n" + xml_body(id, "request_xml", ""),
       ok(R"({"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters ShiftNumber=\"1\" CheckNumber=\"2\" ShiftClosingCheckNumber=\"1\" ShiftState=\"2\" CashBalance=\"0\" BacklogDocumentsCounter=\"0\" /></OutputParameters>"})")},
      // Unreadable bodies: nothing runs (the next document numbers follow on).
      {"process_receipt\n" + xml_body(id, "receipt_data_xml", kSale2), "400\n"},
      {"process_receipt\n" + xml_body(id, "receipt_data_xml", kSale2, ",\"no_print\":false,\"device_id\":\"X\""), "400\n"},
      {"v3:process_receipt\n" + xml_body(id, "receipt_data_xml", kSale3, ",\"no_print\":\"true\""), "400\n"},
      {"process_receipt\n" + xml_body(id, "receipt_data_xml", kSale2, ",\"no_print\":false"),
       ok(R"({"fiscal_document_number":3,"shift_number":1,"fiscal_sign":"…","fns_site_url":"www.nalog.gov.ru"})")},
      {"v3:process_receipt\n" + xml_body(id, "receipt_data_xml", kSale3, ",\"no_print\":true"),
       ok(R"({"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters><Parameters ShiftNumber=\"1\" CheckNumber=\"4\" ShiftClosingCheckNumber=\"2\" AddressSiteInspections=\"www.nalog.gov.ru\" FiscalSign=\"…\" DateTime=\"…\" /></DocumentOutputParameters>"})")},
      {"process_receipt_correction\n" + xml_body(id, "receipt_correction_data_xml", kCorrection2),
       ok(R"({"fiscal_document_number":5,"shift_number":1,"fiscal_sign":"…","fns_site_url":"www.nalog.gov.ru"})")},
      {"v3:process_receipt_correction\n" + xml_body(id, "receipt_correction_data_xml", kCorrection3),
       ok(R"({"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters><Parameters ShiftNumber=\"1\" CheckNumber=\"6\" ShiftClosingCheckNumber=\"4\" FiscalSign=\"…\" DateTime=\"…\" /></DocumentOutputParameters>"})")},
      {"cash_income_outcome\n" + xml_body(id, "operator_info_xml", kCashier2, ",\"amount\":100"), kOkNull},
      {"v3:cash_income_outcome\n" + xml_body(id, "request_xml", "", ",\"amount\":-0.5"), kOkNull},
      {"print_x_report\n" + xml_body(id, "operator_info_xml", kCashier2), kOkNull},
      {"v3:print_x_report\n" + xml_body(id, "request_xml", ""), kOkNull},
      {"print_text_document\n" + xml_body(id, "data_xml", kText2), kOkNull},
      {"v3:print_text_document\n" + xml_body(id, "data_xml", kText2), kOkNull},
      {"process_current_state_report\n" + xml_body(id, "operator_info_xml", kCashier2),
       ok(R"({"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters BacklogDocumentsCounter=\"0\" /></OutputParameters>"})")},
      {"v3:process_current_state_report\n" + xml_body(id, "request_xml", kCashier3),
       ok(R"({"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters ShiftState=\"2\" CashBalance=\"105\" BacklogDocumentsCounter=\"0\" /></OutputParameters>"})")},
      {R"(v3:print_document_copy
{"device_id":"ORMIX_KKT_0","document_number":2})", "400\n"},
      {R"(v3:print_document_copy
{"device_id":"ORMIX_KKT_0","document_number":"2"})", kOkNull},
      {"open_cash_drawer\n" + device, kOkNull},
      {"v3:open_cash_drawer\n" + device, kOkNull},
      {"get_line_length\n" + device, ok(R"({"len":32})")},
      {"v3:get_line_length\n" + device, ok(R"({"len":32})")},
      {"set_parameter\n{\"name\":\"ofdPort\",\"value\":\"7777\"}", kOkNull},
      {"v3:set_parameter\n[\"ofdPort\",\"7778\"]", kOkNull},
      {"close_shift\n" + xml_body(id, "operator_info_xml", kCashier2),
       ok(R"({"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" ResourcesExhaustionFN=\"false\" BacklogDocumentsCounter=\"0\" NumberOfChecks=\"4\" NumberOfDocuments=\"8\" /></OutputParameters>","shift_number":1,"fiscal_document_number":9})")},
      {"v3:open_shift\n" + xml_body(id, "request_xml", kCashier3),
       ok(R"({"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters ShiftNumber=\"2\" DateTime=\"…\" ShiftState=\"2\" FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" /></OutputParameters>"})")},
      {"v3:close_shift\n" + xml_body(id, "request_xml", kCashier3),
       ok(R"({"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters ShiftNumber=\"2\" DateTime=\"…\" ShiftState=\"1\" CashBalance=\"105\" BacklogDocumentsCounter=\"0\" FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" /><CountersOperationType1 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" TotalCorrectionChecksAmount=\"0\" /><CountersOperationType2 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" TotalCorrectionChecksAmount=\"0\" /><CountersOperationType3 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" TotalCorrectionChecksAmount=\"0\" /><CountersOperationType4 CheckCount=\"0\" TotalChecksAmount=\"0\" CorrectionCheckCount=\"0\" TotalCorrectionChecksAmount=\"0\" /></OutputParameters>"})")},
      {R"(v3:do_fiscal_storage_operation
["ORMIX_KKT_0",4,"<T/>"])", "200\n" + std::string(api::testing::kUnknownOperation)},
      // A device id never issued: the operation's own code 1, in a 200 reply.
      {R"(get_current_status
{"device_id":"ORMIX_KKT_9"})", "200\n" + std::string(api::testing::kUnknownDevice)},
      {"close\n" + device, kOkNull},
      {"v3:close\n" + device, "200\n" + std::string(api::testing::kUnknownDevice)},
  };
  // Each request goes over the v2 channel, and a mismatch prints the request that caused it.
  for (const auto& call : road) {
    EXPECT_EQ(steady(peer_call(kText, call.request)), call.reply) << call.request;
  }

  // The core road over the legacy channel.
  const std::vector<Call> legacy_road = {
      {"ping", ok("\"pong\"")},
      {"open", ok(R"({"device_id":"ORMIX_KKT_1"})")},
      {"open_shift\n" + xml_body("ORMIX_KKT_1", "operator_info_xml", kCashier2),
       ok(R"({"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" ResourcesExhaustionFN=\"false\" /></OutputParameters>","shift_number":3,"fiscal_document_number":12})")},
      {"process_receipt\n" + xml_body("ORMIX_KKT_1", "receipt_data_xml", kSale2, ",\"no_print\":true"),
       ok(R"({"fiscal_document_number":13,"shift_number":3,"fiscal_sign":"…","fns_site_url":"www.nalog.gov.ru"})")},
      {"get_line_length\n[\"ORMIX_KKT_1\"]", ok(R"({"len":32})")},
      {"close_shift\n" + xml_body("ORMIX_KKT_1", "operator_info_xml", kCashier2),
       ok(R"({"shift_status_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><OutputParameters><Parameters OFDtimeout=\"false\" UrgentReplacementFN=\"false\" MemoryOverflowFN=\"false\" ResourcesExhaustionFN=\"false\" BacklogDocumentsCounter=\"0\" NumberOfChecks=\"1\" NumberOfDocuments=\"3\" /></OutputParameters>","shift_number":3,"fiscal_document_number":14})")},
      {"close\n[\"ORMIX_KKT_1\"]", kOkNull},
      {"close\n[\"ORMIX_KKT_1\"]", "200\n" + std::string(api::testing::kUnknownDevice)},
  };
  // Shift 3 and document 12 follow from the v2 road. The second close finds the device gone and
  // gives the unknown-device reply with status 200.
  for (const auto& call : legacy_road) {
    EXPECT_EQ(steady(peer_call(kLegacy, call.request)), call.reply) << call.request;
  }

  // The parameter text depends on the set_parameter calls before it, so only its start is checked.
  // The v3 variant must give the same text.
  const auto parameters = peer_call(kText, "get_parameters");
  EXPECT_TRUE(parameters.starts_with(R"(200
{"status":"ok","response":{"data_xml":")")) << parameters;
  EXPECT_EQ(peer_call(kText, "v3:get_parameters"), parameters);

  // Each request logged under its method's name, a twin under the plain one; the receipts' bodies
  // masked, their replies not.
  const std::string log = service.log_text();
  // Log lines are counted by the target prefix, the method's log name and what follows it.
  constexpr std::string_view kTarget = "[tessel_service::shared_mem] ";
  // test and v3:test are both logged as sh_mem/test, so there are two lines of it and none of
  // v3_test, while v3:get_version keeps its own name.
  EXPECT_EQ(lines_with(log, std::string(kTarget) + "sh_mem/test -> ").size(), 2u);
  EXPECT_EQ(lines_with(log, "sh_mem/v3_test").size(), 0u);
  EXPECT_EQ(lines_with(log, std::string(kTarget) + "sh_mem/v3_get_version -> ").size(), 1u);
  // get_kkt_data appears once under each name. open_shift appears twice, over v2 and over the
  // legacy channel, and v3_open_shift once.
  EXPECT_EQ(lines_with(log, std::string(kTarget) + "sh_mem/get_kkt_data {").size(), 1u);
  EXPECT_EQ(lines_with(log, std::string(kTarget) + "sh_mem/v3_get_kkt_data {").size(), 1u);
  EXPECT_EQ(lines_with(log, std::string(kTarget) + "sh_mem/open_shift {").size(), 2u);
  EXPECT_EQ(lines_with(log, std::string(kTarget) + "sh_mem/v3_open_shift {").size(), 1u);
  const auto v2_receipts = lines_with(log, std::string(kTarget) + "sh_mem/process_receipt {");
  const auto v3_receipts = lines_with(log, std::string(kTarget) + "sh_mem/v3_process_receipt {");
  EXPECT_EQ(v2_receipts.size(), 4u);  // three over v2 (two unreadable) and one over the legacy channel
  EXPECT_EQ(v3_receipts.size(), 2u);
  // No line under any sh_mem/ method may show a customer's name or INN, whether in a request body
  // or in a reply.
  for (const auto& line : lines_with(log, "sh_mem/")) {
    for (const std::string_view customer : {"Петров", "Сидоров", R"(CustomerINN=\"5)", R"(CustomerINN=\"7)"}) {
      EXPECT_EQ(line.find(customer), std::string::npos) << line;
    }
  }
  // Each interface-2 receipt body, the refused ones included, shows both customer attributes
  // replaced by ****.
  for (const auto& line : v2_receipts) {
    EXPECT_NE(line.find(R"(CustomerInfo=\"****\" CustomerINN=\"****\")"), std::string::npos) << line;
  }
  // Only the two readable interface-2 receipts log an ok reply. The two refused bodies do not.
  EXPECT_EQ(lines_with(log, std::string(kTarget) + "sh_mem/process_receipt -> {\"status\":\"ok\"").size(), 2u);

  // The service must stop with 0 before the database is read.
  EXPECT_EQ(service.stop(), 0);
  // The registered documents hold the buyers as sent.
  EXPECT_EQ(stored(service, "SELECT COUNT(*) FROM document WHERE data LIKE '%\"buyer\":\"Петров Пётр\"%'"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(stored(service, "SELECT COUNT(*) FROM document WHERE data LIKE '%\"buyer\":\"Сидоров Сидор\"%'"),
            std::vector<std::string>{"1"});
}

// The channel threads join before the database stops: a receipt in flight over the text channel
// when the stop comes (the register's line paced slow, so that it is) gets its reply, and its
// document is stored.
TEST(TextProtocolEndToEnd, AReceiptInFlightAtTheStopIsAnsweredAndStored) {
  Options options;
  options.register_state = api::testing::registered_register();
  // The extra emulator arguments set a slow line speed, which keeps the receipt busy on the
  // register long after its request is logged.
  options.emulator_args = {"--auto-confirm", "--baud", "9600"};
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  await_channels(service);
  const std::string id = "ORMIX_KKT_0";
  // Each set-up step is an ASSERT, so a failure ends the test before the stop is tried.
  ASSERT_EQ(peer_call(kText, "open"), ok(R"({"device_id":"ORMIX_KKT_0"})"));
  ASSERT_EQ(peer_call(kText, std::string("do_fiscal_storage_operation\n") +
                                R"({"device_id":"ORMIX_KKT_0","operation_type":1,"fiscal_report_data_xml":)" +
                                quoted(kRegistration) + "}"),
            kOkNull);
  ASSERT_TRUE(peer_call(kText, "open_shift\n" + xml_body(id, "operator_info_xml", kCashier2)).starts_with("200\n{\"status\":\"ok\""))
      << "the shift did not open";
  // The documents are counted before the receipt, so the check after the stop expects exactly one
  // more.
  const auto documents_before = stored(service, "SELECT COUNT(*) FROM document");

  // The receipt runs on its own thread because peer_call blocks until its reply comes.
  auto receipt = std::async(std::launch::async, [&] {
    return peer_call(kText, "process_receipt\n" + xml_body(id, "receipt_data_xml", kSale2, ",\"no_print\":false"));
  });
  // The request's log line shows that the handler has begun. Only then is the stop issued.
  ASSERT_TRUE(service.wait_for_log("[tessel_service::shared_mem] sh_mem/process_receipt {")) << service.log_text();
  // If the receipt were already done, the stop would not meet it in flight. EXPECT lets the
  // remaining checks still run.
  EXPECT_EQ(receipt.wait_for(0ms), std::future_status::timeout) << "the receipt was done before the stop";
  // The stop must wait for the handler in flight. The reply and the stored count below show that
  // it did.
  EXPECT_EQ(service.stop(), 0);
  const std::string reply = receipt.get();
  EXPECT_TRUE(reply.starts_with(R"(200
{"status":"ok","response":{"fiscal_document_number":)")) << reply;
  // COUNT(*) gives one row, and stoll compares the counts as numbers.
  ASSERT_EQ(documents_before.size(), 1u);
  const auto after = stored(service, "SELECT COUNT(*) FROM document");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(std::stoll(after[0]), std::stoll(documents_before[0]) + 1);
  // The one document of the kSale2 buyer is the receipt sent during the stop.
  EXPECT_EQ(stored(service, "SELECT COUNT(*) FROM document WHERE data LIKE '%\"buyer\":\"Петров Пётр\"%'"),
            std::vector<std::string>{"1"});
}

}  // namespace detail_text_protocol_e2e_test
}  // namespace tessel_service::shared_mem
