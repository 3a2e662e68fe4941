// The method frame through the built library and the fake host, against the real v3 channel
// server answering from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <variant>

#include "misc_util/sensetive_info.hpp"
#include "ormix_tessel_ext/test_support.hpp"
#include "util/utf.hpp"

namespace ormix_tessel_ext {
namespace {

namespace tag = fake_1c_host::tag;
using fake_1c_host::Params;
using testing::ScriptedService;

// The text that preset_last_error leaves as the last error (code 2); a case that expects no new
// error checks that this text is still there, so a method that wrongly overwrote the last error
// shows up.
constexpr std::string_view kSentinelError = "Отсутствует обязательный параметр 'Имя'";
// A success reply whose payload is null, enough for methods that only need the status.
constexpr std::string_view kOkNull = R"({"status":"ok","response":null})";
// The error text paired with code -1 when no service answers.
constexpr std::string_view kConnection = "Ошибка связи с основной частью драйвера ККТ.";

// Each test gets a fresh component made from the built add-in, with a memory manager the tests can
// inspect and make refuse allocations.
class MethodFrame : public ::testing::Test {
 protected:
  // component_ is built from memory_; this works because memory_ is declared before component_ and
  // so is constructed first.
  MethodFrame() : component_(*fake_1c_host::Component::create(testing::addin(), memory_)) {}

  // Every call in these tests goes through CallAsFunc on this extender, with the method's index as
  // the first argument.
  ILanguageExtenderBase* ext() { return component_.extender(); }

  // Leaves a known last error behind (SetParameter without a name: code 2).
  void preset_last_error() {
    // An I4 where a name is expected and an empty value: method 4 rejects it, which sets the last
    // error to kSentinelError with code 2.
    Params params;
    params.i4(1).empty();
    auto result = fake_1c_host::empty_variant();
    // ASSERT_TRUE in a void helper returns only from the helper on failure, so the calling test
    // goes on running.
    ASSERT_TRUE(ext()->CallAsFunc(4, result.host(), params.data(), 2));
  }
  // Takes the last error: text and code (0 and "" when none).
  std::pair<std::string, std::int32_t> take_last_error() {
    // Method 2 is called with one empty parameter; the text arrives in that parameter and the code
    // in the return value.
    Params params;
    params.empty();
    auto result = fake_1c_host::empty_variant();
    EXPECT_TRUE(ext()->CallAsFunc(2, result.host(), params.data(), 1));
    // A non-text output becomes "<not text>", so it compares unequal to any expected text instead
    // of failing to unwrap.
    return {fake_1c_host::text_of(params[0]).value_or("<not text>"), result.i4()};
  }

