// The interface 3.4 handler over the emulated register: unreadable requests, unfilled rows, the
// format choice by the drive's version, the debug records of receipts, and the register lock of a
// request that is dropped.

#include "api/v3004/handler.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>

#include "api/one_c_test_support.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v3004/dispatch.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using testing::OneCService;
using testing::TestBackend;
using util::log::LogCapture;

TEST(Handler, EmptyBodyIsRefusedWithoutARecord) {
  OneCService service;
  LogCapture log;
  // The empty text is refused before parsing, so the log stays empty.
  EXPECT_EQ(service.handle(""), parse_error_reply());
  EXPECT_TRUE(log.lines().empty());
}

TEST(Handler, UnreadableBodyIsRefusedAndLogged) {
  OneCService service;
  LogCapture log;
  // A single space passes the empty check but is not a command, so read_command fails and one
  // error record is written under the api target.
  EXPECT_EQ(service.handle(" "), R"({"status":"error","code":400,"reason":"Ошибка разбора тела запроса."})");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error [tessel_service::api] cannot parse command: ")) << lines[0];
}

// An empty DispatchTable has no rows, so even a well-formed command gets the unknown-operation
// reply, and the unchanged frame count shows the register was never asked.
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
  // Each listed number must have a row in the registration table; a DispatchTable also refuses a
  // second row for a number it already has, throwing logic_error.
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
    // kCommandNames is indexed by the enum value, so a failure names the command whose row is
    // missing.
    EXPECT_NE(table.row(number), nullptr) << kCommandNames[static_cast<std::size_t>(number)];
  }
  v3004::DispatchTable twice;
  twice.add(CommandNumber::close, table.row(CommandNumber::close));
  EXPECT_THROW(twice.add(CommandNumber::close, table.row(CommandNumber::close)), std::logic_error);
}

// fiscal_drive_ffd chooses by the version in force: 0 means an unregistered drive whatever the
// maximum is, 1 and 2 give FFD 1.05, 4 gives FFD 1.2, and 3 or 5 are unsupported even when the
// maximum is 4. Each refusal has reply code 1.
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
    // The drive's version pair is set in the emulator before the query, so each case starts from a
    // fresh service.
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

// A drive that does not know the request, or a register answering in its place, counts as FFD
// 1.05; only a lost register link fails, as KktError with reply code 100.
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
// Keeps the record the row was given and answers with a fixed ok reply, so a test can compare what
// the operation saw with what was logged.
boost::asio::awaitable<std::string> probe_row(const ServiceContext&, CommandV3004 command) {
  received = command.record<ProcessReceiptRequest>();
  co_return std::string(R"({"status":"ok","response":{"response_xml":"<R/>"}})");
}

// Two customer attributes that masking must hide and one, OperationType, that it must leave as it
// is.
const std::string kReceiptXml =
    R"(<CheckPackage><Parameters CustomerInfo="Иванов Иван" CustomerINN="7707083893" OperationType="1" /></CheckPackage>)";

// run_row is called directly with a function pointer: the probe must get the XML unmasked, while
// the two debug records show the masked request and then the exact reply.
TEST(Handler, ReceiptRequestsAreLoggedMaskedWhileTheOperationGetsTheValues) {
  OneCService service;
  LogCapture log(util::log::Level::debug);
  received = {};
  const CommandV3004 command{CommandNumber::process_receipt, ProcessReceiptRequest{"ORMIX_KKT_0", false, kReceiptXml}};
  const auto reply = TestBackend::run(run_row(service.context, &probe_row, command));
  EXPECT_EQ(received.receipt_data_xml, kReceiptXml);
  // Only the records that start with the v3004 debug prefix are counted.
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
  // At info level run_row takes its direct path, so nothing is written and the record still
  // arrives unmasked.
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
  // A lambda without captures converts to the plain function pointer that run_row takes.
  auto row = [](const ServiceContext&, CommandV3004) -> boost::asio::awaitable<std::string> { co_return "R"; };
  TestBackend::run(run_row(service.context, row, command));
  const auto lines = log.lines("debug [tessel_service::api::v3004] ");
  ASSERT_EQ(lines.size(), 2u);
  // The correction record has no no_print field, and its words are "receipt correction" in both
  // records.
  EXPECT_TRUE(lines[0].starts_with("debug [tessel_service::api::v3004] receipt correction request: "
                                   "ProcessReceiptCorrectionRequest { device_id: \"ORMIX_KKT_0\", "
                                   "receipt_correction_data_xml: \"<CheckPackage><Parameters CustomerInfo=\\\"****\\\""));
  EXPECT_EQ(lines[1], "debug [tessel_service::api::v3004] receipt correction response: R");
}

TEST(Handler, TaskRunsOnTheRuntime) {
  OneCService service;
  // handle_v3004_task takes the context by value, so it gets a clone; the empty text shows the
  // parse-failure reply comes back through the spawned task on the runtime.
  const auto reply = service.runtime->block_on(handle_v3004_task(service.context.clone(), ""));
  EXPECT_EQ(reply, parse_error_reply());
}

// The service over a fiscalised FFD 1.2 register with shift 3 open and the device id opened.
struct FiscalService : OneCService {
  FiscalService()
      : OneCService(backend::fiscal::testing::with_drive_registration(backend::fiscal::testing::register_state(4, true))) {
    // The device id must be opened and the backend connected before a receipt can be registered
    // through the handler.
    EXPECT_EQ(TestBackend::run(api::open(context)), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
    EXPECT_TRUE(TestBackend::run(connect_backend(context)));
  }
  // A "processReceipt" request carrying `xml`.
  static std::string receipt_request(std::string_view xml) {
    // Backslashes and double quotes are escaped so the XML fits inside a JSON string;
    // CashierName="Кассир" becomes CashierName=\"Кассир\".
    std::string quoted;
    for (const char c : xml) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    // no_print is true here.
    return testing::command_text("processReceipt",
                                 R"({"device_id":"ORMIX_KKT_0","no_print":true,"receipt_data_xml":")" + quoted + "\"}");
  }
};

