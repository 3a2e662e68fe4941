// The text protocol's dispatcher and handlers on a service context over the register emulated in
// process: the message edge cases, the log lines, and a handler's steps around its operation.

#include "shm_server/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/document/missing.hpp"  // the test service's flag, before the header that uses it
#include "api/one_c_test_support.hpp"
#include "shm_server/method_table.hpp"
#include "shm_server/text_message.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::shared_mem {
namespace detail_dispatch_test {

// Expected reply to a ping: status 200, one line feed, then the JSON body whose response is
// "pong".
constexpr std::string_view kPong = "200\n{\"status\":\"ok\",\"response\":\"pong\"}";
constexpr std::string_view kBad = "400\n";
constexpr std::string_view kUnknownCommandLog = "info [tessel_service::shared_mem] Ошибка выполнения запроса: Неизвестная команда.";
constexpr std::string_view kBodyParseLog = "info [tessel_service::shared_mem] Ошибка выполнения запроса: Ошибка разбора тела запроса.";
// The test service's reply to a device command for an id that is not open, behind status 200; the
// dispatcher passes it on as a successful reply.
const std::string kUnknownDevice = "200\n" + std::string(api::testing::kUnknownDevice);

// One request, the exact reply it must get, and the single info-level line it must log, if any.
struct Case {
  std::string request;
  std::string reply;
  std::string info_log;  // "" when none
};

// Method names match byte for byte, so a change of case, a trailing space, a stray CR or a leading
// LF gives 400 with the unknown-command line, as does a name outside the protocol's list. The
// empty request, a 0xFF byte after the name, a missing body, and a set_parameter whose value is a
// number give 400 with the body-parse line instead. Methods that read no record ignore any body,
// and CR LF line ends around a body are accepted.
TEST(TextDispatch, EdgeCases) {
  api::testing::OneCService service;
  const std::vector<Case> cases = {
      {"ping", std::string(kPong), ""},
      {"ping\n", std::string(kPong), ""},
      {"ping\r\n", std::string(kPong), ""},
      {"ping\nnot json at all", std::string(kPong), ""},
      {"v3:ping", std::string(kPong), ""},
      {"PING", std::string(kBad), std::string(kUnknownCommandLog)},
      {"ping ", std::string(kBad), std::string(kUnknownCommandLog)},
      {"ping\r\r\n", std::string(kBad), std::string(kUnknownCommandLog)},
      {"get_version", std::string(kBad), std::string(kUnknownCommandLog)},
      {"print_document_copy", std::string(kBad), std::string(kUnknownCommandLog)},
      {"\nping", std::string(kBad), std::string(kUnknownCommandLog)},
      {"", std::string(kBad), std::string(kBodyParseLog)},
      {"ping\xff", std::string(kBad), std::string(kBodyParseLog)},
      {"close", std::string(kBad), std::string(kBodyParseLog)},
      {"close\n{}", std::string(kBad), std::string(kBodyParseLog)},
      {"close\n{\"device_id\":\"ORMIX_KKT_7\"}", kUnknownDevice, ""},
      {"v3:close\r\n{\"device_id\":\"ORMIX_KKT_7\"}\r\n", kUnknownDevice, ""},
      {"v3:get_line_length\n[\"ORMIX_KKT_7\"]", kUnknownDevice, ""},
      {"v3:open_cash_drawer\n[\"ORMIX_KKT_7\"]", kUnknownDevice, ""},
      {"set_parameter\n{\"name\":\"n\",\"value\":5}", std::string(kBad), std::string(kBodyParseLog)},
  };
  // Each case opens its own capture, so info lines from one request never count toward the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    util::log::LogCapture log(util::log::Level::debug);
    EXPECT_EQ(dispatch(service.context, c.request), c.reply);
    const auto info = log.lines("info");
    // The whole list is compared, so a case logs exactly its one expected info line, or none when
    // info_log is empty.
    EXPECT_EQ(info, c.info_log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.info_log});
  }
  // A reply without body is the status and one LF, nothing more.
  EXPECT_EQ(dispatch(service.context, "PING"), std::string("\x34\x30\x30\x0A"));
  // The rejected set_parameter with a numeric value stored nothing under "n", because its
  // operation never ran.
  EXPECT_EQ(service.context.driver_parameters.get("n"), std::nullopt);
}