  platform::testing::TestNamespace names_;
  fake_1c_host::MemoryManager memory_;
  fake_1c_host::Component component_;
};

// One row of the Table test; fields are given positionally in the order declared, so a row that
// sets error must also spell out call and returned.
struct FrameCase {
  std::string_view name;
  // The method index passed to CallAsFunc.
  long method;
  // Fills the parameter array in order; the number of values added is the count passed to the
  // call.
  std::function<void(Params&)> params;
  std::optional<std::string_view> reply;  // absent: no service runs
  // What CallAsFunc itself must return; when it is false and returned is absent, the result must
  // also stay Empty.
  bool call = true;
  std::optional<bool> returned;           // the Boolean return value; absent: untouched
  std::optional<std::pair<std::string_view, std::int32_t>> error;  // absent: the preset one stays
  std::optional<std::string_view> request;                         // absent: nothing sent
};

// Each row presets the last error, runs one call, then checks the return, the last error and
// exactly which requests reached the service.
TEST_F(MethodFrame, Table) {
  // Also checked when the device id arrives as a number rather than a text.
  const std::string kParam2 = "Отсутствует обязательный параметр 'ИДУстройства'";
  // Worked rows: method 12 with two values instead of three fails the call and leaves the preset
  // error; operation types 0 and 4 are refused as unknown while 1.0 as R8 counts as absent; I4 500
  // is sent as amount 500.0 while the text "500" is refused; an error reply surfaces its reason
  // with code -1.
  const FrameCase cases[] = {
      {"wrong count keeps the last error", 12, [](Params& p) { p.wide("D").wide("x"); }, kOkNull, false},
      {"one too many", 22, [](Params& p) { p.wide("D").wide("x"); }, kOkNull, false},
      {"OperationFN type 0", 11, [](Params& p) { p.wide("D").i4(0).wide("x"); }, kOkNull, true, false,
       std::pair{"Неизвестный 'ТипОперации'", 2}},
      {"OperationFN type 4", 11, [](Params& p) { p.wide("D").i4(4).wide("x"); }, kOkNull, true, false,
       std::pair{"Неизвестный 'ТипОперации'", 2}},
      {"OperationFN type 1.0", 11, [](Params& p) { p.wide("D").r8(1.0).wide("x"); }, kOkNull, true, false,
       std::pair{"Отсутствует обязательный параметр 'ТипОперации'", 2}},
      {"OperationFN type 2", 11, [](Params& p) { p.wide("D").i4(2).wide("<F/>"); }, kOkNull, true, true, std::nullopt,
       R"({"version":"v3004","command":"doFiscalStorageOperation","data":{"device_id":"D","operation_type":2,"fiscal_report_data_xml":"<F/>"}})"},
      {"device id as a number", 6, [](Params& p) { p.i4(5); }, kOkNull, true, false,
       std::pair{std::string_view(kParam2), 2}},
      {"Электронно as I4", 14, [](Params& p) { p.wide("D").i4(1).empty().empty(); }, kOkNull, true, false,
       std::pair{"Отсутствует параметр 'Электронно'", 2}},
      {"ProcessCheck without a device id", 14, [](Params& p) { p.i4(1).boolean(false).wide("<P/>").empty(); }, kOkNull,
       true, false, std::pair{std::string_view(kParam2), 2}},
      {"ProcessCheck", 14, [](Params& p) { p.wide("D").boolean(true).wide("<P a=\"1\"/>").empty(); },
       R"({"status":"ok","response":{"response_xml":"<R/>"}})", true, true, std::nullopt,
       R"({"version":"v3004","command":"processReceipt","data":{"device_id":"D","no_print":true,"receipt_data_xml":"<P a=\"1\"/>"}})"},
      {"ДанныеЧека absent", 14, [](Params& p) { p.wide("D").boolean(false).empty().empty(); }, kOkNull, true, false,
       std::pair{"Отсутствует параметр 'ДанныеЧека'", 2}},
      {"CashInOutcome I4 500", 17, [](Params& p) { p.wide("D").wide("r").i4(500); }, kOkNull, true, true, std::nullopt,
       R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"D","request_xml":"r","amount":500.0}})"},
      {"CashInOutcome text", 17, [](Params& p) { p.wide("D").wide("r").wide("500"); }, kOkNull, true, false,
       std::pair{"Отсутствует параметр 'Сумма'", 2}},
      {"ConfirmKM double", 28, [](Params& p) { p.wide("D").wide("R").r8(1); }, kOkNull, true, false,
       std::pair{"Отсутствует параметр 'ТипПодтверждения'", 2}},
      {"ConfirmKM id first", 28, [](Params& p) { p.wide("D").empty().r8(1); }, kOkNull, true, false,
       std::pair{"Отсутствует параметр 'ИдентификаторЗапроса'", 2}},
      {"ConfirmKM -1", 28, [](Params& p) { p.wide("D").narrow("R").i4(-1); }, kOkNull, true, true, std::nullopt,
       R"({"version":"v3004","command":"confirmMarkingCode","data":{"device_id":"D","request_id":"R","confirmation_type":-1}})"},
      {"SetParameter 30.0", 4, [](Params& p) { p.wide("N").r8(30.0); }, kOkNull, true, true, std::nullopt,
       R"({"version":"v3004","command":"setParameter","data":{"name":"N","value":"30"}})"},
      {"SetParameter empty value", 4, [](Params& p) { p.wide("N").empty(); }, kOkNull, true, true, std::nullopt,
       R"({"version":"v3004","command":"setParameter","data":{"name":"N","value":"<EMPTY>"}})"},
      {"service error reply", 12, [](Params& p) { p.wide("D").wide("x").empty(); },
       R"({"status":"error","code":7,"reason":"Смена уже открыта"})", true, false, std::pair{"Смена уже открыта", -1},
       R"({"version":"v3004","command":"openShift","data":{"device_id":"D","request_xml":"x"}})"},
      {"no service", 22, [](Params& p) { p.wide("D"); }, std::nullopt, true, false, std::pair{kConnection, -1}},
      {"garbage reply", 22, [](Params& p) { p.wide("D"); }, "{]", true, false,
       std::pair{"Ошибка при разборе ответа сервиса ККТ.", -1},
       R"({"version":"v3004","command":"openCashDrawer","data":{"device_id":"D"}})"},
      {"empty reply", 22, [](Params& p) { p.wide("D"); }, "", true, false,
       std::pair{"Неожиданный или повреждённый ответ сервиса ККТ.", -1},
       R"({"version":"v3004","command":"openCashDrawer","data":{"device_id":"D"}})"},
      {"non-UTF-8 reply", 22, [](Params& p) { p.wide("D"); }, "\xff\xfe", true, false,
       std::pair{"Неожиданный или повреждённый ответ сервиса ККТ.", -1},
       R"({"version":"v3004","command":"openCashDrawer","data":{"device_id":"D"}})"},
      {"DoAdditionalAction", 9, [](Params& p) { p.wide("x"); }, std::nullopt, true, false},
      {"GetAdditionalActions", 8, [](Params& p) { p.empty(); }, std::nullopt, true, true},
  };
  // Rows run in sequence on one component, so each row depends on preset_last_error to reset the
  // shared last error.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The service exists only for this iteration; a row without a reply, such as "no service",
    // runs with nothing listening.
    std::optional<ScriptedService> service;
    if (c.reply) service.emplace(ScriptedService::always(std::string(*c.reply)));
    preset_last_error();
    Params params;
    c.params(params);
    auto result = fake_1c_host::empty_variant();
    // params.size() is the real count, which is how the count rows reach the method's arity check.
    EXPECT_EQ(ext()->CallAsFunc(c.method, result.host(), params.data(), params.size()), c.call);
    if (c.returned) {
      EXPECT_EQ(result.tag(), tag::kBool);
      EXPECT_EQ(result.boolean(), *c.returned);
    } else if (!c.call) {
      EXPECT_EQ(result.tag(), tag::kEmpty);
    }
    // The last error is always taken, so a row with no error expectation still proves the sentinel
    // survived.
    const auto error = take_last_error();
    if (c.error) EXPECT_EQ(error, (std::pair<std::string, std::int32_t>{std::string(c.error->first), c.error->second}));
    else EXPECT_EQ(error, (std::pair<std::string, std::int32_t>{std::string(kSentinelError), 2}));
    // With no service there are no requests; a row that expects a request but has no reply would
    // fail here.
    std::vector<std::string> sent;
    if (service) sent = service->requests();
    // Requests are compared as whole strings, so key order and number formatting, such as 500.0
    // for an I4 amount, are part of the check.
    if (c.request) EXPECT_EQ(sent, std::vector<std::string>{std::string(*c.request)});
    else EXPECT_TRUE(sent.empty());
  }
}

