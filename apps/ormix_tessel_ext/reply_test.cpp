/*
 * Checks read_reply against the reply rules of reply.hpp. A table of reply texts is read for
 * several payload types, and each reading is reduced by outcome to a short text compared with the
 * expected one. One more test checks the values a record reading decodes.
 */
#include "ormix_tessel_ext/reply.hpp"

#include <gtest/gtest.h>

namespace ormix_tessel_ext::client_3_4 {
namespace {

// What a reading gives: "ok", "service:<reason>", or "parse".
template <class Payload>
std::string outcome(std::string_view text) {
  auto reply = read_reply<Payload>(text);
  // Every read error (bad JSON, wrong status, broken record) gives the same "parse"; the reader's
  // cause text is dropped.
  if (!reply) return "parse";
  // Only the reason of a service error shows, so two errors with different codes but the same
  // reason give the same outcome; an Ok gives "ok" without looking at its payload.
  if (auto* error = std::get_if<typename Response<Payload>::Error>(&reply->form)) return "service:" + error->reason;
  return "ok";
}

TEST(ReplyReader, ReadingRules) {
  struct Case {
    std::string_view name;
    // Each case's reader is an outcome instantiation, and all share this signature, so one array
    // holds cases of different payload types.
    std::string (*read)(std::string_view);
    std::string_view text;
    std::string_view expected;
  };
  // The neighbouring cases mark exact bounds: a len of 4294967295 reads but 4294967296 does not,
  // and a repeated unknown key is allowed while a repeated "status" is not.
  const Case cases[] = {
      {"null response for a unit", outcome<Unit>, R"({"status":"ok","response":null})", "ok"},
      {"missing response for a unit", outcome<Unit>, R"({"status":"ok"})", "parse"},
      {"{} response for a unit", outcome<Unit>, R"({"status":"ok","response":{}})", "parse"},
      {"null response for a record", outcome<GetVersionResponse>, R"({"status":"ok","response":null})", "parse"},
      {"service error", outcome<Unit>, R"({"status":"error","code":100,"reason":"X"})", "service:X"},
      {"negative code", outcome<Unit>, R"({"status":"error","code":-1,"reason":"X"})", "parse"},
      {"missing code", outcome<Unit>, R"({"status":"error","reason":"X"})", "parse"},
      {"nested error", outcome<Unit>, R"({"status":"error","error":{"code":1,"reason":"X"}})", "parse"},
      {"status failed", outcome<Unit>, R"({"status":"failed","response":null})", "parse"},
      {"status OK", outcome<Unit>, R"({"status":"OK","response":null})", "parse"},
      {"no status", outcome<Unit>, R"({"response":null})", "parse"},
      {"trailing garbage", outcome<Unit>, R"({"status":"ok","response":null}x)", "parse"},
      {"second object", outcome<Unit>, R"({"status":"ok","response":null}{})", "parse"},
      {"trailing blanks", outcome<Unit>, "{\"status\":\"ok\",\"response\":null} \t\r\n", "ok"},
      {"extra members", outcome<Unit>, R"({"status":"ok","response":null,"extra":[1]})", "ok"},
      {"members in any order", outcome<GetVersionResponse>, R"({"response":{"version":"4.0.2"},"status":"ok"})", "ok"},
      {"record as array", outcome<GetVersionResponse>, R"({"status":"ok","response":["4.0.2"]})", "ok"},
      {"record array too long", outcome<GetVersionResponse>, R"({"status":"ok","response":["4.0.2",1]})", "parse"},
      {"record key missing", outcome<GetVersionResponse>, R"({"status":"ok","response":{"v":"1"}})", "parse"},
      {"record key repeated", outcome<GetVersionResponse>, R"({"status":"ok","response":{"version":"1","version":"2"}})", "parse"},
      {"status repeated", outcome<Unit>, R"({"status":"ok","status":"ok","response":null})", "parse"},
      {"unknown key repeated", outcome<Unit>, R"({"status":"ok","x":1,"x":2,"response":null})", "ok"},
      {"len 48", outcome<GetLineLengthResponse>, R"({"status":"ok","response":{"len":48}})", "ok"},
      {"len -1", outcome<GetLineLengthResponse>, R"({"status":"ok","response":{"len":-1}})", "parse"},
      {"len 48.0", outcome<GetLineLengthResponse>, R"({"status":"ok","response":{"len":48.0}})", "parse"},
      {"len 4294967296", outcome<GetLineLengthResponse>, R"({"status":"ok","response":{"len":4294967296}})", "parse"},
      {"len 4294967295", outcome<GetLineLengthResponse>, R"({"status":"ok","response":{"len":4294967295}})", "ok"},
      {"km result as array", outcome<GetProcessingKMResultResponse>, R"({"status":"ok","response":["<r/>",2]})", "ok"},
      {"km result without status", outcome<GetProcessingKMResultResponse>, R"({"status":"ok","response":{"response_xml":"x"}})", "parse"},
      {"km status beyond i32", outcome<GetProcessingKMResultResponse>, R"({"status":"ok","response":["x",2147483648]})", "parse"},
      {"test text", outcome<std::string>, R"({"status":"ok","response":"fine"})", "ok"},
      {"test object", outcome<std::string>, R"({"status":"ok","response":{}})", "parse"},
      {"not an object", outcome<Unit>, R"(["ok"])", "parse"},
      {"empty", outcome<Unit>, "", "parse"},
  };
  // The case name goes with each failure so the failing row can be told apart from the others in
  // the loop.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.name;
}

TEST(ReplyReader, RecordValues) {
  // The members come in reverse order and request_status is negative, so the record must be
  // matched by key and keep its sign.
  auto km = read_reply<GetProcessingKMResultResponse>(R"({"status":"ok","response":{"request_status":-2,"response_xml":"<r/>"}})");
  ASSERT_TRUE(km.has_value());
  const auto& ok = std::get<Response<GetProcessingKMResultResponse>::Ok>(km->form);
  // Aggregate order is response_xml then request_status; the defaulted == compares both members.
  EXPECT_EQ(ok.response, (GetProcessingKMResultResponse{"<r/>", -2}));
}

}  // namespace
}  // namespace ormix_tessel_ext::client_3_4
