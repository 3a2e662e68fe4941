// A 1C day of interface 3.4 over the running service, end to end: the service in-process with the
// emulator program (identification version "002") on its pty, every request over HTTP, from a
// drive waiting for its registration that 1C registers in FFD 1.2 offline (so that the drive
// checks the marking codes itself); and two receipts at once on a drive registered that way before,
// one over HTTP and one from a second caller of the handler.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/one_c_test_support.hpp"
#include "api/v3004/handler.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_device/parameters.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/state.hpp"
#include "service_fixture/service_fixture.hpp"
#include "storage/test_support.hpp"
#include "util/async.hpp"
#include "util/base64.hpp"
#include "util/time.hpp"

namespace tessel_service::api {
namespace {

using service_fixture::Options;
using service_fixture::ScratchFolder;
using service_fixture::ServiceFixture;

kkt_emulator::State v3004_register() {
  auto registration = backend::fiscal::testing::shop_registration();
  registration.offlineMode = true;
  auto state = kkt_device::testing::fiscal_state(4, false, 3, registration, backend::fiscal::testing::kLastDocument);
  state.kkt.identification_version = "002";
  return backend::fiscal::testing::with_drive_registration(std::move(state));
}

// A register whose drive waits for its registration, answering "002" as its identification version.
kkt_emulator::State v3004_fresh_register() {
  kkt_emulator::State state;
  state.kkt.identification_version = "002";
  return state;
}

// 1C's registration of that drive in FFD 1.2: offline (the operator's INN all zeros, no e-mail
// needed), selling marked goods, its registration number fitting the emulator's serial number
// and the user's INN.
constexpr std::string_view kDayRegistration =
    R"(<T><ParametersFiscal IsEncrypted="false" IsService="false" BSOSign="false" IsOnline="false" )"
    R"(IsAutomatic="false" IsAutomaticPrinter="false" IsExcisable="false" IsGambling="false" IsLottery="false" )"
    R"(IsMarking="true" IsPawnshop="false" IsAssurance="false" KKTNumber="0000000001054223" CompanyName="Shop" )"
    R"(INN="7707083893" SaleAddress="Moscow" SaleLocation="Store" TaxationSystems="0" IsOffline="true" )"
    R"(OFDCompanyINN="000000000000" CashierName="Иванов" FFDVersion="1.2" /></T>)";

// The "getParameters" reply whose defaults are the register's two address records.
std::string day_settings_reply(const kkt_device::OfdAddress& ofd, const kkt_device::OfdAddress& ism) {
  std::string groups;
  const auto group = [&](std::string_view caption, std::string_view prefix, const kkt_device::OfdAddress& record) {
    groups += R"(<Group Caption=\")" + std::string(caption) + R"(\"><Parameter Name=\")" + std::string(prefix) +
              R"(Address\" Caption=\"Адрес\" TypeValue=\"String\" DefaultValue=\")" + record.address.value() +
              R"(\" /><Parameter Name=\")" + std::string(prefix) +
              R"(Port\" Caption=\"Порт\" TypeValue=\"Number\" DefaultValue=\")" +
              std::to_string(record.port.value()) + R"(\" /></Group>)";
  };
  group("Параметры подключения к ОФД", "ofd", ofd);
  group("Параметры подключения к ИСМ", "ism", ism);
  return R"({"status":"ok","response":{"data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings>)" + groups +
         R"(</Settings>"}})";
}

constexpr std::string_view kOkXml = R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)";

// `text` as the inside of a JSON string.
std::string day_json_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// An FFD 1.2 check package: one goods position of `price` roubles at 20 % (VAT `vat`), paid
// `payments`, with `more` before the positions.
std::string day_check(std::string_view payments, std::string_view more = "", std::string_view price = "300.00",
                      std::string_view vat = "50.00") {
  return R"(<CheckPackage><Parameters CashierName="Иванов" TaxationSystem="0" OperationType="1" />)" + std::string(more) +
         R"(<Positions><FiscalString Name="Чай" Quantity="1" PriceWithDiscount=")" + std::string(price) +
         R"(" AmountWithDiscount=")" + std::string(price) + R"(" VATRate="20" VATAmount=")" + std::string(vat) +
         R"(" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)" + std::string(payments) +
         "</CheckPackage>";
}

