// The HTTP reply of a JSON text, the REST layer's error envelope, the empty replies and the JSON
// boolean body reader.

#include "rest_api/common.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "util/log_capture.hpp"

namespace rest_api::common::testing_common {

using util::log::LogCapture;

TEST(CommonReply, StatusTwoHundredTheJsonTypeAndTheTextUnchanged) {
  // The empty text is in the list too: reply passes its text through as the body without checking
  // that it is JSON, so an error envelope and a success body both get status 200.
  for (const std::string text : {R"({"status":"error","code":1,"reason":"x"})", R"({"status":"ok"})", ""}) {
    const auto r = reply(text);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.headers, (std::vector<http_server::Header>{{"content-type", "application/json"}}));
    EXPECT_EQ(r.body, text);
  }
}

// Unlike reply, the 404 and 400 replies set no content-type header at all, so a client sees
// neither a body nor a JSON type.
TEST(CommonReply, EmptyRepliesCarryNothing) {
  const auto not_found = not_found_reply();
  EXPECT_EQ(not_found.status, 404u);
  EXPECT_TRUE(not_found.headers.empty());
  EXPECT_TRUE(not_found.body.empty());
  const auto bad = bad_request_reply();
  EXPECT_EQ(bad.status, 400u);
  EXPECT_TRUE(bad.headers.empty());
  EXPECT_TRUE(bad.body.empty());
}

TEST(ErrorEnvelope, ExactBytes) {
  // Cyrillic reasons are written as raw UTF-8 bytes, not as escapes, and the code is written in
  // plain decimal, up to 65535, with an empty reason still quoted.
  EXPECT_EQ(write_error_envelope(202, "Ошибка чтения ФД из ФН"),
            "{\"status\":\"error\",\"code\":202,\"reason\":\"Ошибка чтения ФД из ФН\"}");
  EXPECT_EQ(write_error_envelope(2, "Ошибка при разборе тела запроса"),
            "{\"status\":\"error\",\"code\":2,\"reason\":\"Ошибка при разборе тела запроса\"}");
  EXPECT_EQ(write_error_envelope(65535, ""), "{\"status\":\"error\",\"code\":65535,\"reason\":\"\"}");
}

TEST(ErrorEnvelope, QuotesAndBackslashesAreEscaped) {
  const std::string reason = "a \"quoted\" C:\\path\nline";
  const std::string text = write_error_envelope(7, reason);
  EXPECT_EQ(text, R"({"status":"error","code":7,"reason":"a \"quoted\" C:\\path\nline"})");
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["reason"], reason);
}

TEST(JsonBoolBody, OnlyALiteralWithJsonWhiteSpace) {
  const std::vector<std::pair<std::string, bool>> booleans = {
      {"true", true}, {" false\n", false}, {"\t\r\n true \r\n\t", true}, {"false", false}};
  for (const auto& [body, value] : booleans) EXPECT_EQ(read_json_bool(body), value) << body;
  // The refused bodies include a vertical tab, which is not JSON white space, a NUL byte after the
  // literal (the five-byte string), a comment after the value and a quoted string; every refusal
  // carries a non-empty message.
  const std::vector<std::string> refused = {"",       "1",          "\"true\"", "TRUE",        "truex", "true false",
                                            "null",   "[true]",     "tru",      "\v true",     "{}",    "0",
                                            "\xEF\xBB\xBFtrue", std::string("true\0", 5), "\xFF",      "true//x"};
  for (const auto& body : refused) {
    const auto value = read_json_bool(body);
    ASSERT_FALSE(value) << body;
    EXPECT_FALSE(value.error().empty());
  }
}

TEST(JsonBoolBody, AFailureIsLoggedAndRefusedWithTheDeserializationError) {
  // Captures from debug level up: the refusal maps to error 20 and logs exactly one debug line
  // without the body text, and the later successful parse of " true " adds no line, so the count
  // stays at one.
  LogCapture log(util::log::Level::debug);
  const auto refused = parse_bool("\"secret\"");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_reply(), (backend::ErrorReply{20, "Ошибка десериализации", std::nullopt}));
  const auto lines = log.lines("debug [rest_api::common] deserialization error: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
  EXPECT_EQ(parse_bool(" true "), true);
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace rest_api::common::testing_common
