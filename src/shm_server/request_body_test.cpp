// The request bodies of the text protocol: both record forms, the reader's refusals and the
// description each refusal is logged with.

#include "shm_server/request_body.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/log_capture.hpp"

namespace tessel_service::shared_mem {
namespace detail_request_body_test {

using namespace text_schema;

// "ok" when the body reads, otherwise the description the failure was logged with.
template <class Schema>
std::string outcome(std::string_view body) {
  // The capture is made at debug level before the read, so that the one debug line failed writes
  // is collected.
  util::log::LogCapture log(util::log::Level::debug);
  auto record = read_request_body<Schema>(body);
  if (record) return "ok";
  // Every refusal is BodyParse, whatever its reason. The reason reaches only the log.
  EXPECT_EQ(record.error(), ServerError(ServerError::BodyParse{}));
  const auto texts = log.texts(kTextLogTarget);
  // Exactly one line is expected. None or several give "unlogged", so a silent failure is told
  // apart from a described one.
  if (texts.size() != 1 || !texts[0].starts_with("Deserialization error: ")) return "unlogged";
  return texts[0].substr(std::string_view("Deserialization error: ").size());
}

// With 126 levels, the arrays plus the record's own object make 127 levels, the limit. With 127
// levels they make 128, and the record is refused.
std::string nested_member(int levels) {  // an unknown member nesting `levels` arrays in the record
  return R"({"device_id":"A","x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

struct Case {
  std::string body;
  std::string expected;  // "ok" or the logged description
};

// Each case runs under a trace of its body, so a failed expectation names the input.
void check(const std::vector<Case>& cases, std::string (*read)(std::string_view)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(read(c.body), c.expected);
  }
}

// Record-shape failures point at the value's last character, so their column is the body's length:
// 2 for `{}`, 33 for the duplicate body. The depth failure instead uses the parser's byte 148,
// which is the 127th '[' after the 21-byte prefix.
TEST(RequestBody, ReadsOrRefusesEachForm) {
  check({
            {R"({"device_id":"A"})", "ok"},
            {R"(["A"])", "ok"},
            {R"({"x":1,"x":[2],"device_id":"A"})", "ok"},  // unknown members may repeat
            {"\n {\"device_id\" : \"A\"}\r\n\t", "ok"},
            {R"({"device_id":"A","device_id":"B"})", "duplicate field `device_id` at line 1 column 33"},
            {"{}", "missing field `device_id` at line 1 column 2"},
            {"[]", "invalid length 0, expected struct GetKktDataRequest with 1 element at line 1 column 2"},
            {R"(["A","B"])", "invalid length 2, expected fewer elements in array at line 1 column 9"},
            {R"({"device_id":5})", "invalid type: integer, expected a string at line 1 column 15"},
            {R"("A")", "invalid type: string, expected struct GetKktDataRequest at line 1 column 3"},
            {nested_member(126), "ok"},
            {nested_member(127), "arrays and objects nest deeper than 127 levels at byte 148 at line 1 column 148"},
        },
        &outcome<GetKktData>);
  // The column is that of the closing brace, the value's last character, which stands after three
  // LFs.
  EXPECT_TRUE(outcome<Close>("{\"device_id\":\n\"A\",\n\"device_id\":\"B\"\n}").starts_with(
      "duplicate field `device_id` at line 4 column 1"));
  // Close shares GetKktData's device_id field and refuses an empty object in the same way.
  EXPECT_EQ(outcome<Close>("{}"), "missing field `device_id` at line 1 column 2");
  // ShiftV3 uses the Xml schema's two fields, so a single element is refused under its own
  // protocol name.
  EXPECT_EQ(outcome<ShiftV3>(R"(["A"])"), "invalid length 1, expected struct ShiftRequestV3 with 2 elements at line 1 column 5");
}

// The cases are an empty body, white space only, trailing data, trailing commas, an unclosed
// object, a raw control byte in a string, and a bare word. Each must be logged with a position.
TEST(RequestBody, RefusesTextsThatAreNoJson) {
  for (const std::string body : {"", " \n \n", R"({"device_id":"A"} {"device_id":"B"})", R"({"device_id":"A",})",
                                 R"(["A",])", R"({"device_id":"A")", "{\"device_id\":\"A\x01\"}", "ping"}) {
    SCOPED_TRACE(body);
    const std::string described = outcome<Close>(body);
    EXPECT_NE(described, "ok");
    EXPECT_NE(described, "unlogged");
    // Parse failures carry the parser's byte, and describe_at appends " at line " to it.
    EXPECT_NE(described.find(" at line "), std::string::npos) << described;
  }
  // The description never quotes the client's text.
  EXPECT_EQ(outcome<Close>(R"({"device_id":"A"} secret)").find("secret"), std::string::npos);
}

TEST(RequestBody, ValueForms) {
  // 4294967295 is the largest accepted u32. A fraction or an exponent counts as floating point
  // even when the number is integral, as with 1.0 and 1e0. Every column here is the body's length.
  check({
            {R"({"device_id":"A","operation_type":1,"fiscal_report_data_xml":"<x/>"})", "ok"},
            {R"(["A",4294967295,"<x/>"])", "ok"},
            {R"(["A",1.0,"<x/>"])", "invalid type: floating point, expected u32 at line 1 column 16"},
            {R"(["A",-1,"<x/>"])", "invalid value: integer, expected u32 at line 1 column 15"},
            {R"(["A",4294967296,"<x/>"])", "invalid value: integer, expected u32 at line 1 column 23"},
            {R"(["A",1e0,"<x/>"])", "invalid type: floating point, expected u32 at line 1 column 16"},
        },
        &outcome<DoFiscalStorageOperation>);
  // The array form follows declaration order (device_id, no_print, receipt_data_xml), so swapping
  // the last two fails on the flag's slot.
  check({
            {R"(["A",true,"<x/>"])", "ok"},
            {R"(["A","<x/>",true])", "invalid type: string, expected a boolean at line 1 column 17"},
            {R"({"device_id":"A","no_print":"true","receipt_data_xml":"<x/>"})",
             "invalid type: string, expected a boolean at line 1 column 61"},
            {R"({"device_id":"A","no_print":1,"receipt_data_xml":"<x/>"})",
             "invalid type: integer, expected a boolean at line 1 column 56"},
            {R"({"device_id":"A","receipt_data_xml":"<x/>"})", "missing field `no_print` at line 1 column 43"},
        },
        &outcome<ProcessReceipt>);
  // SetParameter's value must be a JSON string, even when it holds a number.
  EXPECT_EQ(outcome<SetParameter>(R"({"name":"n","value":5})"), "invalid type: integer, expected a string at line 1 column 22");
  // document_number is read as a string, so an integer is refused.
  EXPECT_EQ(outcome<PrintCheckCopyV3>(R"({"device_id":"A","document_number":7})"),
            "invalid type: integer, expected a string at line 1 column 37");
}

TEST(RequestBody, RecordsHoldWhatTheBodySaid) {
  // The array form and the object form give equal records.
  EXPECT_EQ(read_request_body<GetKktData>(R"(["A"])").value(), read_request_body<GetKktData>(R"({"device_id":"A"})").value());
  EXPECT_EQ(read_request_body<ShiftV3>(R"({"request_xml":"<x/>","z":{"a":[1,{"b":[]}]},"device_id":"\u0410"})").value(),
            (api::ShiftRequestV3{"А", "<x/>"}));
  EXPECT_EQ(read_request_body<ProcessReceipt>(R"(["A",true,"<x/>"])").value(), (api::ProcessReceiptRequest{"A", true, "<x/>"}));
  // amount takes an integer and reads it as a double.
  EXPECT_EQ(read_request_body<CashIncomeOutcomeV3>(R"({"device_id":"A","request_xml":"","amount":100})").value().amount, 100.0);
  EXPECT_EQ(read_request_body<CashIncomeOutcomeV3>(R"(["A","",100.5])").value().amount, 100.5);
  // The u32 maximum comes through the read unchanged.
  EXPECT_EQ(read_request_body<DoFiscalStorageOperation>(R"(["A",4294967295,""])").value().operation_type, 4294967295u);
}

// Interface 2's own records: three share one type, each named as its method knows it.
TEST(RequestBody, InterfaceTwoRecords) {
  // Shift, PrintXReport and ProcessCurrentStateReport share api::OperatorInfoRequest, yet each
  // refusal names its own record.
  EXPECT_EQ(outcome<Shift>(R"(["A"])"), "invalid length 1, expected struct ShiftRequest with 2 elements at line 1 column 5");
  EXPECT_EQ(outcome<PrintXReport>(R"(["A"])"),
            "invalid length 1, expected struct PrintXReportRequest with 2 elements at line 1 column 5");
  EXPECT_EQ(outcome<ProcessCurrentStateReport>("[]"),
            "invalid length 0, expected struct ProcessCurrentStateReportRequest with 2 elements at line 1 column 2");
  EXPECT_EQ(outcome<GetCurrentStatus>("[]"),
            "invalid length 0, expected struct GetCurrentStatusRequest with 1 element at line 1 column 2");
  // CashIncomeOutcome needs three elements. Column 12 is the body's length.
  EXPECT_EQ(outcome<CashIncomeOutcome>(R"(["A","<x/>"])"),
            "invalid length 2, expected struct CashIncomeOutcomeRequest with 3 elements at line 1 column 12");
  // amount must be a JSON number. request_xml is an unknown member here, so it is skipped and
  // operator_info_xml is reported missing.
  check({
            {R"({"device_id":"A","operator_info_xml":"<x/>","amount":100})", "ok"},
            {R"(["A","<x/>",100.5])", "ok"},
            {R"({"device_id":"A","operator_info_xml":"<x/>","amount":"100"})",
             "invalid type: string, expected f64 at line 1 column 59"},
            {R"({"device_id":"A","request_xml":"<x/>","amount":100})", "missing field `operator_info_xml` at line 1 column 51"},
        },
        &outcome<CashIncomeOutcome>);
  // The duplicate is found whatever the order of the members, and before any field is read.
  EXPECT_EQ(outcome<Shift>(R"({"operator_info_xml":"<x/>","device_id":"A","device_id":"B"})"),
            "duplicate field `device_id` at line 1 column 60");

  // The unknown nested member z is skipped.
  EXPECT_EQ(read_request_body<Shift>(R"({"operator_info_xml":"<x/>","z":{"a":[1]},"device_id":"A"})").value(),
            (api::ShiftRequest{"A", "<x/>"}));
  EXPECT_EQ(read_request_body<GetCurrentStatus>(R"(["A"])").value(), (api::GetCurrentStatusRequest{"A"}));
  EXPECT_EQ(read_request_body<CashIncomeOutcome>(R"({"device_id":"A","operator_info_xml":"","amount":100})").value().amount,
            100.0);
  EXPECT_EQ(read_request_body<CashIncomeOutcome>(R"(["A","<x/>",100.5])").value(),
            (api::CashIncomeOutcomeRequest{"A", "<x/>", 100.5}));
}

}  // namespace detail_request_body_test
}  // namespace tessel_service::shared_mem
