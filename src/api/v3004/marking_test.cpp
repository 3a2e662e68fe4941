// Interface 3.4's marking-code commands: the code request table, the two result tables, and the
// five commands over an emulated FFD 1.2 drive registered offline (the drive checks the codes,
// no marking system is asked).

#include "api/v3004/marking.hpp"

#include <gtest/gtest.h>

#include "api/data/v3004/marking_request.hpp"
#include "api/one_c_test_support.hpp"
#include "api/open_devices.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/marking/test_support.hpp"
#include "util/base64.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api::v3004 {
namespace {

using backend::marking::CheckRequest;
using backend::marking::FractionQuantity;
using backend::marking::ProcessingResult;
using backend::testing::TestBackend;

// Checks read_marking_request: the WaitForResult spelling, the uint8 range of the number
// attributes, how several RequestKM elements merge, and malformed input.
TEST(V3004MarkingRequest, TheCodeRequestTable) {
  const auto read = [](std::string xml) { return data::v3004::read_marking_request(xml).value(); };
  struct Flag {
    const char* value;
    std::optional<bool> wait;
  };
  // Only "true" in any letter case counts as true. "yes", "1" and the empty string read as false,
  // while a missing attribute gives nullopt.
  for (const auto& [value, wait] : std::initializer_list<Flag>{
           {"TRUE", true}, {"True", true}, {"true", true}, {"yes", false}, {"1", false}, {"", false}}) {
    EXPECT_EQ(read(std::string(R"(<RequestKM WaitForResult=")") + value + R"("/>)").waitForResult, wait) << value;
  }
  EXPECT_EQ(read("<RequestKM/>").waitForResult, std::nullopt);

  // An empty GUID and MarkingCode give a request equal to a default CheckRequest.
  EXPECT_EQ(read(R"(<RequestKM GUID="" MarkingCode=""/>)"), CheckRequest{});
  struct Number {
    const char* value;
    std::optional<std::uint8_t> number;
  };
  // PlannedStatus and MeasureOfQuantity must fit a uint8 written as an integer. "+2" gives 2 and
  // 255 is the top, while "2.0", "-1" and "257" give nullopt.
  for (const auto& [value, number] : std::initializer_list<Number>{
           {"2", 2}, {"+2", 2}, {"2.0", std::nullopt}, {"-1", std::nullopt}, {"257", std::nullopt}, {"255", 255}}) {
    const auto request = read(std::string(R"(<RequestKM PlannedStatus=")") + value + R"(" MeasureOfQuantity=")" +
                              value + R"("/>)");
    EXPECT_EQ(request.planningProductStatus, number) << value;
    EXPECT_EQ(request.measure, number) << value;
  }

  // The merged result: the last GUID, g1, with the code and quantity kept from g0 and the fraction
  // wherever it appears.
  CheckRequest expected;
  expected.uid = "g1";
  expected.rawBarcodeBase64 = "QUJD";
  expected.quantity = 2.5;
  expected.planningProductStatus = 2;
  expected.fractionQuantity = FractionQuantity{1, 3};
  // A later RequestKM keeps what it lacks; the fraction counts before and after it, last wins.
  EXPECT_EQ(read(R"(<R><FractionalQuantity Numerator="1" Denominator="3"/>)"
                 R"(<X><RequestKM GUID="g0" MarkingCode="QUJD" Quantity="2.5"/></X><RequestKM GUID="g1" PlannedStatus="2"/></R>)"),
            expected);
  // Here the fraction comes after both RequestKM elements and still applies, so element order does
  // not matter for it.
  EXPECT_EQ(read(R"(<R><RequestKM GUID="g0" MarkingCode="QUJD" Quantity="2.5"/><RequestKM GUID="g1" PlannedStatus="2"/>)"
                 R"(<FractionalQuantity Numerator="1" Denominator="3"/></R>)"),
            expected);

  // Each of the two malformed inputs, empty text and an unclosed tag, is refused and logs exactly
  // one read-xml warning.
  util::log::LogCapture log;
  EXPECT_FALSE(data::v3004::read_marking_request(""));
  EXPECT_FALSE(data::v3004::read_marking_request("<RequestKM"));
  EXPECT_EQ(log.lines("warning [tessel_service::api::data::v3004] read xml error: ").size(), 2u);
}

// Byte-exact output, including the XML declaration and the attribute order.
TEST(V3004MarkingTables, Golden) {
  EXPECT_EQ(request_km_result_table({true, false, std::nullopt}).value(),
            R"(<?xml version="1.0" encoding="utf-8"?><RequestKMResult Checking="true" CheckingResult="false" />)");
  ProcessingResult result;
  result.uid = "g1";
  result.result = true;
  result.checkMarkingCodeResult = 15;
  result.requestProcessingCode = 0;
  EXPECT_EQ(processing_km_result_table(result).value(),
            R"(<?xml version="1.0" encoding="utf-8"?><ProcessingKMResult guid="g1" Result="true" ResultCode="15" )"
            R"(HandleCode="0" />)");
  // Setting productStatus adds StatusInfo="2" between ResultCode and HandleCode.
  result.productStatus = 2;
  EXPECT_EQ(processing_km_result_table(result).value(),
            R"(<?xml version="1.0" encoding="utf-8"?><ProcessingKMResult guid="g1" Result="true" ResultCode="15" )"
            R"(StatusInfo="2" HandleCode="0" />)");
}

// The service over an FFD 1.2 drive registered offline, its session's tasks on a runtime of
// their own that ends after the service.
struct Marking {
  // Members are built in declaration order (tasks, runtime, tb, context, id), not in the order of
  // this list. That lets `context` use `tb` and `tasks`.
  Marking()
      : tb(state()),
        context(with_task_executor(tb, tasks), runtime, {}),
        id(register_device(context.open_devices)) {
    auto& flag = *tb.backend.missing_documents;
    // If begin_pass yields a pass, it is ended at once with true, before any command runs.
    if (const auto pass = flag.begin_pass()) flag.end_pass(*pass, true);
  }
  // Clears the backend's marking session when the fixture ends, so no open session is left behind.
  ~Marking() { backend::marking::codes::clear_session(*tb.backend.marking_session); }

  static kkt_emulator::State state() {
    auto registration = backend::fiscal::testing::shop_registration();
    registration.offlineMode = true;
    // The registration is switched to offline mode first, so the drive checks the codes itself and
    // no marking system is asked.
    auto s = kkt_device::testing::fiscal_state(4, true, 3, registration, backend::fiscal::testing::kLastDocument);
    // The shift is stamped as opened at the current time.
    s.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix());
    return backend::fiscal::testing::with_drive_registration(std::move(s));
  }
  // The executor is set on tb.backend first; the returned copy of the Backend then carries the
  // task runtime's executor into the context.
  static backend::Backend with_task_executor(TestBackend& tb, backend::marking::testing::TaskRuntime& tasks) {
    tb.backend.executor = tasks.executor();
    return tb.backend;
  }

  // Each helper drives one command coroutine to completion and returns its JSON reply text.
  std::string run(boost::asio::awaitable<std::string> operation) { return TestBackend::run(std::move(operation)); }
  std::string open() { return run(open_marking_session(context, {id})); }
  std::string close() { return run(close_marking_session(context, {id})); }
  std::string request(std::string xml) { return run(request_marking_code(context, {id, std::move(xml)})); }
  std::string result() { return run(get_marking_code_result(context, {id})); }
  std::string confirm(std::string uid, std::int32_t type) {
    return run(confirm_marking_code(context, {id, std::move(uid), type}));
  }

  // Declared first, so it is constructed before and destroyed after the service members that use
  // its executor.
  backend::marking::testing::TaskRuntime tasks;
  std::shared_ptr<Runtime> runtime = Runtime::start(2).value();
  TestBackend tb;
  ServiceContext context;
  std::string id;
};

// Builds a RequestKM for `uid` with the base64 of the EAN-13 test code, planned status 1 and
// waiting asked.
std::string code_request(std::string uid) {
  return R"(<RequestKM GUID=")" + uid + R"(" MarkingCode=")" + util::base64::encode(std::string_view(backend::marking::testing::kEan13)) +
         R"(" PlannedStatus="1" WaitForResult="true"/>)";
}

