// A 1C day of interface 3.4 over the running service, end to end: the service in-process with the
// emulator program (identification version "002", an FFD 1.2 drive registered offline, so that
// the drive checks the marking codes itself) on its pty, every request over HTTP; and two
// receipts at once, one over HTTP and one from a second caller of the handler.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/one_c_test_support.hpp"
#include "api/v3004/handler.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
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

// The reply that answers the registered document `document` (its stored JSON, under `kind`).
std::string day_output_reply(const nlohmann::json& document) {
  std::string table = std::string(kOkXml) + "<DocumentOutputParameters><Parameters";
  const auto attribute = [&](std::string_view name, const std::string& value) {
    table += " " + std::string(name) + "=\\\"" + value + "\\\"";
  };
  attribute("ShiftNumber", std::to_string(document.at("shiftNumber").get<std::uint32_t>()));
  attribute("CheckNumber", std::to_string(document.at("fiscalDocumentNumber").get<std::uint32_t>()));
  attribute("ShiftClosingCheckNumber", std::to_string(document.at("requestNumber").get<std::uint32_t>()));
  if (document.contains("fnsSiteUrl")) attribute("AddressSiteInspections", document.at("fnsSiteUrl").get<std::string>());
  char sign[16];
  std::snprintf(sign, sizeof sign, "%010u", document.at("fiscalSign").get<std::uint32_t>());
  attribute("FiscalSign", sign);
  attribute("DateTime", document.at("dateTime").get<std::string>());
  return table + R"( /></DocumentOutputParameters>"}})";
}

// The frame log's lines.
std::vector<std::string> day_frame_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(V3004Day, FromTheSettingsFormToTheShiftsEnd) {
  ScratchFolder logs("v3004_day");  // outlives the service: the emulator writes its log at its end
  const auto frame_log = logs.path() / "frames.log";
  std::uint32_t receipt_number = 0, correction_number = 0;
  std::uint32_t receipt_sign = 0, correction_sign = 0;
  {
    Options options;
    options.register_state = v3004_register();
    options.emulator_args = {"--auto-confirm", "--frame-log", frame_log.string()};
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

    const auto settings = post(R"({"version":"v3004","command":"getParameters"})");
    EXPECT_NE(settings.find("Параметры подключения к ИСМ"), std::string::npos) << settings;
    for (const auto& [name, value] : {std::pair{"ismAddress", "ism.example"}, std::pair{"ismPort", "8080"}}) {
      EXPECT_EQ(post(testing::command_text("setParameter", R"({"name":")" + std::string(name) + R"(","value":")" +
                                                               std::string(value) + R"("})")),
                testing::kOkNull);
    }
    EXPECT_EQ(post(R"({"version":"v3004","command":"open"})"), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
    auto context = service.context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->runtime->block_on(kkt_device::read_ism_address(context->device)).value(),
              (kkt_device::OfdAddress{"ism.example", 8080}));

    const auto data = post(with_id("getKktData", ""));
    EXPECT_NE(data.find(R"(FFDVersionFN=\"1.2\" FFDVersionKKT=\"1.2\")"), std::string::npos) << data;
    EXPECT_NE(data.find(R"(IsMarking=\"true\")"), std::string::npos) << data;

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
    receipt_number = stored_receipt["receipt"]["fiscalDocumentNumber"];
    receipt_sign = stored_receipt["receipt"]["fiscalSign"];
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
    correction_number = stored_correction["receiptCorrection"]["fiscalDocumentNumber"];
    correction_sign = stored_correction["receiptCorrection"]["fiscalSign"];
    EXPECT_EQ(correction_number, receipt_number + 1);
    EXPECT_EQ(day_rows(*context, "SELECT cash FROM cashbox"), std::vector<std::string>{"10000"});

    const auto report = post(with_id("processCurrentStateReport", cashier));
    EXPECT_TRUE(report.starts_with(kOkXml)) << report;
    EXPECT_NE(report.find(R"(ShiftState=\"2\")"), std::string::npos) << report;
    EXPECT_EQ(post(with_id("printTextDocument", R"(,"data_xml":"<D><TextString Text=\"Спасибо\"/></D>")")),
              testing::kOkNull);
    const auto closed = post(with_id("closeShift", cashier));
    EXPECT_TRUE(closed.starts_with(kOkXml)) << closed;
    EXPECT_NE(closed.find(R"(ShiftState=\"1\" CashBalance=\"100\")"), std::string::npos) << closed;
    EXPECT_NE(closed.find(R"(<CountersOperationType1 CheckCount=\"1\" TotalChecksAmount=\"300\" )"
                          R"(CorrectionCheckCount=\"1\" TotalCorrectionChecksAmount=\"300\" />)"),
              std::string::npos)
        << closed;
    EXPECT_NE(closed.find("CountersOperationType4"), std::string::npos) << closed;

    EXPECT_EQ(post(with_id("close", "")), testing::kOkNull);
    EXPECT_EQ(post(with_id("close", "")), testing::kUnknownDevice);
    EXPECT_EQ(service.stop(), 0);

    // The drive's archive holds the two documents as the service stored them.
    const auto state = kkt_emulator::load_state(service.state_file());
    ASSERT_TRUE(state) << state.error();
    for (const auto& [number, sign, type] : {std::tuple{receipt_number, receipt_sign, std::uint8_t{3}},
                                             std::tuple{correction_number, correction_sign, std::uint8_t{31}}}) {
      const auto found = state->archive.documents.find(number);
      ASSERT_NE(found, state->archive.documents.end()) << number;
      EXPECT_EQ(found->second.fiscal_sign, sign) << number;
      EXPECT_EQ(found->second.type, type) << number;
    }
  }
  const auto frames = day_frame_lines(service_fixture::read_file(frame_log));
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
  const auto frames = day_frame_lines(service_fixture::read_file(frame_log));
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