// Every method through parameter arrays the fake host lays out byte by byte (64 bytes apart, the
// tag at byte 60, a string's pointer at 0 and its length at 8): the request shows each input as
// read (numbers, both string kinds, Booleans), and the return value and every output carry their
// tag at byte 60 and their value at byte 0 (a text's length at 8).
struct Output {
  // Index of the parameter to inspect after the call.
  std::size_t position;
  // Expected tag of that parameter after the call.
  std::uint16_t tag;
  std::variant<std::string_view, std::int32_t> value;  // a text (exact), or a number
};
// One call in the layout test: the expected request, the return value, and the outputs to check.
struct LayoutCase {
  long method;
  std::function<void(Params&)> params;
  std::optional<std::string_view> request;  // absent: nothing sent
  std::uint16_t returned_tag;
  // Read with i4() whatever the tag, so a Boolean result is checked as 0 or 1.
  std::int32_t returned;  // a Boolean as 0 or 1
  std::vector<Output> outputs;
};

// Answers each command with a reply of its shape.
std::string reply_by_command(const std::string& request) {
  // 11 is the length of the prefix "command":" so at points at the name's first character, and the
  // name runs to the next quote; the request {"version":"v3004","command":"open"} gives "open".
  const auto at = request.find("\"command\":\"") + 11;
  const std::string command = request.substr(at, request.find('"', at) - at);
  // Matched by equality, so "open" never answers "openShift".
  const std::pair<std::string_view, std::string_view> replies[] = {
      {"getVersion", R"({"version":"4.0.2"})"},
      {"getParameters", R"({"data_xml":"<P/>"})"},
      {"open", R"({"device_id":"D1"})"},
      {"test", R"("Тест пройден")"},
      {"getKktData", R"({"kkt_data_xml":"<K/>"})"},
      {"getLineLength", R"({"len":48})"},
      {"getMarkingCodeProcessingResult", R"(["<r/>",2])"},
  };
  // A found name is wrapped as the payload of an ok envelope.
  for (const auto& [name, response] : replies)
    if (command == name) return R"({"status":"ok","response":)" + std::string(response) + "}";
  // These commands share one reply shape with a response_xml field.
  for (std::string_view name : {"openShift", "closeShift", "processReceipt", "processReceiptCorrection", "getCurrentStatus",
                                "processCurrentStateReport", "requestMarkingCode"})
    if (command == name) return R"({"status":"ok","response":{"response_xml":"<R/>"}})";
  // Every other command gets a null payload.
  return std::string(kOkNull);
}

