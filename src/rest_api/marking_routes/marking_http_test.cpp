// The "Marking" group over HTTP on loopback, the service wired as it runs (the emulator on its
// pty with an FFD 1.2 drive pointed at the fake marking system): a code's whole way through the
// session, the commands the group does not take, and the debug lines of the group.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/marking/test_support.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"

namespace rest_api::marking_routes::detail_marking_http_test {

using Lines = std::vector<std::string>;
using rest_api::storage_routes::testing::debug_messages;

// Only debug lines logged under this name are gathered into Exchange::lines.
constexpr std::string_view kTarget = "rest_api::marking_routes";
const std::string kOkNull = R"({"status":"ok","response":null})";

struct Exchange {
  unsigned status = 0;
  std::string body;
  std::size_t headers = 0;  // besides the server's framing
  Lines lines;              // the group's debug messages
};

class MarkingGroup : public ::testing::Test {
 protected:
  // A single service is started for the whole suite and shared by every test, so anything the fake
  // marking system records builds up across tests.
  static void SetUpTestSuite() {
    service_fixture::Options options;
    options.register_state = backend::marking::testing::ffd12_drive(false);
    service_ = std::make_unique<service_fixture::ServiceFixture>(std::move(options));
  }
  static void TearDownTestSuite() { service_.reset(); }
  // Each test stops at once with the fixture's failure text if the service never came up.
  void SetUp() override { ASSERT_TRUE(service_->ready()) << service_->failure(); }

  static Exchange send(std::string_view method, std::string_view target, std::string body = {}) {
    // The log length before the request marks where this exchange's lines start; the min below
    // covers a log text that has become shorter since then.
    const auto before = service_->log_text().size();
    auto reply = service_->client().request(method, target, std::move(body));
    Exchange out;
    EXPECT_TRUE(reply.has_value()) << method << " " << target << ": " << reply.error();
    // With no reply, the exchange stays zero and empty, so the test's own expectations fail along
    // with this one.
    if (!reply) return out;
    out.status = reply->status;
    out.body = reply->body;
    for (const auto& [name, value] : reply->headers) {
      std::string lower(name);
      // Header names are compared in lower case because HTTP treats them case-insensitively.
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != "content-length" && lower != "date" && lower != "connection" && lower != "server" &&
          lower != "keep-alive") {
        ++out.headers;
      }
    }
    const auto text = service_->log_text();
    out.lines = debug_messages(std::string_view(text).substr(std::min(before, text.size())), kTarget);
    return out;
  }

  static std::unique_ptr<service_fixture::ServiceFixture> service_;
};

std::unique_ptr<service_fixture::ServiceFixture> MarkingGroup::service_;

TEST_F(MarkingGroup, ACodeThroughTheWholeSession) {
  const std::string code = backend::marking::testing::kShortCode;
  const std::string check = R"({"uid":"h1","rawBarcodeWithSubstitution":")" + code + R"(","planningProductStatus":1})";
  // openSession answers ok even for a body that is not JSON.
  EXPECT_EQ(send("POST", "/Marking/openSession", "anything").body, kOkNull);
  const auto waited = send("POST", "/Marking/checkSync", check);
  EXPECT_EQ(waited.status, 200u);
  EXPECT_EQ(waited.body,
            R"({"status":"ok","response":{"fs":{"checked":true,"result":true},"ism":{"checkMarkingCodeResult":15,)"
            R"("productStatus":null,"requestProcessingCode":0,"result":true,"status":"done","uid":"h1"}}})");
  // checkSync logs exactly two lines: the body as it was sent, then the reply text.
  EXPECT_EQ(waited.lines, (Lines{"POST /Marking/checkSync " + check, "POST /Marking/checkSync -> " + waited.body}));
  // The query string is not part of the command, so the logged line reads "GET /Marking/getResult"
  // with no "?x=1".
  const auto result = send("GET", "/Marking/getResult?x=1");
  // Here the keys come in the writer's order with status first, unlike the ism object inside
  // checkSync's reply.
  EXPECT_EQ(result.body,
            R"({"status":"ok","response":{"status":"done","uid":"h1","result":true,"checkMarkingCodeResult":15,)"
            R"("productStatus":null,"requestProcessingCode":0}})");
  EXPECT_EQ(result.lines, Lines{"GET /Marking/getResult -> " + result.body});
  // The confirmation is sent in the array form, uid then save.
  EXPECT_EQ(send("POST", "/Marking/confirm", R"(["h1",true])").body, kOkNull);
  EXPECT_EQ(send("POST", "/Marking/closeSession").body, kOkNull);
  // At this point the fake marking system holds exactly one code check, the one made by checkSync.
  EXPECT_EQ(service_->marking_server().code_checks().size(), 1u);
}

TEST_F(MarkingGroup, ParseBarcodeAnswersWithoutTheRegister) {
  const auto got = send("POST", "/Marking/parseBarcode", "  4601234567893\t");
  EXPECT_EQ(got.status, 200u);
  EXPECT_EQ(got.body, R"({"status":"ok","response":{"type":"ean13","value":"4601234567893","isMarking":false}})");
  // The reply value is trimmed, while the logged body keeps the leading spaces and the trailing
  // tab.
  EXPECT_EQ(got.lines, (Lines{"POST /Marking/parseBarcode   4601234567893\t", "POST /Marking/parseBarcode -> " + got.body}));
}

TEST_F(MarkingGroup, CommandsTheGroupDoesNotTake) {
  struct Case {
    std::string method, target;
    Lines lines;
  };
  // Names match exactly, so a change of case, a trailing slash or the wrong method each gives a
  // 404. A POST still logs its body before the lookup; a GET logs nothing.
  const std::vector<Case> cases = {
      {"POST", "/Marking/Check", {"POST /Marking/Check {}"}},
      {"POST", "/Marking/check/", {"POST /Marking/check/ {}"}},
      {"POST", "/Marking/getResult", {"POST /Marking/getResult {}"}},
      {"GET", "/Marking/check", {}},
      {"GET", "/Marking/parseBarcode", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto got = send(c.method, c.target, c.method == "POST" ? "{}" : "");
    EXPECT_EQ(got.status, 404u);
    EXPECT_TRUE(got.body.empty());
    // A refused command carries no headers beyond the server's framing.
    EXPECT_EQ(got.headers, 0u);
    EXPECT_EQ(got.lines, c.lines);
  }
}

}  // namespace rest_api::marking_routes::detail_marking_http_test
