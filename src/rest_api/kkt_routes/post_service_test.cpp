// POST /Kkt/<command> through the whole service over real HTTP: the register on the emulator's
// pty, config.toml on disk, the fake operator on loopback.

#include <gtest/gtest.h>

#include <toml++/toml.h>

#include <memory>
#include <string>

#include "fake_operator/fake_operator.hpp"
#include "service_fixture/service_fixture.hpp"

namespace rest_api::kkt_routes {
namespace detail_post_service_test {

using service_fixture::ServiceFixture;

// Fixture that shares one running service across every test in the suite. SetUpTestSuite starts it
// once and TearDownTestSuite destroys it, so changes one test makes to config.toml or to the
// register connection are still there for the tests after it.
class KktPostService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_fixture::Options options;
    // Only an [app] table with a version is supplied. The options are moved into the fixture.
    options.config = "[app]\nversion = \"4.0.2\"\n";
    service_ = std::make_unique<ServiceFixture>(std::move(options));
  }
  static void TearDownTestSuite() { service_.reset(); }

  // A test stops at once with the fixture's failure text when the service did not come up, instead
  // of posting to an endpoint that is not there.
  void SetUp() override { ASSERT_TRUE(service_->ready()) << service_->failure(); }

  static ServiceFixture& service() { return *service_; }
  // Reads config.toml from disk on every call, so comparisons before and after a post see what the
  // service actually wrote.
  static std::string config_text() { return service_fixture::read_file(service_->data() / "config.toml"); }

  // Returns the reply body, or a "no reply: ..." text when the transport failed, which then fails
  // the caller's comparison with the expected JSON. Every answered command, error or not, must
  // come back as 200 with a JSON content type; the command name labels any failure.
  static std::string post(std::string_view command, std::string body) {
    auto reply = service_->client().post("/Kkt/" + std::string(command), std::move(body));
    if (!reply) return "no reply: " + reply.error();
    EXPECT_EQ(reply->status, 200u) << command;
    EXPECT_EQ(reply->header("content-type"), "application/json") << command;
    return reply->body;
  }

 private:
  // Static inline so the single instance outlives each test. It is null before SetUpTestSuite and
  // after TearDownTestSuite.
  static inline std::unique_ptr<ServiceFixture> service_;
};

// The first assertion proves the file already names the emulator's link. Because the file is
// unchanged at the end, every refused body left that setting in place.
TEST_F(KktPostService, ConnectionSettingsThatNameNoSerialDeviceAreRefusedBeforeTheyAreWritten) {
  const auto before = config_text();
  ASSERT_NE(before.find(service().link().string()), std::string::npos) << before;

  // A path that exists but is not a serial device gets validation code 30, with the offending port
  // named in details.
  EXPECT_EQ(post("setConnectionInfo", R"({"currentMedia":"WIRE","wiredSerialConnectionName":"/etc/passwd"})"),
            R"({"status":"error","code":30,"reason":"Ошибка валидации входящего фискального документа",)"
            R"("details":"Порт \"/etc/passwd\" не является последовательным портом"})");
  // With BLUETOOTH as the media, the Bluetooth port name is checked and reported, even though the
  // wired name looks acceptable.
  EXPECT_EQ(post("setConnectionInfo",
                 R"({"currentMedia":"BLUETOOTH","wiredSerialConnectionName":"COM1","bluetoothSerialConnectionName":"../x"})"),
            R"({"status":"error","code":30,"reason":"Ошибка валидации входящего фискального документа",)"
            R"("details":"Порт \"../x\" не является последовательным портом"})");
  // WIFI with no fields reports both missing required fields in one details string, the wired name
  // first.
  EXPECT_EQ(post("setConnectionInfo", R"({"currentMedia":"WIFI"})"),
            R"({"status":"error","code":30,"reason":"Ошибка валидации входящего фискального документа",)"
            R"("details":"Отсутствует обязательное поле 'wiredSerialConnectionName'. )"
            R"(Отсутствует обязательное поле 'wifiTcpConnectionAddress'."})");
  // A duplicated key is a deserialization failure, code 20, with no details member, unlike the
  // validation errors above.
  EXPECT_EQ(post("setConnectionInfo", R"({"currentMedia":"WIRE","currentMedia":"WIRE"})"),
            R"({"status":"error","code":20,"reason":"Ошибка десериализации"})");
  EXPECT_EQ(config_text(), before);
}

// The body sends connectionStatus false and an extra "meaning" member. The reply shows
// connectionStatus true and drops "meaning", so the status comes from the service and not from the
// body.
TEST_F(KktPostService, ConnectionSettingsAreWrittenAndTheRegisterReachedAgain) {
  const auto link = service().link().string();
  EXPECT_EQ(post("setConnectionInfo", R"({"currentMedia":"WIRE","wiredSerialConnectionName":")" + link +
                                          R"(","connectionStatus":false,"meaning":{"none":[1]}})"),
            R"({"status":"ok","response":{"wiredSerialConnectionName":")" + link +
                R"(","currentMedia":"WIRE","connectionStatus":true}})");
  const auto config = toml::parse(config_text());
  const auto* kkt = config["kkt"].as_table();
  ASSERT_NE(kkt, nullptr);
  // Exactly two keys are stored in [kkt], the media and the wired name; the other members of the
  // body are not persisted.
  EXPECT_EQ(kkt->size(), 2u);
  EXPECT_EQ((*kkt)["media"].value<std::string>(), "WIRE");
  EXPECT_EQ((*kkt)["wiredSerialName"].value<std::string>(), link);
  // The register answers over the new connection.
  EXPECT_EQ(post("setTime", "2024-03-05T17:08:00"), R"({"status":"ok","response":null})");
}

// The check opens a real connection to the fake operator. Its request count grows by exactly one
// and it records no protocol violations.
TEST_F(KktPostService, OperatorConnectionCheck) {
  const auto port = service().operator_server().port();
  const auto before = service().operator_server().requests().size();
  EXPECT_EQ(post("ofdCheckConnection", R"({"address":"127.0.0.1","port":)" + std::to_string(port) + "}"),
            R"({"status":"ok","response":true})");
  EXPECT_EQ(service().operator_server().requests().size(), before + 1);
  EXPECT_TRUE(service().operator_server().violations().empty());

  // Nothing listens on this port. The body also uses the array form, address then port. Only the
  // prefix up to code 3000 is compared, because the details text varies.
  const auto closed = fake_operator::unused_port();
  const auto refused = post("ofdCheckConnection", R"(["127.0.0.1",)" + std::to_string(closed) + "]");
  EXPECT_TRUE(refused.starts_with(
      R"({"status":"error","code":3000,"reason":"Ошибка при подключении к ОФД.","details":")"))
      << refused;
  // Polls the service log for the client's disconnect line after the refused attempt.
  EXPECT_TRUE(service().wait_for_log("OfdClient::disconnet()"));
}

// A foreign Origin is rejected with 403 before routing. The route's own request log line never
// appears, which shows fsReset did not run.
TEST_F(KktPostService, AForeignOriginNeverReachesTheCommand) {
  auto reply = service().client().request("POST", "/Kkt/fsReset", {}, {{"Origin", "http://example.com"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 403u);
  const auto log = service().log_text();
  EXPECT_EQ(log.find("[rest_api::kkt_routes] POST /Kkt/fsReset"), std::string::npos) << log;
}

// init answers the service's mode as a bare JSON string.
TEST_F(KktPostService, InitReportsTheServicesMode) {
  EXPECT_EQ(post("init", ""), R"({"status":"ok","response":"Production"})");
}

}  // namespace detail_post_service_test
}  // namespace rest_api::kkt_routes