// One service serves every row, so the rows run in order on one component and each checks only the
// requests it added.
TEST_F(MethodFrame, EveryMethodThroughThePlatformLayout) {
  ScriptedService service(reply_by_command);
  // Short names keep the rows below readable.
  constexpr auto B = tag::kBool, I = tag::kI4, W = tag::kPwstr, N = tag::kPstr;
  // Method 0 answers 3007 as an I4 without a request, and method 2 hands back the preset error;
  // methods 8 and 9 send nothing, 8 returning true with an empty narrow text and 9 returning
  // false.
  const LayoutCase cases[] = {
      {0, [](Params&) {}, std::nullopt, I, 3007, {}},
      {1, [](Params& p) { p.empty(); }, R"({"version":"v3004","command":"getVersion"})", B, 1, {}},
      {2, [](Params& p) { p.empty(); }, std::nullopt, I, 2, {{0, W, kSentinelError}}},
      {3, [](Params& p) { p.empty(); }, R"({"version":"v3004","command":"getParameters"})", B, 1, {{0, W, "<P/>"}}},
      {4, [](Params& p) { p.narrow("N").i4(-7); }, R"({"version":"v3004","command":"setParameter","data":{"name":"N","value":"-7"}})", B, 1, {}},
      {4, [](Params& p) { p.wide("Имя").boolean(true); },
       R"({"version":"v3004","command":"setParameter","data":{"name":"Имя","value":"true"}})", B, 1, {}},
      {4, [](Params& p) { p.wide("N").r8(2.5); }, R"({"version":"v3004","command":"setParameter","data":{"name":"N","value":"2.5"}})", B, 1, {}},
      {5, [](Params& p) { p.empty(); }, R"({"version":"v3004","command":"open"})", B, 1, {{0, W, "D1"}}},
      {6, [](Params& p) { p.narrow("D2"); }, R"({"version":"v3004","command":"close","data":{"device_id":"D2"}})", B, 1, {}},
      {7, [](Params& p) { p.empty().empty(); }, R"({"version":"v3004","command":"test"})", B, 1, {{0, W, "Тест пройден"}, {1, W, ""}}},
      {8, [](Params& p) { p.empty(); }, std::nullopt, B, 1, {{0, N, ""}}},
      {9, [](Params& p) { p.wide("x"); }, std::nullopt, B, 0, {}},
      {10, [](Params& p) { p.wide("D3").empty(); }, R"({"version":"v3004","command":"getKktData","data":{"device_id":"D3"}})", B, 1,
       {{1, W, "<K/>"}}},
      {11, [](Params& p) { p.narrow("D").i4(3).wide("<F/>"); },
       R"({"version":"v3004","command":"doFiscalStorageOperation","data":{"device_id":"D","operation_type":3,"fiscal_report_data_xml":"<F/>"}})",
       B, 1, {}},
      {12, [](Params& p) { p.wide("D").narrow("<I/>").empty(); },
       R"({"version":"v3004","command":"openShift","data":{"device_id":"D","request_xml":"<I/>"}})", B, 1, {{2, W, "<R/>"}}},
      {13, [](Params& p) { p.narrow("D").wide("<I/>").empty(); },
       R"({"version":"v3004","command":"closeShift","data":{"device_id":"D","request_xml":"<I/>"}})", B, 1, {{2, W, "<R/>"}}},
      {14, [](Params& p) { p.wide("D").boolean(true).narrow("<C/>").empty(); },
       R"({"version":"v3004","command":"processReceipt","data":{"device_id":"D","no_print":true,"receipt_data_xml":"<C/>"}})", B, 1,
       {{3, W, "<R/>"}}},
      {14, [](Params& p) { p.narrow("D").boolean(false).wide("<C/>").empty(); },
       R"({"version":"v3004","command":"processReceipt","data":{"device_id":"D","no_print":false,"receipt_data_xml":"<C/>"}})", B, 1,
       {{3, W, "<R/>"}}},
      {15, [](Params& p) { p.narrow("D").wide("<K/>").empty(); },
       R"({"version":"v3004","command":"processReceiptCorrection","data":{"device_id":"D","receipt_correction_data_xml":"<K/>"}})", B,
       1, {{2, W, "<R/>"}}},
      {16, [](Params& p) { p.wide("D").narrow("<T/>"); },
       R"({"version":"v3004","command":"printTextDocument","data":{"device_id":"D","data_xml":"<T/>"}})", B, 1, {}},
      {17, [](Params& p) { p.narrow("D").wide("<M/>").r8(12.5); },
       R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"D","request_xml":"<M/>","amount":12.5}})", B, 1, {}},
      {17, [](Params& p) { p.wide("D").narrow("<M/>").i4(-300); },
       R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"D","request_xml":"<M/>","amount":-300.0}})", B, 1, {}},
      {18, [](Params& p) { p.wide("D").narrow("<X/>"); },
       R"({"version":"v3004","command":"printXReport","data":{"device_id":"D","request_xml":"<X/>"}})", B, 1, {}},
      {19, [](Params& p) { p.narrow("D").wide("17"); },
       R"({"version":"v3004","command":"printDocumentCopy","data":{"device_id":"D","document_number":"17"}})", B, 1, {}},
      {20, [](Params& p) { p.wide("D").narrow("<S/>").empty(); },
       R"({"version":"v3004","command":"getCurrentStatus","data":{"device_id":"D","request_xml":"<S/>"}})", B, 1, {{2, W, "<R/>"}}},
      {21, [](Params& p) { p.narrow("D").wide("<S/>").empty(); },
       R"({"version":"v3004","command":"processCurrentStateReport","data":{"device_id":"D","request_xml":"<S/>"}})", B, 1,
       {{2, W, "<R/>"}}},
      {22, [](Params& p) { p.narrow("D4"); }, R"({"version":"v3004","command":"openCashDrawer","data":{"device_id":"D4"}})", B, 1, {}},
      {23, [](Params& p) { p.wide("D5").empty(); }, R"({"version":"v3004","command":"getLineLength","data":{"device_id":"D5"}})", B, 1,
       {{1, I, 48}}},
      {24, [](Params& p) { p.wide("D6"); },
       R"({"version":"v3004","command":"openMarkingCodeRegistrationSession","data":{"device_id":"D6"}})", B, 1, {}},
      {25, [](Params& p) { p.narrow("D7"); },
       R"({"version":"v3004","command":"closeMarkingCodeRegistrationSession","data":{"device_id":"D7"}})", B, 1, {}},
      {26, [](Params& p) { p.narrow("D").wide("<Q/>").empty(); },
       R"({"version":"v3004","command":"requestMarkingCode","data":{"device_id":"D","request_xml":"<Q/>"}})", B, 1, {{2, W, "<R/>"}}},
      {27, [](Params& p) { p.wide("D8").empty().empty(); },
       R"({"version":"v3004","command":"getMarkingCodeProcessingResult","data":{"device_id":"D8"}})", B, 1,
       {{1, W, "<r/>"}, {2, I, 2}}},
      {28, [](Params& p) { p.wide("D").narrow("R9").i4(1); },
       R"({"version":"v3004","command":"confirmMarkingCode","data":{"device_id":"D","request_id":"R9","confirmation_type":1}})", B, 1,
       {}},
  };
  // Method indices the rows reach, checked at the end against the full count.
  std::set<long> covered;
  // The number of requests already seen, so each row takes only the tail of service.requests().
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method));
    covered.insert(c.method);
    preset_last_error();
    Params params;
    c.params(params);
    auto result = fake_1c_host::empty_variant();
    // A refused call stops the test at the first failing row, since later checks would read unset
    // outputs.
    ASSERT_TRUE(ext()->CallAsFunc(c.method, result.host(), params.data(), params.size()));
    EXPECT_EQ(result.tag(), c.returned_tag);
    EXPECT_EQ(result.i4(), c.returned);
    for (const auto& out : c.outputs) {
      auto& value = params[out.position];
      EXPECT_EQ(value.tag(), out.tag) << "position " << out.position;
      if (const auto* number = std::get_if<std::int32_t>(&out.value)) {
        EXPECT_EQ(value.i4(), *number) << "position " << out.position;
        continue;
      }
      const auto text = std::get<std::string_view>(out.value);
      // An empty expected text means no block was handed over: null pointer and zero length, as
      // for method 7's second output.
      if (text.empty()) {
        EXPECT_EQ(value.pointer(), nullptr) << "position " << out.position;
        EXPECT_EQ(value.length(), 0u) << "position " << out.position;
      } else {
        EXPECT_EQ(fake_1c_host::text_of(value), text) << "position " << out.position;
      }
    }
    // The description's text, checked apart: its attribute shows the version the request read.
    if (c.method == 1) {
      EXPECT_EQ(params[0].tag(), W);
      const auto xml = fake_1c_host::text_of(params[0]).value_or("");
      EXPECT_NE(xml.find(R"(DriverVersion="4.0.2")"), std::string::npos) << xml;
      EXPECT_NE(xml.find(R"(DownloadURL="" )"), std::string::npos) << xml;
      // The log path is absolute and ends in a fixed file name under the logs directory.
      EXPECT_NE(xml.find(R"(LogPath="/)"), std::string::npos) << xml;
      EXPECT_NE(xml.find(R"(/ORMIX_KKT/1c_ext/logs/ormix_tessel_ext.log" />)"), std::string::npos) << xml;
    }
    const auto sent = service.requests();
    // Guards the iterator offset below: seen must not pass the number of requests.
    ASSERT_GE(sent.size(), seen);
    const std::vector<std::string> made(sent.begin() + static_cast<std::ptrdiff_t>(seen), sent.end());
    seen = sent.size();
    if (c.request) {
      EXPECT_EQ(made, std::vector<std::string>{std::string(*c.request)});
    } else {
      EXPECT_EQ(made, std::vector<std::string>{});
    }
  }
  // 29 distinct indices, 0 through 28, so every method has at least one row.
  EXPECT_EQ(covered.size(), 29u);
}