// A body over several CR LF lines reaches the handler LF-joined and reads as one JSON text.
TEST(TextDispatch, AMultiLineBodyReachesTheHandlerJoinedByLineFeeds) {
  api::testing::OneCService service;
  // Trace level, so the raw request line and the response line are captured alongside the
  // handler's debug lines.
  util::log::LogCapture log(util::log::Level::trace);
  // The body's CR LF line ends reach the handler as LF, and the JSON spread over four lines still
  // reads as one record.
  EXPECT_EQ(dispatch(service.context, "v3:set_parameter\r\n{\r\n\"name\":\"ofdPort\",\r\n\"value\":\"7777\"\r\n}\r\n"),
            "200\n" + std::string(api::testing::kOkNull));
  EXPECT_EQ(service.context.driver_parameters.get("ofdPort"), "7777");
  // Twins log the plain name.
  EXPECT_EQ(log.texts(kTextLogTarget),
            (std::vector<std::string>{
                "raw request: v3:set_parameter\r\n{\r\n\"name\":\"ofdPort\",\r\n\"value\":\"7777\"\r\n}\r\n",
                "sh_mem/set_parameter {\n\"name\":\"ofdPort\",\n\"value\":\"7777\"\n}",
                "sh_mem/set_parameter -> {\"status\":\"ok\",\"response\":null}",
                "response: 200 Some(\"{\\\"status\\\":\\\"ok\\\",\\\"response\\\":null}\")",
            }));
}

TEST(TextDispatch, TraceLinesMaskTheRequestAndShowNoBodyAsNone) {
  api::testing::OneCService service;
  // Without "no_print" the body is unreadable: no reply body.
  util::log::LogCapture log(util::log::Level::trace);
  const std::string request = R"(process_receipt
{"device_id":"X","receipt_data_xml":"<CheckPackage><Parameters CustomerInfo=\"Иванов\" CustomerINN=\"7707083893\"/></CheckPackage>"})";
  dispatch(service.context, request);
  const auto texts = log.texts(kTextLogTarget);
  ASSERT_FALSE(texts.empty());
  // The first captured line is the raw request, and the CustomerInfo and CustomerINN values must
  // not appear in it.
  EXPECT_EQ(texts.front().find("Иванов"), std::string::npos) << texts.front();
  EXPECT_EQ(texts.front().find("7707083893"), std::string::npos) << texts.front();
  // The attribute stays in the line with its value replaced by four asterisks.
  EXPECT_NE(texts.front().find(R"(CustomerInfo=\"****\")"), std::string::npos) << texts.front();
  // The last line is the response line, where a reply without a body shows as None.
  EXPECT_EQ(texts.back(), "response: 400 None");
}