// The rows of `sql` in the service's database, columns joined by '|'.
std::vector<std::string> day_rows(const ServiceContext& context, const std::string& sql) {
  auto found = context.service_object.storage.run_blocking(
      [&sql](storage::Connection& c) -> storage::DbResult<std::vector<std::string>> { return storage::test::rows(c, sql); });
  EXPECT_TRUE(found.has_value()) << sql;
  return found ? *found : std::vector<std::string>{};
}

// The reply that answers the registered document `document` (its stored JSON, under `kind`): the
// fiscal sign as its plain decimal text.
std::string day_output_reply(const nlohmann::json& document) {
  std::string table = std::string(kOkXml) + "<DocumentOutputParameters><Parameters";
  const auto attribute = [&](std::string_view name, const std::string& value) {
    table += " " + std::string(name) + "=\\\"" + value + "\\\"";
  };
  attribute("ShiftNumber", std::to_string(document.at("shiftNumber").get<std::uint32_t>()));
  attribute("CheckNumber", std::to_string(document.at("fiscalDocumentNumber").get<std::uint32_t>()));
  attribute("ShiftClosingCheckNumber", std::to_string(document.at("requestNumber").get<std::uint32_t>()));
  if (document.contains("fnsSiteUrl")) attribute("AddressSiteInspections", document.at("fnsSiteUrl").get<std::string>());
  attribute("FiscalSign", std::to_string(document.at("fiscalSign").get<std::uint32_t>()));
  attribute("DateTime", document.at("dateTime").get<std::string>());
  return table + R"( /></DocumentOutputParameters>"}})";
}