// A second take must find nothing: code 0 and a wide text with a null pointer.
TEST_F(MethodFrame, GetLastErrorTakesAndClears) {
  preset_last_error();
  EXPECT_EQ(take_last_error(), (std::pair<std::string, std::int32_t>{std::string(kSentinelError), 2}));
  Params params;
  params.empty();
  auto result = fake_1c_host::empty_variant();
  ASSERT_TRUE(ext()->CallAsFunc(2, result.host(), params.data(), 1));
  EXPECT_EQ(result.tag(), tag::kI4);
  EXPECT_EQ(result.i4(), 0);
  EXPECT_EQ(params[0].tag(), tag::kPwstr);
  EXPECT_EQ(params[0].pointer(), nullptr);
}

// A refused block leaves the variant as the host prepared it, and the call fails.
TEST_F(MethodFrame, RefusedHandOverLeavesTheVariantUntouched) {
  // Only Open reads this reply; GetLastError sends no request.
  ScriptedService service(ScriptedService::always(R"({"status":"ok","response":{"device_id":"D9"}})"));
  for (long method : {5L, 2L}) {  // Open's output, GetLastError's text
    preset_last_error();
    // With allocation refused, each method's output text can't be handed over, so the call must
    // fail.
    memory_.refuse = true;
    Params params;
    // The sentinel gives params[0] a known tag, pointer and length to compare after the call.
    params.preset_wide_sentinel();
    const auto before = params[0];
    auto result = fake_1c_host::empty_variant();
    EXPECT_FALSE(ext()->CallAsFunc(method, result.host(), params.data(), 1)) << method;
    EXPECT_EQ(params[0].tag(), before.tag());
    EXPECT_EQ(params[0].pointer(), before.pointer());
    EXPECT_EQ(params[0].length(), before.length());
    EXPECT_EQ(result.tag(), tag::kEmpty);
    // Reset before the next preset_last_error and before the final take below.
    memory_.refuse = false;
  }
  // GetLastError's taken error is gone with the failed hand-over.
  EXPECT_EQ(take_last_error().second, 0);
}