TEST(TextDispatch, RepliesTwoOpensWithTwoIdsThatBothStayOpen) {
  api::testing::OneCService service;
  // open is registered without a record, so the unreadable body is ignored and the first id ends
  // in 0.
  EXPECT_EQ(dispatch(service.context, "open\nnot json"), R"(200
{"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  // The v3 twin hands out the next id, so ids count across the plain and v3 names.
  EXPECT_EQ(dispatch(service.context, "v3:open"), R"(200
{"status":"ok","response":{"device_id":"ORMIX_KKT_1"}})");
  EXPECT_EQ(dispatch(service.context, "get_line_length\n{\"device_id\":\"ORMIX_KKT_0\"}"),
            "200\n{\"status\":\"ok\",\"response\":{\"len\":32}}");
  // close also accepts an array body. Closing the same id a second time gets the unknown-device
  // reply, while the id opened after it still answers.
  EXPECT_EQ(dispatch(service.context, "close\n[\"ORMIX_KKT_0\"]"), "200\n" + std::string(api::testing::kOkNull));
  EXPECT_EQ(dispatch(service.context, "close\n[\"ORMIX_KKT_0\"]"), kUnknownDevice);
  EXPECT_EQ(dispatch(service.context, "v3:get_line_length\n{\"device_id\":\"ORMIX_KKT_1\"}"),
            "200\n{\"status\":\"ok\",\"response\":{\"len\":32}}");
  // add_twins gives both names one handler, so the plain and v3 replies are identical.
  const std::string parameters = dispatch(service.context, "get_parameters");
  EXPECT_EQ(dispatch(service.context, "v3:get_parameters"), parameters);
  EXPECT_TRUE(parameters.starts_with("200\n{\"status\":\"ok\",\"response\":{\"data_xml\":\"")) << parameters;
}

// ---- One handler's steps, on a row of the test's own ------------------------------------------

struct Seen {
  // Counts the operation's runs and keeps the last record it got, so the test can see whether the
  // operation ran and with what.
  std::atomic<int> runs{0};
  api::ProcessReceiptRequest record;
};
// The operation is a template argument and cannot capture, so it reaches the test's Seen through
// this pointer, which must point at a live Seen whenever record_receipt runs.
Seen* seen = nullptr;

// The reply carries the buyer's name unmasked, to show that the reply line is logged as given.
Operation record_receipt(const ServiceContext&, api::ProcessReceiptRequest request) {
  ++seen->runs;
  seen->record = std::move(request);
  co_return R"({"status":"ok","response":{"customer":"Иванов"}})";
}

// The co_return that is never reached makes this a coroutine, so the exception comes when the
// runtime runs the operation, not when the handler prepares it.
Operation throwing(const ServiceContext&) {
  throw std::runtime_error("runtime gone");
  co_return "";
}

// A working row, to show that the dispatcher still serves after the failing one.
Operation pong(const ServiceContext&) { co_return "pong"; }

TEST(TextHandler, MasksTheLoggedBodyOnlyAndNeverRunsOnAnUnreadableBody) {
  api::testing::OneCService service;
  Seen local;
  seen = &local;
  MethodTable table;
  // Added with add rather than add_twins, so the log name keeps the "v3_" form.
  table.add("v3:process_receipt", with_record<text_schema::ProcessReceipt, &record_receipt>(kMasked));
  const MethodRow* row = table.find("v3:process_receipt");
  ASSERT_NE(row, nullptr);
  // no_print is present, so this body reads and the operation runs.
  const std::string body =
      R"({"device_id":"X","no_print":false,"receipt_data_xml":"<P CustomerInfo=\"Иванов\" CustomerINN=\"7707083893\"/>"})";
  {
    util::log::LogCapture log(util::log::Level::debug);
    // Only the debug line is masked: the record handed to the operation keeps the real attribute
    // values, and the reply line is logged unmasked.
    auto reply = run_method(*row, service.context, body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (TextReply{200, R"({"status":"ok","response":{"customer":"Иванов"}})"}));
    EXPECT_EQ(local.record.receipt_data_xml, R"(<P CustomerInfo="Иванов" CustomerINN="7707083893"/>)");
    EXPECT_EQ(log.texts(kTextLogTarget),
              (std::vector<std::string>{
                  R"(sh_mem/v3_process_receipt {"device_id":"X","no_print":false,"receipt_data_xml":"<P CustomerInfo=\"****\" CustomerINN=\"****\"/>"})",
                  R"(sh_mem/v3_process_receipt -> {"status":"ok","response":{"customer":"Иванов"}})",
              }));
  }
  {
    util::log::LogCapture log(util::log::Level::debug);
    // Without no_print and with empty XML the record fails to read, so run_method returns
    // BodyParse and the run count stays at 1 from the first block.
    auto reply = run_method(*row, service.context, R"({"device_id":"X","receipt_data_xml":""})");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().is<ServerError::BodyParse>());
    EXPECT_EQ(local.runs.load(), 1);
  }
  // Cleared so that no pointer to the finished test's local outlives it.
  seen = nullptr;
}

