// Reading the interface 3.4 command: every edge the format has, in one table.

#include "api/v3004/command.hpp"

#include <gtest/gtest.h>

namespace tessel_service::api {
namespace {

// Drops the refusal's description so that each case compares one std::optional: nullopt stands for
// any refusal, whatever its description says, and a read command is moved out of the
// std::expected.
std::optional<CommandV3004> read(std::string_view text) {
  auto command = read_command(text);
  if (!command) return std::nullopt;
  return std::move(*command);
}

// Each row pairs a request text with the command it must read as; comparison goes through
// CommandV3004's defaulted operator==, so the number and the whole record, field by field, must
// match, and a refusal matches only an absent expectation.
TEST(Command, EdgeCases) {
  struct Case {
    std::string_view text;
    std::optional<CommandV3004> expected;  // absent: refused
  };
  using N = CommandNumber;
  // The rows work through the rules. getVersion takes no data or null, but refuses {}; close
  // refuses a missing, null or empty data. Names and version match case-sensitively, and a numeric
  // version fails. Each of version, command and data may appear once, while repeats inside skipped
  // members do not count. no_print must be a bool. amount takes a JSON number (10 reads as 10.0,
  // -1e2 as -100.0) but not a string or null. operation_type reads 4294967295 but refuses 1.0 and
  // -1. confirmation_type accepts -2147483648 but refuses 2147483648. Anything after the object is
  // refused.
  const Case cases[] = {
      {R"({"version":"v3004","command":"getVersion"})", CommandV3004{N::get_version, {}}},
      {R"({"version":"v3004","command":"getVersion","data":null})", CommandV3004{N::get_version, {}}},
      {R"({"version":"v3004","command":"getVersion","data":{}})", std::nullopt},
      {R"({"version":"v3004","command":"open","data":[]})", std::nullopt},
      {R"({"command":"close","data":{"device_id":"X"},"version":"v3004"})", CommandV3004{N::close, CloseRequest{"X"}}},
      {R"({"data":{"device_id":"X"},"command":"close","version":"v3004"})", CommandV3004{N::close, CloseRequest{"X"}}},
      {R"({"version":"v3004","command":"close"})", std::nullopt},
      {R"({"version":"v3004","command":"close","data":null})", std::nullopt},
      {R"({"version":"v3004","command":"close","data":{}})", std::nullopt},
      {R"({"version":"v3004","command":"Close","data":{"device_id":"X"}})", std::nullopt},
      {R"({"version":"V3004","command":"close","data":{"device_id":"X"}})", std::nullopt},
      {R"({"version":3004,"command":"close","data":{"device_id":"X"}})", std::nullopt},
      {R"({"command":"close","data":{"device_id":"X"}})", std::nullopt},
      {R"({"version":"v3004"})", std::nullopt},
      {R"({"version":"v3004","command":null})", std::nullopt},
      {R"({"version":"v3004","command":4})", std::nullopt},
      {R"({"version":"v3004","command":"getVersion","extra":[1,2]})", CommandV3004{N::get_version, {}}},
      {R"({"version":"v3004","command":"close","data":{"device_id":"X","comment":"y"}})",
       CommandV3004{N::close, CloseRequest{"X"}}},
      {R"({"version":"v3004","command":"close","data":{"device_id":"X","device_id":"Y"}})", std::nullopt},
      {R"({"version":"v3004","command":"close","command":"close","data":{"device_id":"X"}})", std::nullopt},
      {R"({"version":"v3004","command":"close","data":{"device_id":"X"},"data":{"device_id":"X"}})", std::nullopt},
      {R"({"version":"v3004","version":"v3004","command":"getVersion"})", std::nullopt},
      // A repeat inside a skipped member, or of an unknown key, does not matter.
      {R"({"version":"v3004","command":"close","data":{"device_id":"X","c":1,"c":2},"e":{"a":1,"a":2}})",
       CommandV3004{N::close, CloseRequest{"X"}}},
      {R"({"version":"v3004","command":"processReceipt","data":{"device_id":"X","no_print":1,"receipt_data_xml":""}})",
       std::nullopt},
      {R"({"version":"v3004","command":"processReceipt","data":{"device_id":"X","no_print":true,"receipt_data_xml":"<a/>"}})",
       CommandV3004{N::process_receipt, ProcessReceiptRequest{"X", true, "<a/>"}}},
      {R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"X","request_xml":"","amount":"10"}})",
       std::nullopt},
      {R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"X","request_xml":"","amount":null}})",
       std::nullopt},
      {R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"X","request_xml":"","amount":10}})",
       CommandV3004{N::cash_income_outcome, CashIncomeOutcomeRequestV3{"X", "", 10.0}}},
      {R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"X","request_xml":"","amount":-1e2}})",
       CommandV3004{N::cash_income_outcome, CashIncomeOutcomeRequestV3{"X", "", -100.0}}},
      {R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"X","request_xml":"","amount":100.0}})",
       CommandV3004{N::cash_income_outcome, CashIncomeOutcomeRequestV3{"X", "", 100.0}}},
      {R"({"version":"v3004","command":"doFiscalStorageOperation","data":{"device_id":"X","operation_type":1.0,"fiscal_report_data_xml":""}})",
       std::nullopt},
      {R"({"version":"v3004","command":"doFiscalStorageOperation","data":{"device_id":"X","operation_type":-1,"fiscal_report_data_xml":""}})",
       std::nullopt},
      {R"({"version":"v3004","command":"doFiscalStorageOperation","data":{"device_id":"X","operation_type":4294967295,"fiscal_report_data_xml":""}})",
       CommandV3004{N::do_fiscal_storage_operation, DoFiscalStorageOperationRequest{"X", 4294967295u, ""}}},
      {R"({"version":"v3004","command":"confirmMarkingCode","data":{"device_id":"X","request_id":"r","confirmation_type":2147483648}})",
       std::nullopt},
      {R"({"version":"v3004","command":"confirmMarkingCode","data":{"device_id":"X","request_id":"r","confirmation_type":-2147483648}})",
       CommandV3004{N::confirm_marking_code, ConfirmKMRequest{"X", "r", -2147483648}}},
      // A record's array form is no form of these records.
      {R"({"version":"v3004","command":"close","data":["X"]})", std::nullopt},
      {R"({"version":"v3004","command":"setParameter","data":["a","b"]})", std::nullopt},
      {R"({"version":"v3004","command":"close","data":{"device_id":""}})", CommandV3004{N::close, CloseRequest{""}}},
      {R"({"version":"v3004","command":"printDocumentCopy","data":{"device_id":"X","document_number":"abc"}})",
       CommandV3004{N::print_document_copy, PrintCheckCopyRequestV3{"X", "abc"}}},
      {" \t\r\n{\"version\":\"v3004\",\"command\":\"test\"} \n", CommandV3004{N::test, {}}},
      {R"({"version":"v3004","command":"test"} x)", std::nullopt},
      {R"({"version":"v3004","command":"test"}{})", std::nullopt},
      {R"(["v3004","test"])", std::nullopt},
      {R"("v3004")", std::nullopt},
      {"null", std::nullopt},
      {" ", std::nullopt},
  };
  // The case's text is streamed into the failure message so that a failing row names itself; an
  // absent expected value makes EXPECT_EQ demand a refusal.
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// Reads one full request and checks that name() maps the read number back to its text through
// kCommandNames; 150.5 is exact in binary, so comparing the double with == is exact.
TEST(Command, CanonicalExample) {
  const auto command =
      read(R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"ID","request_xml":"XML","amount":150.5}})");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->name(), "cashIncomeOutcome");
  EXPECT_EQ(*command, (CommandV3004{CommandNumber::cash_income_outcome, CashIncomeOutcomeRequestV3{"ID", "XML", 150.5}}));
}