TEST_F(MethodFrame, OutputsAndSizes) {
  // Matching "open" in quotes selects only the open command, since "openShift" has no quote after
  // "open".
  ScriptedService service([](const std::string& request) -> std::string {
    if (request.find("\"open\"") != std::string::npos) return R"({"status":"ok","response":{"device_id":""}})";
    if (request.find("getLineLength") != std::string::npos) return R"({"status":"ok","response":{"len":48}})";
    if (request.find("getMarkingCodeProcessingResult") != std::string::npos)
      return R"({"status":"ok","response":["<r/>",2]})";
    return R"({"status":"ok","response":"Тест пройден"})";
  });
  Params open;
  open.empty();
  auto result = fake_1c_host::empty_variant();
  ASSERT_TRUE(ext()->CallAsFunc(5, result.host(), open.data(), 1));
  // memory_.sizes records each block's size in bytes; an empty text still takes one UTF-16
  // terminator, 2 bytes.
  EXPECT_EQ(memory_.sizes.back(), 2u);  // the empty text: its zero unit
  EXPECT_EQ(open[0].length(), 0u);

  const auto before = memory_.sizes.size();
  Params line;
  line.wide("D").empty();
  ASSERT_TRUE(ext()->CallAsFunc(23, result.host(), line.data(), 2));
  EXPECT_EQ(line[1].tag(), tag::kI4);
  EXPECT_EQ(line[1].i4(), 48);
  // An integer output needs no block, so no allocation is recorded.
  EXPECT_EQ(memory_.sizes.size(), before);

  Params km;
  km.wide("D").empty().empty();
  ASSERT_TRUE(ext()->CallAsFunc(27, result.host(), km.data(), 3));
  EXPECT_EQ(fake_1c_host::text_of(km[1]), "<r/>");
  EXPECT_EQ(km[2].i4(), 2);

  Params test;
  // The second parameter starts as an I4 and must come back as a wide text.
  test.empty().i4(1);
  ASSERT_TRUE(ext()->CallAsFunc(7, result.host(), test.data(), 2));
  EXPECT_TRUE(result.boolean());
  EXPECT_EQ(fake_1c_host::text_of(test[0]), "Тест пройден");
  EXPECT_EQ(test[1].tag(), tag::kPwstr);
  // Size is (UTF-16 units + 1) * 2: "Тест пройден" has 12 units, so 13 * 2 = 26 bytes.
  EXPECT_EQ(memory_.sizes.back(), (util::utf8_to_utf16("Тест пройден").size() + 1) * 2);
}

