/*
 * Pins the writer's exact bytes. There is one golden case per command, along with checks of amount
 * formatting and of the escaping of quotes, control characters and Cyrillic text. Each case
 * compares the whole request text, so a change in member order, spacing or key names fails. The
 * command's name goes into the failure message, so a failing case can be found in the table.
 */
#include "ormix_tessel_ext/command.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ormix_tessel_ext::client_3_4 {
namespace {

// A fresh string for each call, because `write` appends to what `out` already holds.
std::string text_of(const CommandV3004& command) {
  std::string out;
  command.write(out);
  return out;
}

TEST(RequestWriter, GoldenBytesOfEveryCommand) {
  struct Case {
    CommandV3004 command;
    std::string_view expected;
  };
  const Case cases[] = {
      {plain(Command::getVersion), R"({"version":"v3004","command":"getVersion"})"},
      {plain(Command::getParameters), R"({"version":"v3004","command":"getParameters"})"},
      {set_parameter("Имя", "30"), R"({"version":"v3004","command":"setParameter","data":{"name":"Имя","value":"30"}})"},
      {plain(Command::open), R"({"version":"v3004","command":"open"})"},
      {with_device(Command::close, "D1"), R"({"version":"v3004","command":"close","data":{"device_id":"D1"}})"},
      {plain(Command::test), R"({"version":"v3004","command":"test"})"},
      {with_device(Command::getKktData, "D1"), R"({"version":"v3004","command":"getKktData","data":{"device_id":"D1"}})"},
      {fiscal_storage_operation("D1", 2, "<X/>"),
       R"({"version":"v3004","command":"doFiscalStorageOperation","data":{"device_id":"D1","operation_type":2,"fiscal_report_data_xml":"<X/>"}})"},
      {with_request_xml(Command::openShift, "D1", "<P a=\"1\"/>"),
       R"({"version":"v3004","command":"openShift","data":{"device_id":"D1","request_xml":"<P a=\"1\"/>"}})"},
      {with_request_xml(Command::closeShift, "D1", "a\nb"),
       R"({"version":"v3004","command":"closeShift","data":{"device_id":"D1","request_xml":"a\nb"}})"},
      {process_receipt("D1", true, "<Чек/>"),
       R"({"version":"v3004","command":"processReceipt","data":{"device_id":"D1","no_print":true,"receipt_data_xml":"<Чек/>"}})"},
      {process_receipt_correction("D1", "x"),
       R"({"version":"v3004","command":"processReceiptCorrection","data":{"device_id":"D1","receipt_correction_data_xml":"x"}})"},
      {print_text_document("D1", "t\t\x01"),
       R"({"version":"v3004","command":"printTextDocument","data":{"device_id":"D1","data_xml":"t\t\u0001"}})"},
      {cash_income_outcome("D1", "r", 100.0),
       R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"D1","request_xml":"r","amount":100.0}})"},
      {with_request_xml(Command::printXReport, "D1", "r"),
       R"({"version":"v3004","command":"printXReport","data":{"device_id":"D1","request_xml":"r"}})"},
      {print_document_copy("D1", "012"),
       R"({"version":"v3004","command":"printDocumentCopy","data":{"device_id":"D1","document_number":"012"}})"},
      {with_request_xml(Command::getCurrentStatus, "D1", "r"),
       R"({"version":"v3004","command":"getCurrentStatus","data":{"device_id":"D1","request_xml":"r"}})"},
      {with_request_xml(Command::processCurrentStateReport, "D1", "r"),
       R"({"version":"v3004","command":"processCurrentStateReport","data":{"device_id":"D1","request_xml":"r"}})"},
      {with_device(Command::openCashDrawer, "D1"), R"({"version":"v3004","command":"openCashDrawer","data":{"device_id":"D1"}})"},
      {with_device(Command::getLineLength, "D1"), R"({"version":"v3004","command":"getLineLength","data":{"device_id":"D1"}})"},
      {with_device(Command::openMarkingCodeRegistrationSession, "D1"),
       R"({"version":"v3004","command":"openMarkingCodeRegistrationSession","data":{"device_id":"D1"}})"},
      {with_device(Command::closeMarkingCodeRegistrationSession, "D1"),
       R"({"version":"v3004","command":"closeMarkingCodeRegistrationSession","data":{"device_id":"D1"}})"},
      {with_request_xml(Command::requestMarkingCode, "D1", "r"),
       R"({"version":"v3004","command":"requestMarkingCode","data":{"device_id":"D1","request_xml":"r"}})"},
      {with_device(Command::getMarkingCodeProcessingResult, "D1"),
       R"({"version":"v3004","command":"getMarkingCodeProcessingResult","data":{"device_id":"D1"}})"},
      {confirm_marking_code("D1", "R7", -1),
       R"({"version":"v3004","command":"confirmMarkingCode","data":{"device_id":"D1","request_id":"R7","confirmation_type":-1}})"},
  };
  // Adding a command without a case fails to compile. This checks the counts only, not that each
  // command appears once.
  static_assert(std::size(cases) == kCommandCount);
  // The command's name in the message tells which of the 25 cases failed.
  for (const auto& c : cases) EXPECT_EQ(text_of(c.command), c.expected) << command_name(c.command.command);
}

TEST(RequestWriter, AmountsInTheShortestFormAndNullWhenNotFinite) {
  // Whole amounts keep ".0" (100.0 is written as "100.0"), and 0.1 is written as "0.1", not as a
  // long decimal expansion. NaN and infinity become null, since JSON has no literal for them.
  const std::pair<double, std::string_view> cases[] = {
      {100.0, "100.0"}, {0.1, "0.1"}, {1500.0, "1500.0"}, {0.5, "0.5"}, {-12.5, "-12.5"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [amount, written] : cases) {
    // Only the tail after "amount": varies; the rest of the request is fixed, so the comparison
    // isolates the amount's form.
    EXPECT_EQ(text_of(cash_income_outcome("D", "r", amount)),
              std::string(R"({"version":"v3004","command":"cashIncomeOutcome","data":{"device_id":"D","request_xml":"r","amount":)") +
                  std::string(written) + "}}")
        << amount;
  }
}

TEST(RequestWriter, EscapesQuotesAndControlsAndKeepsCyrillic) {
  EXPECT_EQ(text_of(print_text_document("Д", "\"q\"\n\b\f\r\\")),
            R"({"version":"v3004","command":"printTextDocument","data":{"device_id":"Д","data_xml":"\"q\"\n\b\f\r\\"}})");
}

}  // namespace
}  // namespace ormix_tessel_ext::client_3_4
