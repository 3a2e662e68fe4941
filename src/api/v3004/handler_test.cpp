// The interface 3.4 handler over the emulated register: unreadable requests, unfilled rows, the
// format choice by the drive's version, and the debug records of receipts.

#include "api/v3004/handler.hpp"

#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/response/response.hpp"
#include "api/steps.hpp"
#include "api/v3004/dispatch.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using testing::OneCService;
using testing::TestBackend;
using util::log::LogCapture;

TEST(Handler, EmptyBodyIsRefusedWithoutARecord) {
  OneCService service;
  LogCapture log;
  EXPECT_EQ(service.handle(""), parse_error_reply());
  EXPECT_TRUE(log.lines().empty());
}

TEST(Handler, UnreadableBodyIsRefusedAndLogged) {
  OneCService service;
  LogCapture log;
  EXPECT_EQ(service.handle(" "), R"({"status":"error","code":400,"reason":"Ошибка разбора тела запроса."})");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error [tessel_service::api] cannot parse command: ")) << lines[0];
}

TEST(Handler, UnfilledRowAnswersUnknownOperationWithoutTouchingTheRegister) {
  OneCService service;
  LogCapture log;
  const auto before = service.frames();
  const v3004::DispatchTable unfilled;
  EXPECT_EQ(TestBackend::run(handle_v3004(
                service.context,
                testing::command_text("processReceiptCorrection",
                                      R"({"device_id":"ORMIX_KKT_0","receipt_correction_data_xml":""})"),
                unfilled)),
            testing::kUnknownOperation);
  EXPECT_EQ(service.frames(), before);
  EXPECT_TRUE(log.contains("error [tessel_service::api::response] Неизвестная операция."));
}

// The rows this layer fills; every other row waits for its operation.
TEST(Handler, RowsOfTheSharedOperationsAreFilled) {
  const auto& table = v3004::dispatch_table();
  for (auto number : {CommandNumber::set_parameter, CommandNumber::close, CommandNumber::open_cash_drawer,
                      CommandNumber::get_line_length, CommandNumber::get_version, CommandNumber::test,
                      CommandNumber::cash_income_outcome, CommandNumber::print_x_report,
                      CommandNumber::print_document_copy, CommandNumber::get_current_status,
                      CommandNumber::get_parameters, CommandNumber::open, CommandNumber::get_kkt_data,
                      CommandNumber::open_shift, CommandNumber::close_shift,
                      CommandNumber::process_current_state_report, CommandNumber::print_text_document,
                      CommandNumber::process_receipt, CommandNumber::process_receipt_correction,
                      CommandNumber::open_marking_code_registration_session,
                      CommandNumber::close_marking_code_registration_session, CommandNumber::request_marking_code,
                      CommandNumber::get_marking_code_processing_result, CommandNumber::confirm_marking_code}) {
    EXPECT_NE(table.row(number), nullptr) << kCommandNames[static_cast<std::size_t>(number)];
  }
  v3004::DispatchTable twice;
  twice.add(CommandNumber::close, table.row(CommandNumber::close));
  EXPECT_THROW(twice.add(CommandNumber::close, table.row(CommandNumber::close)), std::logic_error);
}

TEST(Handler, FiscalDriveFfdByTheDrivesVersion) {
  struct Case {
    std::uint8_t current;
    std::uint8_t max;
    std::optional<FiscalDriveFfd> ffd;
    std::string error;  // the reply text of the error when no format
  };
  const Case cases[] = {
      {0, 2, {}, "ФН не зарегистрирован."}, {0, 4, {}, "ФН не зарегистрирован."},
      {1, 4, FiscalDriveFfd::ffd105, ""},   {2, 2, FiscalDriveFfd::ffd105, ""},
      {2, 4, FiscalDriveFfd::ffd105, ""},   {4, 4, FiscalDriveFfd::ffd12, ""},
      {3, 4, {}, "Неподдерживаемая версия ФФД ФН."}, {5, 5, {}, "Неподдерживаемая версия ФФД ФН."},
  };
  for (const auto& c : cases) {
    OneCService service;
    service.tb.kkt.emulator.edit([&](kkt_emulator::State& state) {
      state.fs_docs.ffd_current = c.current;
      state.fs_docs.ffd_max = c.max;
    });
    const auto ffd = TestBackend::run(fiscal_drive_ffd(service.context.device));
    if (c.ffd) {
      EXPECT_EQ(ffd, *c.ffd) << int(c.current);
    } else {
      ASSERT_FALSE(ffd) << int(c.current);
      EXPECT_EQ(ffd.error().text(), c.error);
      EXPECT_EQ(ffd.error().reply_code(), 1u);
    }
  }
}