// With no service running, the device test reports its failure in its output and return value but
// leaves the last error alone; the description still succeeds, and GetParameters fails.
TEST_F(MethodFrame, DeviceTestAndDescriptionWithTheServiceDown) {
  preset_last_error();
  Params test;
  test.empty().empty();
  auto result = fake_1c_host::empty_variant();
  ASSERT_TRUE(ext()->CallAsFunc(7, result.host(), test.data(), 2));
  EXPECT_FALSE(result.boolean());
  EXPECT_EQ(fake_1c_host::text_of(test[0]), "Нет связи с ККТ. Проверьте, что ККТ включена и настроена.");
  EXPECT_EQ(take_last_error(), (std::pair<std::string, std::int32_t>{std::string(kSentinelError), 2}));

  Params description;
  description.empty();
  ASSERT_TRUE(ext()->CallAsFunc(1, result.host(), description.data(), 1));
  EXPECT_TRUE(result.boolean());
  // With no version reply, the description reports the main driver as not installed and an empty
  // version.
  EXPECT_NE(fake_1c_host::text_of(description[0])->find("MainDriverInstalled=\"false\" DriverVersion=\"\""),
            std::string::npos);

  Params parameters;
  parameters.preset_wide_sentinel();
  ASSERT_TRUE(ext()->CallAsFunc(3, result.host(), parameters.data(), 1));
  EXPECT_FALSE(result.boolean());
  // The failed call still turns the output into a narrow text with a null pointer.
  EXPECT_EQ(parameters[0].tag(), tag::kPstr);
  EXPECT_EQ(parameters[0].pointer(), nullptr);
  EXPECT_EQ(take_last_error(), (std::pair<std::string, std::int32_t>{std::string(kConnection), -1}));
}