// Walks one session in order. The result is refused before open and again before any request; then
// come request, result with guid g1, confirm and close.
TEST(V3004MarkingCommands, ASessionOfOneCode) {
  Marking service;
  EXPECT_EQ(service.result(), R"({"status":"error","code":1,"reason":"Сессия регистрации КМ должна быть открыта."})");
  EXPECT_EQ(service.open(), api::testing::kOkNull);
  EXPECT_EQ(service.result(), R"({"status":"error","code":1,"reason":"Запрос КМ не был выполнен."})");
  const auto requested = service.request(code_request("g1"));
  EXPECT_TRUE(requested.starts_with(
      R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><RequestKMResult Checking=\")"))
      << requested;
  EXPECT_NE(requested.find(R"(CheckingResult=\")"), std::string::npos) << requested;
  const auto result = service.result();
  EXPECT_TRUE(result.starts_with(
      R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?><ProcessingKMResult guid=\"g1\" )"))
      << result;
  EXPECT_NE(result.find(R"(,"request_status":)"), std::string::npos) << result;
  EXPECT_EQ(service.confirm("g1", 0), api::testing::kOkNull);
  EXPECT_EQ(service.close(), api::testing::kOkNull);
}

// Each type gets a fresh fixture, so exactly one confirm payload is recorded per run.
TEST(V3004MarkingCommands, OnlyConfirmationTypeZeroAccepts) {
  using backend::marking::testing::kConfirmCode;
  std::vector<std::vector<std::uint8_t>> sent;
  for (const std::int32_t type : {0, 1, 2, -1}) {
    Marking service;
    ASSERT_EQ(service.open(), api::testing::kOkNull);
    ASSERT_TRUE(service.request(code_request("g")).starts_with(R"({"status":"ok")"));
    EXPECT_EQ(service.confirm("g", type), api::testing::kOkNull) << type;
    const auto payloads = service.tb.kkt.payloads_of(kConfirmCode);
    ASSERT_EQ(payloads.size(), 1u) << type;
    sent.push_back(payloads[0]);
  }
  // The payload for 0 differs from the one for 1, while 1, 2 and -1 produce the same bytes.
  EXPECT_NE(sent[0], sent[1]) << "acceptance and refusal differ at the drive";
  EXPECT_EQ(sent[1], sent[2]);
  EXPECT_EQ(sent[1], sent[3]);
}

// Refusals that must come before the marking service: malformed XML, and unknown device ids for
// request, confirm and close.
TEST(V3004MarkingCommands, RefusalsBeforeTheService) {
  Marking service;
  util::log::LogCapture log;
  EXPECT_EQ(service.open(), api::testing::kOkNull);
  const auto before = service.tb.kkt.commands().size();
  EXPECT_EQ(service.request("<RequestKM"), R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
  // The drive's command count is unchanged, which shows the parse failure stopped before the
  // service.
  EXPECT_EQ(service.tb.kkt.commands().size(), before) << "the marking service was not called";
  // An unknown id makes check_device_id refuse before the lock is taken.
  service.id = "nobody";
  EXPECT_EQ(service.request(code_request("g")), api::testing::kUnknownDevice);
  EXPECT_EQ(service.confirm("g", 0), api::testing::kUnknownDevice);
  EXPECT_EQ(service.close(), api::testing::kUnknownDevice);
}

}  // namespace
}  // namespace tessel_service::api::v3004
