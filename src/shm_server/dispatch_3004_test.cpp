// The v3 channel's dispatcher on a service context over the register emulated in process.

#include "shm_server/dispatch_3004.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/document/missing.hpp"  // the test service's flag, before the header that uses it
#include "api/one_c_test_support.hpp"
#include "api/response/response.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::shared_mem_3004 {
namespace detail_dispatch_3004_test {

using api::testing::command_text;

// The 400 envelope returned both for non-UTF-8 text and for JSON that is not a command.
constexpr std::string_view kParseError = R"({"status":"error","code":400,"reason":"Ошибка разбора тела запроса."})";

TEST(CommandDispatch, TextThatIsNoUtf8IsRefusedUnloggedAndUnrun) {
  api::testing::OneCService service;
  util::log::LogCapture log(util::log::Level::trace);
  // The value contains bytes that are not valid UTF-8: nothing is logged even at trace level, and
  // parameter "a" is never set.
  EXPECT_EQ(dispatch(service.context, command_text("setParameter", "{\"name\":\"a\",\"value\":\"\xC0\xAF\"}")), kParseError);
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  EXPECT_EQ(service.context.driver_parameters.get("a"), std::nullopt);
}

TEST(CommandDispatch, JsonThatIsNoCommandGetsTheOperationsEnvelope) {
  api::testing::OneCService service;
  util::log::LogCapture log(util::log::Level::debug);
  // Valid UTF-8 JSON that is not a command reaches the operation, so both the request and the
  // response are logged under kLogTarget.
  EXPECT_EQ(dispatch(service.context, R"({"version":"v3004"})"), kParseError);
  EXPECT_EQ(dispatch(service.context, "[1,2]"), kParseError);
  EXPECT_EQ(log.texts(kLogTarget), (std::vector<std::string>{
                                       R"(sh_mem_3: {"version":"v3004"})",
                                       std::string("sh_mem_3 resp: ") + std::string(kParseError),
                                       "sh_mem_3: [1,2]",
                                       std::string("sh_mem_3 resp: ") + std::string(kParseError),
                                   }));
  // The api target adds one "cannot parse command" error for each of the two requests.
  EXPECT_EQ(log.lines("error [tessel_service::api] cannot parse command: ").size(), 2u);
}

TEST(CommandDispatch, RunsTheCommandAndLogsTheRequestMaskedOnlyWhenDebugIsOn) {
  api::testing::OneCService service;
  const std::string request =
      command_text("setParameter", R"({"name":"ofdAddress","value":"<P CustomerInfo=\"Иванов\" CustomerINN=\"7707083893\"/>"})");
  {
    util::log::LogCapture log(util::log::Level::debug);
    EXPECT_EQ(dispatch(service.context, request), api::testing::kOkNull);
    // The operation got the real values.
    EXPECT_EQ(service.context.driver_parameters.get("ofdAddress"), R"(<P CustomerInfo="Иванов" CustomerINN="7707083893"/>)");
    const auto texts = log.texts(kLogTarget);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "sh_mem_3: " + command_text("setParameter",
                                                    R"({"name":"ofdAddress","value":"<P CustomerInfo=\"****\" CustomerINN=\"****\"/>"})"));
    EXPECT_EQ(texts[1], std::string("sh_mem_3 resp: ") + std::string(api::testing::kOkNull));
  }
  {
    // At info level the command still runs, but kLogTarget writes nothing, because both of its
    // lines are debug-level.
    util::log::LogCapture log(util::log::Level::info);
    EXPECT_EQ(dispatch(service.context, request), api::testing::kOkNull);
    EXPECT_EQ(log.texts(kLogTarget), std::vector<std::string>{});
  }
  // With no capture active, the command still runs and its reply comes back unchanged.
  EXPECT_EQ(dispatch(service.context, R"({"version":"v3004","command":"getVersion"})"),
            R"({"status":"ok","response":{"version":"4.0.2"}})");
}

}  // namespace detail_dispatch_3004_test
}  // namespace tessel_service::shared_mem_3004