// The add-in's log file, as its description names it.
std::string log_text(ILanguageExtenderBase* ext) {
  Params description;
  description.empty();
  auto result = fake_1c_host::empty_variant();
  EXPECT_TRUE(ext->CallAsFunc(1, result.host(), description.data(), 1));
  auto xml = fake_1c_host::text_of(description[0]).value_or("");
  // 9 is the length of LogPath=" so at points at the path's first character.
  const auto at = xml.find("LogPath=\"") + 9;
  const auto path = xml.substr(at, xml.find('"', at) - at);
  // Binary mode keeps the "\r\n" line ends the checks look for.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Customer data reaches the service but never the log: parameter lines, request and reply.
TEST_F(MethodFrame, CustomerDataIsMaskedInTheLogOnly) {
  const std::string package =
      R"(<CheckPackage><Parameters CustomerInfo="Иванов Пётр" CustomerINN="771234567890" CustomerEmail="buyer@example.org"/></CheckPackage>)";
  ScriptedService service([&](const std::string& request) -> std::string {
    if (request.find("printTextDocument") != std::string::npos) return std::string(kOkNull);
    // Reply texts also carry customer data, so the masking of the logged reply is exercised too.
    return R"({"status":"ok","response":{"response_xml":"<R CustomerInfo=\"Иванов Пётр\"/>"}})";
  });
  auto result = fake_1c_host::empty_variant();
  Params check;
  check.wide("D").boolean(false).wide(package).empty();
  ASSERT_TRUE(ext()->CallAsFunc(14, result.host(), check.data(), 4));
  EXPECT_TRUE(result.boolean());
  Params correction;
  correction.wide("D").wide(package).empty();
  ASSERT_TRUE(ext()->CallAsFunc(15, result.host(), correction.data(), 3));
  Params text;
  text.wide("D").wide(package);
  ASSERT_TRUE(ext()->CallAsFunc(16, result.host(), text.data(), 2));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_NE(request.find("771234567890"), std::string::npos);
    EXPECT_NE(request.find("buyer@example.org"), std::string::npos);
  }
  const auto log = log_text(ext());
  // None of the customer name, tax number or e-mail may appear anywhere in the log.
  for (std::string_view secret : {"Иванов", "771234567890", "buyer@example.org"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(log.find("return ProcessCheck(\"D\", false, \"<CheckPackage><Parameters CustomerInfo=\"****\""), std::string::npos);
  EXPECT_NE(log.find("return PrintTextDocument(D, <CheckPackage>"), std::string::npos);
  // The return line shows the Boolean as text and as a number.
  EXPECT_NE(log.find(") -> true (0x1)"), std::string::npos);
  EXPECT_NE(log.find(R"(CustomerINN=\"****\")"), std::string::npos);  // the request line
}

// ProcessCheck converts its texts once for its lines and its request, and masks them once: both
// lines show them as a parameter line of its own would, the output as it stands at each line, and
// the request line is the request masked.
TEST_F(MethodFrame, ProcessCheckLinesShowEachParameter) {
  // The reply's response_xml must appear in the return line as the fourth parameter's value.
  ScriptedService service(ScriptedService::always(R"({"status":"ok","response":{"response_xml":"<R N=\"7\"/>"}})"));
  Params check;
  check.narrow("D9").boolean(true).wide(R"(<P CustomerInfo="Пётр" q="1"/>)").empty();
  auto result = fake_1c_host::empty_variant();
  ASSERT_TRUE(ext()->CallAsFunc(14, result.host(), check.data(), 4));
  const auto log = log_text(ext());
  // The call line shows the output still empty, and the return line shows it filled.
  EXPECT_NE(log.find(R"( [ormix_tessel_ext::common] ProcessCheck("D9", true, "<P CustomerInfo="****" q="1"/>", <EMPTY>) -> <EMPTY>)"
                     "\r\n"),
            std::string::npos);
  EXPECT_NE(log.find(R"( [ormix_tessel_ext::common] return ProcessCheck("D9", true, "<P CustomerInfo="****" q="1"/>", )"
                     R"("<R N="7"/>") -> true (0x1))" "\r\n"),
            std::string::npos);
  // front() is the processReceipt request, since the description's request was made later by
  // log_text.
  ASSERT_FALSE(service.requests().empty());  // the description asked for the log's path came after
  const std::string sent = service.requests().front();
  EXPECT_EQ(sent,
            R"({"version":"v3004","command":"processReceipt","data":{"device_id":"D9","no_print":true,"receipt_data_xml":"<P CustomerInfo=\"Пётр\" q=\"1\"/>"}})");
  // The request line, written from the texts the parameter line masked, is the request masked.
  EXPECT_NE(log.find(" [ormix_tessel_ext::client_3_4] " + misc_util::sensetive_info::mask(sent).str() + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ormix_tessel_ext