// An operation that ends by an exception is answered 500 with no body after an error record, and
// the dispatcher goes on serving the next request.
TEST(TextDispatch, AnOperationEndingByAnExceptionIsAnswered500) {
  api::testing::OneCService service;
  MethodTable table;
  // add_twins lets both the plain and the v3 name reach the throwing operation; the v3 request's
  // array body is ignored because the row reads no record.
  table.add_twins("test", without_record<&throwing>());
  table.add_twins("ping", without_record<&pong>());
  util::log::LogCapture log(util::log::Level::trace);
  for (const std::string_view request : {"test", "v3:test\n[\"ORMIX_KKT_0\"]"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(dispatch_on(table, service.context, std::string(request)), "500\n");
  }
  // One error line per failed request, carrying the exception's message.
  EXPECT_EQ(log.lines("error [tessel_service::shared_mem] Ошибка выполнения запроса: runtime gone").size(), 2u);
  EXPECT_EQ(log.lines("trace [tessel_service::shared_mem] response: 500 None").size(), 2u);
  // The same table and context keep serving: a ping after the failures gets its normal reply.
  EXPECT_EQ(dispatch_on(table, service.context, "ping"), "200\npong");
}

TEST(MethodTable, RowsAreTheProtocolsNamesFilledOnce) {
  MethodTable table;
  // get_version appears in kMethodNames only as a v3 name, so the plain name is rejected.
  EXPECT_THROW(table.add("get_version", without_record<&throwing>()), std::logic_error);
  // The plain fill throws first, so the v3 row of print_document_copy is not filled either.
  EXPECT_THROW(table.add_twins("print_document_copy", without_record<&throwing>()), std::logic_error);
  table.add_twins("test", without_record<&throwing>());
  // add_twins already filled "v3:test", so filling it again throws.
  EXPECT_THROW(table.add("v3:test", without_record<&throwing>()), std::logic_error);
  ASSERT_NE(table.find("v3:test"), nullptr);
  // The v3 twin logs under the plain name.
  EXPECT_EQ(table.find("v3:test")->log_name, "sh_mem/test");
  // find compares whole names, so a trailing space misses.
  EXPECT_EQ(table.find("test "), nullptr);
  // ping is a protocol name, but this table never filled its row.
  EXPECT_EQ(table.find("ping"), nullptr);  // unfilled
}

TEST(MethodTable, TheServicesTableServesTheSharedMethodsUnderTheirLogNames) {
  const MethodTable table = build_method_table();
  for (const std::string_view name : {"ping", "get_parameters", "set_parameter", "open", "close", "open_cash_drawer",
                                      "get_line_length"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(table.find(name), nullptr);
    ASSERT_NE(table.find("v3:" + std::string(name)), nullptr);
    EXPECT_EQ(table.find("v3:" + std::string(name))->log_name, "sh_mem/" + std::string(name));
  }
  // A v3 name added on its own, outside the twins, logs with "v3_".
  EXPECT_EQ(log_name_of("v3:get_version"), "sh_mem/v3_get_version");
  EXPECT_EQ(table.find("PING"), nullptr);
  // The string_view has length 5, including the NUL, so it does not equal "ping".
  EXPECT_EQ(table.find(std::string_view("ping\0", 5)), nullptr);
}

TEST(TextMessage, SplitsAndBuilds) {
  // The first line is the method and the rest is the body; trailing empty lines leave an empty
  // body.
  EXPECT_EQ(split_request("m"), (TextRequest{"m", ""}));
  EXPECT_EQ(split_request("m\n"), (TextRequest{"m", ""}));
  EXPECT_EQ(split_request("m\n\n"), (TextRequest{"m", ""}));
  // CR LF becomes LF, a lone CR stays in the body, and an empty line between body lines is kept:
  // "a\rb", "" and "c" joined by LF.
  EXPECT_EQ(split_request("m\r\na\rb\r\n\r\nc"), (TextRequest{"m", "a\rb\n\nc"}));
  // A request that is a single LF has an empty method.
  EXPECT_EQ(split_request("\n"), (TextRequest{"", ""}));
  EXPECT_EQ(reply_message(400, std::nullopt), "400\n");
  // An empty body and no body give the same message: the status and one LF.
  EXPECT_EQ(reply_message(200, std::string("")), "200\n");
  EXPECT_EQ(debug_body(std::string("a\"\\\n\x01я")), "Some(\"a\\\"\\\\\\n\\u{1}я\")");
  EXPECT_EQ(debug_body(std::nullopt), "None");
}

}  // namespace detail_dispatch_test
}  // namespace tessel_service::shared_mem
