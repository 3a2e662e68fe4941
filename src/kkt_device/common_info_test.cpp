// The register's summary under the device lock, and its JSON.

#include "kkt_device/common_info.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/info.hpp"
#include "kkt_device/test_support.hpp"
#include "util/log.hpp"

namespace kkt_device {
namespace {

using kkt_config::testing::LogCapture;
using testing::run_sync;
using testing::TestDevice;

// The command codes of one summary pass, in the order they are sent. The tests compare the log
// against the whole list or a prefix of it.
const std::vector<std::uint16_t> kFullPass = {0x0101, 0x2101, 0x1001, 0x3002, 0x2002, 0x1002, 0x3A02};

std::string common_info_json(const CommonInfo& info) {
  std::string out;
  write_json(out, info);
  return out;
}

kkt_emulator::State registered_state() {
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  state.fs.shift_open = true;
  state.fs.shift_number = 7;
  state.fs_docs.ffd_current = 4;
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.offlineMode = false;
  data.user = "ООО Ромашка";
  data.userInn = "7707083893";
  data.bsoSign = true;
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(data);
  return state;
}

class CommonInfoPass : public ::testing::Test {
 protected:
  // TZ is fixed so the time check does not depend on the machine's zone. Debug level is needed for
  // the session open and close lines the tests count.
  void SetUp() override {
    ::setenv("TZ", "Europe/Moscow", 1);
    util::log::set_level(util::log::Level::debug);
  }
  void TearDown() override { util::log::set_level(util::log::Level::info); }
};

// The clock set through the device comes back unchanged in the summary (the register's own
// fields, not shifted by the machine's zone).
TEST_F(CommonInfoPass, EveryReadInOneFrameAndTheSummaryAsJson) {
  TestDevice kkt(registered_state());
  // Either :00 or :01 is accepted, since a second may pass between setting the clock and reading
  // it back.
  ASSERT_TRUE(run_sync(set_date_time(kkt.device, 1709640000)));  // 2024-03-05T12:00:00
  LogCapture log(util::log::Level::debug);
  auto info = run_sync(get_common_info(kkt.device));
  ASSERT_TRUE(info) << info.error();
  const auto json = common_info_json(*info);
  const auto expected = [](std::string_view time) {
    return std::string(R"({"kktModel":"ЭМУЛЯТОР ККТ","kktVersion":"3.5.30","kktNumber":"00000000000000012345",)"
                       R"("kktDocumentFormatVersion":"1.2","fsIsRegistered":true,"shiftIsOpened":true,)"
                       R"("shiftNumber":7,"fsNumber":"9999078900012345","time":")") +
           std::string(time) +
           R"(","kktRegId":"0000000001012345","offlineMode":false,"notTransferredDocumentsCount":0,)"
           R"("user":"ООО Ромашка","userInn":"7707083893","bsoSign":true})";
  };
  EXPECT_TRUE(json == expected("2024-03-05T12:00:00") || json == expected("2024-03-05T12:00:01")) << json;

  auto commands = kkt.commands();
  ASSERT_FALSE(commands.empty());
  commands.erase(commands.begin());  // the clock setting
  EXPECT_EQ(commands, kFullPass);
  // Exactly one session open and one close show that every read of the pass shared one frame.
  EXPECT_EQ(std::ranges::count(log.lines(), "debug [kkt_session] Session::open()"), 1);
  EXPECT_EQ(std::ranges::count(log.lines(), "debug [kkt_session] Session::close()"), 1);
}

TEST_F(CommonInfoPass, AbsentFieldsAreLeftOutOfTheJson) {
  CommonInfo info;
  // A default record writes as {}. The quote inside the model name must come out escaped, and the
  // large count is written as a plain number.
  EXPECT_EQ(common_info_json(info), "{}");
  info.kktModel = "M \"1\"";
  info.notTransferredDocumentsCount = 65535;
  info.offlineMode = true;
  EXPECT_EQ(common_info_json(info),
            R"({"kktModel":"M \"1\"","offlineMode":true,"notTransferredDocumentsCount":65535})");
}

TEST_F(CommonInfoPass, WithoutAConnectionNothingIsRead) {
  TestDevice kkt;
  // Without a connection the call fails as no_connection before a single command is sent.
  kkt.disconnect();
  auto info = run_sync(get_common_info(kkt.device));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), DeviceError::no_connection());
  EXPECT_TRUE(kkt.commands().empty());
}

TEST_F(CommonInfoPass, TheFirstFailingReadEndsThePassAndTheFrame) {
  TestDevice kkt;
  // pass(4) lets the first four reads through. The fifth gets 12 bytes, one short, so the log
  // holds exactly five commands.
  kkt.pass(4);
  kkt.reply(0, 0, std::vector<std::uint8_t>(12, 0));  // an exchange status one byte short
  LogCapture log(util::log::Level::debug);
  auto info = run_sync(get_common_info(kkt.device));
  ASSERT_FALSE(info);
  const auto* inner = info.error().get<kkt_commands::KktCommandError>();
  ASSERT_NE(inner, nullptr) << info.error();
  EXPECT_EQ(*inner, kkt_commands::KktCommandError(kkt_commands::WrongResponseLength{}));
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>(kFullPass.begin(), kFullPass.begin() + 5)));
  EXPECT_EQ(std::ranges::count(log.lines(), "debug [kkt_session] Session::close()"), 1);
  // A second pass succeeding shows the failed pass released the device lock.
  EXPECT_TRUE(run_sync(get_common_info(kkt.device))) << "the lock was released";
}

}  // namespace
}  // namespace kkt_device