TEST(Handler, FiscalDriveFfdWithoutAVersionOrWithAFailingRegister) {
  {
    OneCService service;
    service.tb.kkt.reply(0, 1);  // the drive does not know the request
    EXPECT_EQ(TestBackend::run(fiscal_drive_ffd(service.context.device)), FiscalDriveFfd::ffd105);
  }
  {
    OneCService service;
    service.tb.kkt.reply(4, 1);  // the register answers in the drive's place: its link to the drive failed
    EXPECT_EQ(TestBackend::run(fiscal_drive_ffd(service.context.device)), FiscalDriveFfd::ffd105);
  }
  {
    OneCService service;
    service.tb.kkt.disconnect();
    const auto ffd = TestBackend::run(fiscal_drive_ffd(service.context.device));
    ASSERT_FALSE(ffd);
    EXPECT_NE(ffd.error().get<ApiError::KktError>(), nullptr);
    EXPECT_EQ(ffd.error().reply_code(), 100u);
  }
}

// What a probe row received, to see the record the operation gets.
ProcessReceiptRequest received;
boost::asio::awaitable<std::string> probe_row(const ServiceContext&, CommandV3004 command) {
  received = command.record<ProcessReceiptRequest>();
  co_return std::string(R"({"status":"ok","response":{"response_xml":"<R/>"}})");
}

const std::string kReceiptXml =
    R"(<CheckPackage><Parameters CustomerInfo="Иванов Иван" CustomerINN="7707083893" OperationType="1" /></CheckPackage>)";

TEST(Handler, ReceiptRequestsAreLoggedMaskedWhileTheOperationGetsTheValues) {
  OneCService service;
  LogCapture log(util::log::Level::debug);
  received = {};
  const CommandV3004 command{CommandNumber::process_receipt, ProcessReceiptRequest{"ORMIX_KKT_0", false, kReceiptXml}};
  const auto reply = TestBackend::run(run_row(service.context, &probe_row, command));
  EXPECT_EQ(received.receipt_data_xml, kReceiptXml);
  const auto lines = log.lines("debug [tessel_service::api::v3004] ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "debug [tessel_service::api::v3004] receipt request: ProcessReceiptRequest { device_id: \"ORMIX_KKT_0\", "
            "no_print: false, receipt_data_xml: \"<CheckPackage><Parameters CustomerInfo=\\\"****\\\" "
            "CustomerINN=\\\"****\\\" OperationType=\\\"1\\\" /></CheckPackage>\" }");
  EXPECT_EQ(lines[1], "debug [tessel_service::api::v3004] receipt response: " + reply);
}

TEST(Handler, WithTheDebugLevelOffNothingIsMaskedOrWritten) {
  OneCService service;
  LogCapture log(util::log::Level::info);
  received = {};
  const CommandV3004 command{CommandNumber::process_receipt, ProcessReceiptRequest{"ORMIX_KKT_0", true, kReceiptXml}};
  TestBackend::run(run_row(service.context, &probe_row, command));
  EXPECT_EQ(received.receipt_data_xml, kReceiptXml);
  EXPECT_TRUE(log.lines().empty());
}

TEST(Handler, CorrectionRequestsHaveTheirOwnWords) {
  OneCService service;
  LogCapture log(util::log::Level::debug);
  const CommandV3004 command{CommandNumber::process_receipt_correction,
                             ProcessReceiptCorrectionRequest{"ORMIX_KKT_0", kReceiptXml}};
  auto row = [](const ServiceContext&, CommandV3004) -> boost::asio::awaitable<std::string> { co_return "R"; };
  TestBackend::run(run_row(service.context, row, command));
  const auto lines = log.lines("debug [tessel_service::api::v3004] ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("debug [tessel_service::api::v3004] receipt correction request: "
                                   "ProcessReceiptCorrectionRequest { device_id: \"ORMIX_KKT_0\", "
                                   "receipt_correction_data_xml: \"<CheckPackage><Parameters CustomerInfo=\\\"****\\\""));
  EXPECT_EQ(lines[1], "debug [tessel_service::api::v3004] receipt correction response: R");
}

TEST(Handler, TaskRunsOnTheRuntime) {
  OneCService service;
  const auto reply = service.runtime->block_on(handle_v3004_task(service.context.clone(), ""));
  EXPECT_EQ(reply, parse_error_reply());
}

}  // namespace
}  // namespace tessel_service::api