TEST(V3004Day, FromTheSettingsFormToTheShiftsEnd) {
  ScratchFolder logs("v3004_day");  // outlives the service: the emulator writes its log at its end
  const auto frame_log = logs.path() / "frames.log";
  // The register starts with an operator address nobody listens on; 1C sets the fake operator's.
  const kkt_device::OfdAddress stale_ofd{"127.0.0.1", fake_operator::unused_port()};
  std::vector<nlohmann::json> stored_documents;  // the fiscal ones, in the order stored
  {
    Options options;
    options.register_state = v3004_fresh_register();
    options.emulator_args = {"--auto-confirm", "--frame-log", frame_log.string(), "--ofd-address",
                             "127.0.0.1:" + std::to_string(*stale_ofd.port)};
    ServiceFixture service(std::move(options));
    ASSERT_TRUE(service.ready()) << service.failure();
    auto client = service.client();
    const auto post = [&](const std::string& body) {
      auto reply = client.post("/1c/v3004", body);
      EXPECT_TRUE(reply) << reply.error();
      if (!reply) return std::string();
      EXPECT_EQ(reply->status, 200u);
      return reply->body;
    };
    const auto with_id = [](std::string_view command, std::string_view members) {
      return testing::command_text(command, R"({"device_id":"ORMIX_KKT_0")" + std::string(members) + "}");
    };
    const auto set_parameter = [&](std::string_view name, const std::string& value) {
      EXPECT_EQ(post(testing::command_text("setParameter", R"({"name":")" + std::string(name) + R"(","value":")" +
                                                               value + R"("})")),
                testing::kOkNull)
          << name;
    };

    // The settings form shows what the register holds; 1C changes both addresses.
    const kkt_device::OfdAddress register_ism{"127.0.0.1", service.marking_server().port()};
    EXPECT_EQ(post(R"({"version":"v3004","command":"getParameters"})"),
              day_settings_reply(stale_ofd, register_ism));
    const kkt_device::OfdAddress wanted_ofd{"127.0.0.1", service.operator_server().port()};
    const kkt_device::OfdAddress wanted_ism{"ism.example", 8080};
    set_parameter("ofdAddress", *wanted_ofd.address);
    set_parameter("ofdPort", std::to_string(*wanted_ofd.port));
    set_parameter("ismAddress", *wanted_ism.address);
    set_parameter("ismPort", std::to_string(*wanted_ism.port));
    EXPECT_EQ(post(R"({"version":"v3004","command":"open"})"), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
    auto context = service.context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->runtime->block_on(kkt_device::read_ofd_address(context->device)).value(), wanted_ofd);
    EXPECT_EQ(context->runtime->block_on(kkt_device::read_ism_address(context->device)).value(), wanted_ism);

    // The drive, waiting for its registration until now, is registered in FFD 1.2.
    const auto registration = R"(,"operation_type":1,"fiscal_report_data_xml":")" + day_json_text(kDayRegistration);
    EXPECT_EQ(post(with_id("doFiscalStorageOperation", registration + "\"")), testing::kOkNull);
    const auto stored_registration =
        nlohmann::json::parse(day_rows(*context, "SELECT data FROM document ORDER BY id DESC LIMIT 1").at(0));
    ASSERT_TRUE(stored_registration.contains("fiscalReport")) << stored_registration.dump();
    EXPECT_EQ(stored_registration["fiscalReport"]["fiscalDocumentNumber"], 1);

    // The register's data as the registration left it (the flags the drive keeps as conditions of
    // use come back only when set).
    EXPECT_EQ(post(with_id("getKktData", "")),
              R"({"status":"ok","response":{"kkt_data_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Parameters )"
              R"(KKTNumber=\"0000000001054223\" KKTSerialNumber=\")" +
                  std::string(kkt_device::testing::kEmulatorSerial) +
                  R"(\" Fiscal=\"true\" FFDVersionFN=\"1.2\" FFDVersionKKT=\"1.2\" FNSerialNumber=\")" +
                  kkt_emulator::State{}.fs.number + R"(\" DocumentNumber=\"1\" DateTime=\")" +
                  stored_registration["fiscalReport"]["dateTime"].get<std::string>() +
                  R"(\" CompanyName=\"Shop\" INN=\"7707083893\" SaleAddress=\"Moscow\" SaleLocation=\"Store\" )"
                  R"(TaxationSystems=\"0\" IsOffline=\"true\" IsEncrypted=\"false\" IsAutomatic=\"false\" )"
                  R"(IsMarking=\"true\" OFDCompanyINN=\"000000000000\" FNSURL=\"www.nalog.gov.ru\" />"}})");

    const std::string cashier = R"(,"request_xml":"<Parameters CashierName=\"Иванов\"/>")";
    const auto opened = post(with_id("openShift", cashier));
    EXPECT_TRUE(opened.starts_with(kOkXml)) << opened;
    EXPECT_NE(opened.find(R"(ShiftState=\"2\")"), std::string::npos) << opened;

    EXPECT_EQ(post(with_id("openMarkingCodeRegistrationSession", "")), testing::kOkNull);
    const auto code = util::base64::encode(std::string_view("4601234567893"));
    const auto requested = post(with_id(
        "requestMarkingCode", R"(,"request_xml":"<RequestKM GUID=\"g1\" MarkingCode=\")" + code +
                                  R"(\" PlannedStatus=\"1\" WaitForResult=\"true\"/>")"));
    EXPECT_TRUE(requested.starts_with(std::string(kOkXml) + R"(<RequestKMResult Checking=\")")) << requested;
    const auto result = post(with_id("getMarkingCodeProcessingResult", ""));
    EXPECT_TRUE(result.starts_with(std::string(kOkXml) + R"(<ProcessingKMResult guid=\"g1\")")) << result;
    EXPECT_EQ(post(with_id("confirmMarkingCode", R"(,"request_id":"g1","confirmation_type":0)")), testing::kOkNull);
    EXPECT_EQ(post(with_id("closeMarkingCodeRegistrationSession", "")), testing::kOkNull);

    // A sale paid partly in cash: answered from the stored receipt, the drawer opened, its balance
    // booked with the cash part.
    const auto sold = post(with_id("processReceipt", R"(,"no_print":false,"receipt_data_xml":")" +
                                                         day_json_text(day_check(
                                                             R"(<Payments Cash="100.00" ElectronicPayment="200.00" />)")) +
                                                         "\""));
    const auto stored_receipt =
        nlohmann::json::parse(day_rows(*context, "SELECT data FROM document ORDER BY id DESC LIMIT 1").at(0));
    ASSERT_TRUE(stored_receipt.contains("receipt")) << stored_receipt.dump();
    EXPECT_EQ(sold, day_output_reply(stored_receipt["receipt"]));
    EXPECT_EQ(stored_receipt["receipt"]["cashTotalSum"], 10000);
    EXPECT_EQ(stored_receipt["receipt"]["user"], "Shop");
    const std::uint32_t receipt_number = stored_receipt["receipt"]["fiscalDocumentNumber"];
    EXPECT_EQ(day_rows(*context, "SELECT cash FROM cashbox"), std::vector<std::string>{"10000"});

    const auto corrected = post(with_id(
        "processReceiptCorrection",
        R"(,"receipt_correction_data_xml":")" +
            day_json_text(day_check(R"(<Payments ElectronicPayment="300.00" />)",
                                    R"(<CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" />)")) +
            "\""));
    const auto stored_correction =
        nlohmann::json::parse(day_rows(*context, "SELECT data FROM document ORDER BY id DESC LIMIT 1").at(0));
    ASSERT_TRUE(stored_correction.contains("receiptCorrection")) << stored_correction.dump();
    EXPECT_EQ(corrected, day_output_reply(stored_correction["receiptCorrection"]));
    EXPECT_EQ(stored_correction["receiptCorrection"]["fiscalDocumentNumber"], receipt_number + 1);
    EXPECT_EQ(day_rows(*context, "SELECT cash FROM cashbox"), std::vector<std::string>{"10000"});

    // A sale without VAT, paid by card: a row without VAT (1C's VAT amount of 0.00 with it) and one
    // at 0 %. Each row carries a VAT sum of 0, the receipt's sums at those rates are the rows' costs.
    const std::string without_vat =
        R"(<CheckPackage><Parameters CashierName="Иванов" TaxationSystem="0" OperationType="1" /><Positions>)"
        R"(<FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="40.00" AmountWithDiscount="40.00" VATRate="none" )"
        R"(VATAmount="0.00" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" />)"
        R"(<FiscalString Name="Книга" Quantity="2" PriceWithDiscount="30.00" AmountWithDiscount="60.00" VATRate="0" )"
        R"(MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)"
        R"(<Payments ElectronicPayment="100.00" /></CheckPackage>)";
    const auto sold_without_vat =
        post(with_id("processReceipt", R"(,"no_print":false,"receipt_data_xml":")" + day_json_text(without_vat) + "\""));
    const auto stored_without_vat =
        nlohmann::json::parse(day_rows(*context, "SELECT data FROM document ORDER BY id DESC LIMIT 1").at(0));
    ASSERT_TRUE(stored_without_vat.contains("receipt")) << sold_without_vat << " " << stored_without_vat.dump();
    const auto& receipt_without_vat = stored_without_vat["receipt"];
    EXPECT_EQ(sold_without_vat, day_output_reply(receipt_without_vat));
    EXPECT_EQ(receipt_without_vat["fiscalDocumentNumber"], receipt_number + 2);
    const auto& items = receipt_without_vat["items"];
    ASSERT_EQ(items.size(), 2u) << receipt_without_vat.dump();
    EXPECT_EQ(items[0]["nds"], 6);
    EXPECT_EQ(items[0]["ndsSum"], 0);
    EXPECT_EQ(items[1]["nds"], 5);
    EXPECT_EQ(items[1]["ndsSum"], 0);
    EXPECT_EQ(receipt_without_vat["ndsNo"], 4000);
    EXPECT_EQ(receipt_without_vat["nds0"], 6000);
    EXPECT_FALSE(receipt_without_vat.contains("nds20")) << receipt_without_vat.dump();
    EXPECT_EQ(receipt_without_vat["totalSum"], 10000);
    EXPECT_EQ(day_rows(*context, "SELECT cash FROM cashbox"), std::vector<std::string>{"10000"});

    const auto report = post(with_id("processCurrentStateReport", cashier));
    EXPECT_TRUE(report.starts_with(kOkXml)) << report;
    EXPECT_NE(report.find(R"(ShiftState=\"2\")"), std::string::npos) << report;
    EXPECT_EQ(post(with_id("printTextDocument", R"(,"data_xml":"<D><TextString Text=\"Спасибо\"/></D>")")),
              testing::kOkNull);
    const auto closed = post(with_id("closeShift", cashier));
    EXPECT_TRUE(closed.starts_with(kOkXml)) << closed;
    EXPECT_NE(closed.find(R"(ShiftState=\"1\" CashBalance=\"100\")"), std::string::npos) << closed;
    EXPECT_NE(closed.find(R"(<CountersOperationType1 CheckCount=\"2\" TotalChecksAmount=\"400\" )"
                          R"(CorrectionCheckCount=\"1\" TotalCorrectionChecksAmount=\"300\" />)"),
              std::string::npos)
        << closed;
    EXPECT_NE(closed.find("CountersOperationType4"), std::string::npos) << closed;

    EXPECT_EQ(post(with_id("close", "")), testing::kOkNull);
    EXPECT_EQ(post(with_id("close", "")), testing::kUnknownDevice);
    const auto fiscal_rows = "SELECT data FROM document WHERE fiscal_document_number IS NOT NULL ORDER BY id";
    for (const auto& row : day_rows(*context, fiscal_rows)) {
      stored_documents.push_back(nlohmann::json::parse(row));
    }
    EXPECT_EQ(service.stop(), 0);

    // The drive's archive holds the day's documents, from its registration on, as the service
    // stored them, and nothing else.
    const auto state = kkt_emulator::load_state(service.state_file());
    ASSERT_TRUE(state) << state.error();
    std::vector<std::string> kinds;
    for (const auto& stored : stored_documents) {
      ASSERT_EQ(stored.size(), 1u) << stored.dump();
      const std::string kind = stored.begin().key();
      const auto& document = stored.begin().value();
      kinds.push_back(kind);
      using docs_parser::ffd4::Document;
      const auto key = std::ranges::find(Document::kind_keys, kind);
      ASSERT_NE(key, Document::kind_keys.end()) << kind;
      const auto type = Document::document_types[key - Document::kind_keys.begin()];
      const auto number = document.at("fiscalDocumentNumber").get<std::uint32_t>();
      const auto found = state->archive.documents.find(number);
      ASSERT_NE(found, state->archive.documents.end()) << kind << " " << number;
      EXPECT_EQ(found->second.fiscal_sign, document.at("fiscalSign").get<std::uint32_t>()) << kind;
      EXPECT_EQ(found->second.type, type) << kind;
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"fiscalReport", "openShift", "receipt", "receiptCorrection", "receipt",
                                               "currentStateReport", "closeShift"}));
    EXPECT_EQ(state->archive.documents.size(), stored_documents.size());
    EXPECT_EQ(state->fs.life_phase, 3u) << "the drive in fiscal mode";
    EXPECT_EQ(state->fs_docs.ffd_current, 4u) << "working in FFD 1.2";
  }
  const auto frames = testing::lines_of(service_fixture::read_file(frame_log));
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "8003 1B70006464"), 1) << "one drawer pulse, for the cash sale";
}

