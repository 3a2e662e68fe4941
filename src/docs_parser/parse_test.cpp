// The request parse entry: the order of its checks, its messages and causes, and the error's
// rendering for logs.

#include "docs_parser/parse.hpp"

#include <gtest/gtest.h>

#include "docs_parser/record_check_test.hpp"

namespace docs_parser {
namespace {

// Flattens a result so one table can compare the message, the cause, the kind index and the
// document written back; on failure kind stays 0 and written stays empty.
struct Outcome {
  std::string msg;        // empty on success
  std::string cause;      // the source's text, empty when none
  std::size_t kind = 0;   // on success
  std::string written;    // on success: the document written back
};

// A successful document is serialized again, so each success row also checks the canonical written
// form.
Outcome parse(std::string_view text) {
  auto document = parse_ffd2(JsonValue::parse(text));
  if (document) {
    std::string out;
    document->serialize(out);
    return {"", "", document->index(), out};
  }
  std::string cause;
  // Only a ReadError cause is expected here; std::get throws if the source holds a JsonTextError.
  if (document.error().source) cause = std::get<ReadError>(*document.error().source).text();
  return {document.error().msg, cause};
}

TEST(ParseFfd2, RequestCases) {
  const std::string not_object(kNotAnObjectMessage), several(kSeveralDocumentsMessage),
      unknown(kUnknownKindMessage), bad(kBadBodyMessage);
  struct Case {
    std::string input;
    Outcome expected;
  };
  // The rows follow the check order: non-objects, including an array of one document and the empty
  // object; several keys, which fail even when one is valid; keys compared exactly; then errors
  // inside the body. Unknown fields and null members read as absent and disappear from the written
  // form; the array form is accepted only with exactly 21 elements.
  const Case cases[] = {
      {"null", {not_object}},
      {"true", {not_object}},
      {"12", {not_object}},
      {R"("receipt")", {not_object}},
      {"[]", {not_object}},
      {R"([{"receipt":{}}])", {not_object}},
      {"{}", {not_object}},
      {R"({"receipt":{},"openShift":{}})", {several}},
      {R"({"receipt":{},"x":1})", {several}},
      {R"({"Receipt":{}})", {unknown}},
      {R"({"receipts":{}})", {unknown}},
      {R"({"receipt ":{}})", {unknown}},
      {R"({"":{}})", {unknown}},
      {R"({"openShift":{}})", {"", "", 2, R"({"openShift":{}})"}},
      {R"({"openShift":null})", {bad, "invalid type: null, expected struct OpenShift"}},
      {R"({"openShift":"x"})", {bad, R"(invalid type: string "x", expected struct OpenShift)"}},
      {R"({"openShift":5})", {bad, "invalid type: integer `5`, expected struct OpenShift"}},
      {R"({"openShift":{"code":"2"}})", {bad, R"(invalid type: string "2", expected u32)"}},
      {R"({"openShift":{"code":2.0}})", {bad, "invalid type: floating point `2.0`, expected u32"}},
      {R"({"openShift":{"code":-1}})", {bad, "invalid value: integer `-1`, expected u32"}},
      {R"({"openShift":{"code":2,"foo":[1,{"a":null}]}})", {"", "", 2, R"({"openShift":{"code":2}})"}},
      {R"({"openShift":{"code":null}})", {"", "", 2, R"({"openShift":{}})"}},
      {R"({"openShift":)" + testing::nulls(21) + "}", {"", "", 2, R"({"openShift":{}})"}},
      {R"({"openShift":)" + testing::nulls(20) + "}", {bad, "invalid length 20, expected struct OpenShift with 21 elements"}},
      {R"({"openShift":)" + testing::nulls(22) + "}", {bad, "invalid length 22, expected fewer elements in array"}},
      // The JSON reader keeps the last value of a repeated key.
      {R"({"receipt":{},"receipt":{"code":3}})", {"", "", 4, R"({"receipt":{"code":3}})"}},
      {R"({"fiscalReport":{}})", {"", "", 0, R"({"fiscalReport":{}})"}},
      {R"({"fiscalReportCorrection":{}})", {"", "", 1, R"({"fiscalReportCorrection":{}})"}},
      {R"({"currentStateReport":{}})", {"", "", 3, R"({"currentStateReport":{}})"}},
      {R"({"receiptCorrection":{}})", {"", "", 5, R"({"receiptCorrection":{}})"}},
      {R"({"closeShift":{}})", {"", "", 6, R"({"closeShift":{}})"}},
      {R"({"closeArchive":{}})", {"", "", 7, R"({"closeArchive":{}})"}},
      {R"({"receipt":{"items":[{"price":"1"}]}})", {bad, "data did not match any variant of untagged enum Row"}},
  };
  // Each part is compared on its own, with the input in the message, so a failure shows which part
  // differs.
  for (const auto& c : cases) {
    const Outcome got = parse(c.input);
    EXPECT_EQ(got.msg, c.expected.msg) << c.input;
    EXPECT_EQ(got.cause, c.expected.cause) << c.input;
    EXPECT_EQ(got.kind, c.expected.kind) << c.input;
    EXPECT_EQ(got.written, c.expected.written) << c.input;
  }
}

TEST(ParseFfd2, LeavesTheInputUnchanged) {
  // Both a success and a failure are checked against a copy, including an unknown key holding
  // null.
  const JsonValue body = JsonValue::parse(R"({"receipt":{"code":3,"items":[{"text":"a","price":1}],"x":null}})");
  const JsonValue copy = body;
  ASSERT_TRUE(parse_ffd2(body));
  EXPECT_EQ(body, copy);
  const JsonValue bad = JsonValue::parse(R"({"receipt":{"code":"3"}})");
  const JsonValue bad_copy = bad;
  ASSERT_FALSE(parse_ffd2(bad));
  EXPECT_EQ(bad, bad_copy);
}

TEST(ParserError, LogRenderingKeepsClientTextOut) {
  // The code field holds a name and a phone number: text() quotes them, while the log keeps only
  // that the value was a string.
  auto failed = parse_ffd2(JsonValue::parse(R"({"receipt":{"buyer":"ok","buyerInn":"ignored","code":"Иванов +79001234567"}})"));
  ASSERT_FALSE(failed);
  const ParserError& error = failed.error();
  EXPECT_EQ(std::get<ReadError>(*error.source).text(), R"(invalid type: string "Иванов +79001234567", expected u32)");

  const std::string safe =
      R"(ParserError { msg: "Ошибка при разборе тела запроса.", source: invalid type: string, expected u32 })";
  EXPECT_EQ(error.log_text(), safe);
  // The fmt formatter goes through log_text, so the value stays out even inside a larger formatted
  // message.
  EXPECT_EQ(fmt::format("{}", error), safe);
  EXPECT_EQ(fmt::format("cannot parse doc2: {}", error).find("Иванов"), std::string::npos);

  // An integer where a string is expected: the log drops the number too and names only its kind.
  auto numeric = parse_ffd2(JsonValue::parse(R"({"receipt":{"userInn":7707083893}})"));
  ASSERT_FALSE(numeric);
  EXPECT_EQ(numeric.error().log_text(),
            R"(ParserError { msg: "Ошибка при разборе тела запроса.", source: invalid type: integer, expected a string })");

  // "[]" fails before any reader runs, so there is no cause and the log shows "source: None".
  auto no_source = parse_ffd2(JsonValue::parse("[]"));
  ASSERT_FALSE(no_source);
  EXPECT_FALSE(no_source.error().source);
  EXPECT_EQ(fmt::format("{}", no_source.error()), R"(ParserError { msg: "В теле запроса должен быть json-объект.", source: None })");
}

TEST(ParserError, JsonTextErrorsLeaveTheInputOut) {
  // A truncated text: the parser's own message quotes the input, while the safe text stops before
  // the quoted part and keeps the "parse error" description.
  auto parsed = parse_json_text(R"({"receipt":{"buyer":"Петров Пётр)");
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().text().find("Петров"), std::string::npos);  // the parser quotes its input
  EXPECT_EQ(parsed.error().log_text().find("Петров"), std::string::npos);
  EXPECT_NE(parsed.error().log_text().find("parse error"), std::string::npos);
  EXPECT_GT(parsed.error().byte, 0u);

  // As a ParserError's source, a JsonTextError is also formatted through its safe text.
  ParserError error{std::string(kBadBodyMessage), parsed.error()};
  EXPECT_EQ(fmt::format("{}", error).find("Петров"), std::string::npos);

  // Three different syntax errors (a bare word, a raw newline inside a string, two strings in a
  // row) all keep the value out of the log.
  for (const char* text : {R"({"buyer":Сидоров})", "{\"buyer\":\"Сидоров\n\"}", R"({"buyer":"Сидоров" "x"})"}) {
    auto failed = parse_json_text(text);
    ASSERT_FALSE(failed) << text;
    EXPECT_EQ(failed.error().log_text().find("Сидоров"), std::string::npos) << text;
  }

  // A well-formed text passes both steps, parse_json_text and then parse_ffd2.
  auto good = parse_json_text(R"({"openShift":{"code":2}})");
  ASSERT_TRUE(good);
  EXPECT_TRUE(parse_ffd2(*good));
}

}  // namespace
}  // namespace docs_parser
