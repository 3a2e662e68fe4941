// Reading an arrived answer: the envelope's outcomes by status and body, the debug records (the
// body's length, never the body), and the body's charset.

#include "backoffice/answer.hpp"
#include "backoffice/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "util/log_capture.hpp"

namespace backoffice {
namespace {

using util::log::LogCapture;

// The Content-Type of every envelope case. It names no charset, so each body is read as repaired
// UTF-8.
constexpr std::string_view kJson = "application/json";

// One row of the envelope table: an answer's status and body, the whole Result that read_answer
// must give for GetTokenResult, and the expected debug record.
struct EnvelopeCase {
  std::uint16_t status;
  std::string_view body;
  Result<GetTokenResult> expected;
  std::string_view debug_line;  // the one debug record, "" for none; <n> stands for the body's size
};

// The same body gives the same outcome whatever the status: a true envelope at 500 still yields
// the token, and a false one at 200 is still a refusal. The rows cover member order and extra
// members, "error" values that are or are not strings, a "success" that is no boolean, bodies that
// are no object, envelopes whose "data" does not read, and bodies that are no JSON.
TEST(AnswerEnvelope, OutcomesByBodyNotByStatus) {
  // An error page that fails as JSON text. The checks below confirm that its record does not echo
  // it.
  const std::string_view html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  // Bodies carry the token "SECRET-1", so the per-record check can catch a leak of it.
  const EnvelopeCase cases[] = {
      {200, R"({"success":true,"data":{"sync_token":"SECRET-1"}})", GetTokenResult{"SECRET-1"}, ""},
      {500, R"({"success":true,"data":{"sync_token":"SECRET-1"}})", GetTokenResult{"SECRET-1"}, ""},
      {200, R"({"data":{"sync_token":"SECRET-1"},"success":true,"extra":[1,2]})", GetTokenResult{"SECRET-1"}, ""},
      {400, R"({"success":false})", std::unexpected(BackofficeError::BackofficeApiRuntimeError{400, ""}), ""},
      {403, R"({"success":false,"error":"Нет доступа"})",
       std::unexpected(BackofficeError::BackofficeApiRuntimeError{403, "Нет доступа"}), ""},
      {500, R"({"success":false,"error":5})", std::unexpected(BackofficeError::BackofficeApiRuntimeError{500, ""}),
       ""},
      {200, R"({"success":false,"error":"x","data":{"sync_token":"SECRET-1"}})",
       std::unexpected(BackofficeError::BackofficeApiRuntimeError{200, "x"}), ""},
      {200, R"({"success":"true","data":{"sync_token":"SECRET-1"}})",
       std::unexpected(BackofficeError::BackofficeServerRuntimeError{200}), "unexpected response format: <n> bytes"},
      {404, R"({"data":{"sync_token":"SECRET-1"}})", std::unexpected(BackofficeError::BackofficeServerRuntimeError{404}),
       "unexpected response format: <n> bytes"},
      {200, R"([true,{"sync_token":"SECRET-1"}])", std::unexpected(BackofficeError::BackofficeServerRuntimeError{200}),
       "unexpected response format: <n> bytes"},
      {200, R"("SECRET-1")", std::unexpected(BackofficeError::BackofficeServerRuntimeError{200}),
       "unexpected response format: <n> bytes"},
      {200, R"({"success":1})", std::unexpected(BackofficeError::BackofficeServerRuntimeError{200}),
       "unexpected response format: <n> bytes"},
      {200, R"({"success":true})", std::unexpected(BackofficeError::ResponseDeserializationError{}),
       "cannot parse response json (<n> bytes): missing field `data`"},
      {200, R"({"success":true,"data":{"sync_token":5}})",
       std::unexpected(BackofficeError::ResponseDeserializationError{}),
       "cannot parse response json (<n> bytes): invalid type: integer, expected a string"},
      {200, R"({"success":true,"data":{"token":"SECRET-1"}})",
       std::unexpected(BackofficeError::ResponseDeserializationError{}),
       "cannot parse response json (<n> bytes): missing field `sync_token`"},
      {502, html, std::unexpected(BackofficeError::ResponseDeserializationError{}), "cannot parse response json (<n> "
                                                                                   "bytes): "},
      {200, R"({"success":true,"data":{"sync_token":"SECRET-1"})",
       std::unexpected(BackofficeError::ResponseDeserializationError{}), "cannot parse response json (<n> bytes): "},
      {200, "", std::unexpected(BackofficeError::ResponseDeserializationError{}),
       "cannot parse response json (<n> bytes): "},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so every case's records are counted alone.
    LogCapture log;
    const HttpAnswer answer{c.status, std::string(kJson), std::string(c.body)};
    EXPECT_EQ(read_answer<GetTokenResult>(answer), c.expected) << c.body;
    const auto lines = log.lines();
    // Refusals (success false) and successes log nothing.
    if (c.debug_line.empty()) {
      EXPECT_TRUE(lines.empty()) << c.body;
      continue;
    }
    // Exactly one record is expected for the server-format error and for unreadable answers.
    ASSERT_EQ(lines.size(), 1u) << c.body;
    std::string expected = "debug [backoffice] " + std::string(c.debug_line);
    // <n> becomes the body's byte count. For {"success":1} that is 13.
    expected.replace(expected.find("<n>"), 3, std::to_string(c.body.size()));
    // A JSON text error ends with the parser's own description, which is not ours to fix.
    if (expected.ends_with(": ")) {
      EXPECT_TRUE(lines[0].starts_with(expected)) << lines[0];
    } else {
      EXPECT_EQ(lines[0], expected);
    }
    // No record may hold the token or any part of the error page.
    EXPECT_EQ(lines[0].find("SECRET"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("html"), std::string::npos) << lines[0];
  }
}

// Records of other shapes read out of "data" too: a plain text and a list of coworkers. The empty
// Content-Type reads as UTF-8.
TEST(AnswerEnvelope, EveryExpectedRecordReadsFromData) {
  const HttpAnswer text{200, "", R"({"success":true,"data":"ZGF0YQ=="})"};
  EXPECT_EQ(read_answer<std::string>(text), "ZGF0YQ==");
  const HttpAnswer coworkers{200, "", R"({"success":true,"data":[{"id":1,"accessCode":"1","sections":[],"type":"owner"}]})"};
  auto list = read_answer<std::vector<SyncCoworker>>(coworkers);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // The member "type" lands in the field typ.
  EXPECT_EQ((*list)[0].typ, "owner");
  // The envelope's own array form: no "success" member, so no envelope.
  const HttpAnswer array{200, "", R"([true,"x"])"};
  EXPECT_EQ(read_answer<std::string>(array), std::unexpected(BackofficeError::BackofficeServerRuntimeError{200}));
}

// Each row gives a Content-Type, a body and the text that "data" must decode to. Charset names
// match in any case, quoted or not, with or without spaces, and also after other parameters.
TEST(AnswerCharset, BodyIsDecodedFromTheNamedCharset) {
  // {"success":true,"data":"Привет"} in windows-1251.
  const std::string cp1251 = "{\"success\":true,\"data\":\"\xCF\xF0\xE8\xE2\xE5\xF2\"}";
  // content_type and body build the answer, and data is the decoded "data" text expected.
  const struct {
    std::string_view content_type;
    std::string_view body;
    std::string_view data;
  } cases[] = {
      {"application/json; charset=windows-1251", cp1251, "Привет"},
      {"application/json;charset=\"CP1251\"", cp1251, "Привет"},
      {"text/plain; format=x; Charset=koi8-r", "{\"success\":true,\"data\":\"\xF0\xD2\xC9\xD7\xC5\xD4\"}", "Привет"},
      {"application/json", R"({"success":true,"data":"Привет"})", "Привет"},
      {"application/json; charset=utf-8", R"({"success":true,"data":"Привет"})", "Привет"},
      {"", R"({"success":true,"data":"Привет"})", "Привет"},
      // A charset nobody knows, or one that is no plain name, reads as UTF-8.
      {"application/json; charset=x-unknown-42", R"({"success":true,"data":"Привет"})", "Привет"},
      {"application/json; charset=../../etc/x", R"({"success":true,"data":"Привет"})", "Привет"},
      // Bytes that are no UTF-8 become U+FFFD.
      {"application/json", "{\"success\":true,\"data\":\"a\xFF\"}", "a\xEF\xBF\xBD"},
      // A byte undefined in the charset becomes U+FFFD; the rest is read.
      {"application/json; charset=windows-1251", "{\"success\":true,\"data\":\"\x98\xCF\"}", "\xEF\xBF\xBDП"},
  };
  // The status is always 200, so only the decoding differs between rows.
  for (const auto& c : cases) {
    const HttpAnswer answer{200, std::string(c.content_type), std::string(c.body)};
    EXPECT_EQ(read_answer<std::string>(answer), std::string(c.data)) << c.content_type;
  }
}

}  // namespace
}  // namespace backoffice