// Two receipts at once, one over HTTP and one from a second caller of the handler on the
// service's context, round after round: both queue behind a holder of the register lock and go
// when it lets go. The HTTP one is a printed cash sale (150 roubles), whose lock spans the
// drive's document, its print and the drawer pulse after it; the other one's document never
// starts inside that span.
TEST(V3004Day, TwoReceiptsAtOnceNeverInterleaveTheirLockedFrames) {
  ScratchFolder logs("v3004_two_receipts");
  const auto frame_log = logs.path() / "frames.log";
  constexpr int kRounds = 3;
  {
    Options options;
    options.register_state = v3004_register();
    options.emulator_args = {"--auto-confirm", "--frame-log", frame_log.string()};
    ServiceFixture service(std::move(options));
    ASSERT_TRUE(service.ready()) << service.failure();
    const auto post = [&](std::string body) {
      auto reply = service.client().post("/1c/v3004", std::move(body));
      return reply ? reply->body : "no reply: " + reply.error();
    };
    ASSERT_EQ(post(R"({"version":"v3004","command":"open"})"), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
    const auto opened = post(testing::command_text(
        "openShift", R"({"device_id":"ORMIX_KKT_0","request_xml":"<Parameters CashierName=\"Иванов\"/>"})"));
    ASSERT_TRUE(opened.starts_with(kOkXml)) << opened;
    auto context = service.context();
    ASSERT_TRUE(context);
    const auto request = [](const std::string& check, bool no_print) {
      return testing::command_text("processReceipt", R"({"device_id":"ORMIX_KKT_0","no_print":)" +
                                                         std::string(no_print ? "true" : "false") +
                                                         R"(,"receipt_data_xml":")" + day_json_text(check) + "\"}");
    };
    const auto cash_sale = request(day_check(R"(<Payments Cash="150.00" />)", "", "150.00", "25.00"), false);
    const auto card_sale = request(day_check(R"(<Payments ElectronicPayment="300.00" />)"), true);
    auto& lock = *context->service_object.kkt_lock;
    const auto wait_for = [](auto done) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!done() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return done();
    };
    for (int round = 0; round < kRounds; ++round) {
      auto held = std::make_shared<std::atomic<bool>>(false);
      util::CancellationToken release;
      struct ReleaseAtEnd {
        util::CancellationToken token;
        ~ReleaseAtEnd() { token.cancel(); }
      } release_at_end{release};
      boost::asio::co_spawn(context->runtime->executor(),
                            service_fixture::hold_register(context->service_object, held, release),
                            boost::asio::detached);
      ASSERT_TRUE(wait_for([&] { return held->load(); }));
      auto over_http = std::async(std::launch::async, [&] { return post(cash_sale); });
      EXPECT_TRUE(wait_for([&] { return lock.waiters() >= 1; })) << "the cash sale waits for the lock";
      auto direct = std::async(std::launch::async,
                               [&] { return context->runtime->block_on(handle_v3004(*context, card_sale)); });
      EXPECT_TRUE(wait_for([&] { return lock.waiters() >= 2; })) << "the card sale waits behind it";
      release.cancel();
      const auto cash_reply = over_http.get();
      EXPECT_TRUE(cash_reply.starts_with(kOkXml)) << cash_reply;
      const auto card_reply = direct.get();
      EXPECT_TRUE(card_reply.starts_with(kOkXml)) << card_reply;
    }
    EXPECT_EQ(service.stop(), 0);
  }
  const auto frames = testing::lines_of(service_fixture::read_file(frame_log));
  const auto from = [&](std::size_t i, std::string_view prefix) {
    return std::find_if(frames.begin() + i, frames.end(), [&](const std::string& f) { return f.starts_with(prefix); }) -
           frames.begin();
  };
  std::size_t cash_finishes = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The finish of the 150-rouble receipt: its print and its drawer pulse come before the next start.
    if (!frames[i].starts_with("1602 01983A")) continue;
    ++cash_finishes;
    EXPECT_LT(from(i, "8003 1B70006464"), from(i, "1502"))
        << "frame " << i << ": another receipt started inside the span";
  }
  EXPECT_EQ(cash_finishes, std::size_t{kRounds});
}

}  // namespace
}  // namespace tessel_service::api