// Walks every position of kCommandNames and demands that the name there reads as that same number,
// tying the name table to CommandNumber's values.
TEST(Command, EveryNameReadsAsItsNumber) {
  for (std::size_t number = 0; number < kCommandCount; ++number) {
    const auto name = kCommandNames[number];
    // These four are the commands without a record; they must get no data member at all, since
    // even an empty object is refused for them.
    const bool bare = name == "getVersion" || name == "getParameters" || name == "open" || name == "test";
    // Every other command gets one data object that holds the union of all records' keys with
    // in-range values. A record skips keys that are not its own, so the same object passes for
    // each of them; printDocumentCopy, for example, reads device_id and document_number and skips
    // the rest.
    const std::string text = "{\"version\":\"v3004\",\"command\":\"" + std::string(name) + "\"" +
                             (bare ? "" : ",\"data\":{\"device_id\":\"X\",\"name\":\"\",\"value\":\"\",\"operation_type\":1,"
                                          "\"fiscal_report_data_xml\":\"\",\"request_xml\":\"\",\"no_print\":false,"
                                          "\"receipt_data_xml\":\"\",\"receipt_correction_data_xml\":\"\",\"data_xml\":\"\","
                                          "\"amount\":1,\"document_number\":\"1\",\"request_id\":\"r\",\"confirmation_type\":0}") +
                             "}";
    const auto command = read(text);
    ASSERT_TRUE(command) << name;
    EXPECT_EQ(static_cast<std::size_t>(command->number), number);
  }
}

// The description names what broke, never a value of the text.
TEST(Command, DescriptionsQuoteNoValues) {
  // no_print carries a string where a bool is wanted, so the refusal must name the expected type
  // yet contain neither the device_id value nor the wrong value.
  const auto refused =
      read_command(R"({"version":"v3004","command":"processReceipt","data":{"device_id":"SECRET","no_print":"SECRET2","receipt_data_xml":""}})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("SECRET"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("bool"), std::string::npos) << refused.error();
  // An unknown command name is refused without being quoted either.
  const auto unknown = read_command(R"({"version":"v3004","command":"SECRET"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().find("SECRET"), std::string::npos) << unknown.error();
}

}  // namespace
}  // namespace tessel_service::api