// The customer as the check carries it: the e-mail among the parameters (the name and INN there
// are read by nobody, and masked all the same), the name and INN in the customer's details.
const std::string kCustomerSale =
    R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0" OperationType="1" CustomerInfo="Петров Пётр" )"
    R"(CustomerINN="500100732259" CustomerEmail="petrov@example.ru" />)"
    R"(<CustomerDetail Info="Петров Пётр" INN="500100732259" DateOfBirth="1980-02-01" />)"
    R"(<Positions><FiscalString Name="Чай" Quantity="1" PriceWithDiscount="10" )"
    R"(AmountWithDiscount="10" VATRate="20" VATAmount="1.67" MeasureOfQuantity="0" PaymentMethod="4" )"
    R"(CalculationSubject="1" /></Positions><Payments ElectronicPayment="10" /></CheckPackage>)";

// Through the handler and the real operation: the debug record hides the customer while the
// registered receipt holds the values.
TEST(Handler, AReceiptIsLoggedMaskedAndRegisteredWithTheCustomer) {
  // The real handler and receipt operation run end to end, and the debug level is on, so the
  // masking path is taken.
  FiscalService service;
  LogCapture log(util::log::Level::debug);
  const auto reply = service.handle(FiscalService::receipt_request(kCustomerSale));
  ASSERT_TRUE(reply.starts_with(R"({"status":"ok","response":{"response_xml":")")) << reply;
  const auto requests = log.lines("debug [tessel_service::api::v3004] receipt request: ");
  ASSERT_EQ(requests.size(), 1u) << ::testing::PrintToString(log.lines());
  // The attributes are masked both in Parameters and in CustomerDetail, where DateOfBirth is
  // hidden too.
  EXPECT_NE(requests[0].find(R"(CustomerInfo=\"****\" CustomerINN=\"****\")"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find(R"(<CustomerDetail Info=\"****\" INN=\"****\" DateOfBirth=\"****\")"),
            std::string::npos)
      << requests[0];
  // "Петров" matches both forms of the name, so no log record of any level may hold any of these
  // values.
  const std::string_view values[] = {"Петров", "500100732259", "petrov@example.ru", "1980-02-01"};
  for (const auto& line : log.lines()) {
    for (const auto value : values) EXPECT_EQ(line.find(value), std::string::npos) << line;
  }
  // The newest document row must hold all four values, so the masking never reached what was
  // registered.
  const auto stored = service.tb.rows("SELECT data FROM document ORDER BY id DESC LIMIT 1");
  ASSERT_EQ(stored.size(), 1u);
  for (const auto value : values) EXPECT_NE(stored[0].find(value), std::string::npos) << value << " " << stored[0];
}

// A receipt request dropped (cancelled) while it holds the register lock and waits for the
// register: the lock is free once it has ended, and the next request registers.
TEST(Handler, ARequestDroppedWhileHoldingTheRegisterLockFreesIt) {
  FiscalService service;
  // The register lock the receipt operation takes, probed from outside to see when the request
  // holds it.
  auto& lock = *service.context.service_object.kkt_lock;
  // The document count before the dropped request, so the test can show it registered nothing.
  const auto documents = service.tb.scalar("SELECT COUNT(*) FROM document");
  // The drive's format query comes under the lock; its answer takes long enough to cancel.
  service.tb.kkt.emulator.inject_for(kkt_device::testing::fs_command(0x3A),
                                     {kkt_emulator::FaultKind::delay, 0, std::chrono::milliseconds(500)});
  boost::asio::io_context io;
  boost::asio::cancellation_signal cancel;
  bool ended = false;
  std::exception_ptr failure;
  // handle_v3004 is spawned rather than handle_v3004_task, because the task variant binds an empty
  // slot and the cancel would never reach the request.
  boost::asio::co_spawn(io, handle_v3004(service.context, FiscalService::receipt_request(kCustomerSale)),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, std::string) {
                          ended = true;
                          failure = error;
                        }));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool held = false;
  // The io_context is stepped until a failed try_lock shows the request holds the lock, the
  // request ends, or ten seconds pass.
  while (!held && !ended && std::chrono::steady_clock::now() < limit) {
    io.run_one_for(std::chrono::milliseconds(5));
    held = !lock.try_lock();
  }
  // On failure too the run goes on to its end: the delayed answer must find the io_context alive.
  EXPECT_TRUE(held) << "the request took the lock";
  // A terminal cancel is sent while the request waits for the delayed answer under the lock.
  cancel.emit(boost::asio::cancellation_type::terminal);
  while (!ended && std::chrono::steady_clock::now() < limit) io.run_one_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(ended);
  EXPECT_TRUE(failure) << "the request ended by the cancel";
  // After the cancel the lock is free and no document was added, and the next request registers
  // normally.
  EXPECT_TRUE(lock.try_lock().has_value());
  EXPECT_EQ(service.tb.scalar("SELECT COUNT(*) FROM document"), documents);
  const auto reply = service.handle(FiscalService::receipt_request(kCustomerSale));
  EXPECT_TRUE(reply.starts_with(R"({"status":"ok","response":{"response_xml":")")) << reply;
}

}  // namespace
}  // namespace tessel_service::api
