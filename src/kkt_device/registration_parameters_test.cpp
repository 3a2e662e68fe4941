// Reading and clearing the register's stored registration parameters (0xF100), and their JSON.

#include "kkt_device/registration_parameters.hpp"

#include <gtest/gtest.h>

#include "kkt_device/test_support.hpp"
#include "util/hex.hpp"

namespace kkt_device {
namespace {

using kkt_commands::kkt::configs::kRegistrationDataParam;
using testing::Bytes;
using testing::holding;
using testing::kReadParameter;
using testing::kWriteParameter;
using testing::run_sync;
using testing::TestDevice;


// The container (tag 1, its length) around `records`.
Bytes container(const Bytes& records) {
  // Tag 1 as 01 00, then the records' length with the low byte first: five record bytes give 01 00
  // 05 00. Lengths above 65535 would lose their high bits, and the tests never need them.
  Bytes out = {0x01, 0x00, static_cast<std::uint8_t>(records.size()), static_cast<std::uint8_t>(records.size() >> 8)};
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Runs the coroutine to completion before returning its result.
Result<std::optional<transform::RegistrationData>> read(TestDevice& kkt) {
  return run_sync(read_registration_parameters(kkt.device));
}

TEST(RegistrationParametersRead, GivesNothingWhenTheRegisterHoldsNoRecord) {
  struct Case {
    const char* what;
    std::optional<Bytes> value;
  };
  // With no value the emulator holds no parameter 0xF100 at all. The tag-11 case has a correct
  // length, so only the tag makes it count as no record.
  const Case cases[] = {
      {"no value", std::nullopt},
      {"an empty value", Bytes{}},
      {"fewer than 8 bytes", Bytes{0x01, 0x00, 0x00}},
      {"an empty container", Bytes{0x01, 0x00, 0x00, 0x00}},
      {"container tag 11", Bytes{0x0B, 0x00, 0x05, 0x00, 0xB9, 0x04, 0x01, 0x00, 0x02}},
  };
  for (const auto& c : cases) {
    TestDevice kkt(c.value ? holding(kRegistrationDataParam, *c.value) : kkt_emulator::State{});
    auto result = read(kkt);
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_FALSE(*result) << c.what;
    // Every case still asks exactly once, with the parameter number low byte first (00 F1).
    EXPECT_EQ(kkt.payloads_of(kReadParameter), std::vector<Bytes>{Bytes({0x00, 0xF1})}) << c.what;
  }
}

TEST(RegistrationParametersRead, ARefusedReadIsNoRecord) {
  TestDevice kkt(holding(kRegistrationDataParam, container({0xB9, 0x04, 0x01, 0x00, 0x02})));
  // The register refuses the read. Unlike a refused write, this still succeeds and simply yields
  // no record.
  kkt.reply(0x04, 0x00);
  auto result = read(kkt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
}

TEST(RegistrationParametersRead, DecodesEachRecordKind) {
  struct Case {
    const char* what;
    Bytes records;
    transform::RegistrationData expected;
  };
  // Builds an expected record by applying the setter to a default one, so every other field stays
  // absent.
  auto with = [](auto set) {
    transform::RegistrationData d;
    set(d);
    return d;
  };
  // Each record is a tag and a length, both low byte first, then the value: 26 04 is tag 1062, as
  // the case name says. Mask 0x05 has bits 0 and 2 set, giving taxationTypes {0, 2}. The raw bytes
  // FF 01 come out Base64-encoded as "/wE=".
  const Case cases[] = {
      {"1062 mask 0x05", {0x26, 0x04, 0x01, 0x00, 0x05}, with([](auto& d) { d.taxationTypes = {0, 2}; })},
      {"1012 zero", {0xF4, 0x03, 0x04, 0x00, 0, 0, 0, 0}, with([](auto& d) { d.dateTime = "1970-01-01T00:00:00"; })},
      {"1002 two bytes 00 01", {0xEA, 0x03, 0x02, 0x00, 0x00, 0x01}, with([](auto& d) { d.offlineMode = true; })},
      {"1002 three bytes", {0xEA, 0x03, 0x03, 0x00, 0x00, 0x01, 0x00}, with([](auto& d) { d.offlineMode = false; })},
      {"1275 raw bytes", {0xFB, 0x04, 0x02, 0x00, 0xFF, 0x01}, with([](auto& d) { d.additionalData = "/wE="; })},
      {"1275 empty", {0xFB, 0x04, 0x00, 0x00}, with([](auto& d) { d.additionalData = ""; })},
      {"unknown 1000 between known ones",
       {0xB9, 0x04, 0x01, 0x00, 0x02, 0xE8, 0x03, 0x02, 0x00, 0xAA, 0xBB, 0x18, 0x04, 0x02, 0x00, 0x88, 0x8F},
       with([](auto& d) {
         // The tag-1000 record between the two known ones is skipped by its declared length of 2,
         // so the user record after it is still read.
         d.documentFormatVersion = 2;
         d.user = "ИП";
       })},
      {"the second record runs past the data",
       {0xB9, 0x04, 0x01, 0x00, 0x02, 0x18, 0x04, 0x09, 0x00, 0x88},
       with([](auto& d) { d.documentFormatVersion = 2; })},
      {"a later record replaces an earlier one",
       {0xB9, 0x04, 0x01, 0x00, 0x02, 0xB9, 0x04, 0x01, 0x00, 0x04},
       with([](auto& d) { d.documentFormatVersion = 4; })},
  };
  // The whole struct is compared, so any field set beyond the expected ones fails the case.
  for (const auto& c : cases) {
    TestDevice kkt(holding(kRegistrationDataParam, container(c.records)));
    auto result = read(kkt);
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    ASSERT_TRUE(*result) << c.what;
    EXPECT_EQ(**result, c.expected) << c.what;
  }
}

TEST(RegistrationParametersRead, AContainerLongerThanTheValueIsAnError) {
  // The container declares 0x10 = 16 bytes, but only 5 follow. This is an error, whereas a single
  // record running past the data only stops the walk.
  TestDevice kkt(holding(kRegistrationDataParam, {0x01, 0x00, 0x10, 0x00, 0xB9, 0x04, 0x01, 0x00, 0x02}));
  auto result = read(kkt);
  ASSERT_FALSE(result);
  const auto* command = result.error().get<kkt_commands::KktCommandError>();
  ASSERT_NE(command, nullptr) << result.error();
  EXPECT_EQ(*command, kkt_commands::KktCommandError(kkt_commands::WrongResponseLength{}));
}

// The connection is dropped before the call, so run fails with no_connection and no command is
// recorded.
TEST(RegistrationParametersRead, WithoutAConnectionFailsAndSendsNothing) {
  TestDevice kkt;
  kkt.disconnect();
  auto result = read(kkt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DeviceError::no_connection());
  EXPECT_TRUE(kkt.commands().empty());
}

TEST(DeleteLastFiscalReport, WritesTheEmptyContainerOnceAndALaterReadGivesNothing) {
  TestDevice kkt(holding(kRegistrationDataParam, container({0xB9, 0x04, 0x01, 0x00, 0x02})));
  auto deleted = run_sync(delete_last_fiscal_report(kkt.device));
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kWriteParameter});
  // The parameter number (00 F1), the value length 4 (04 00), then the empty container 01 00 00
  // 00.
  EXPECT_EQ(kkt.payloads_of(kWriteParameter), (std::vector<Bytes>{{0x00, 0xF1, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}}));

  // The emulator now holds the empty container, which reads as no record.
  auto result = read(kkt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
}

TEST(DeleteLastFiscalReport, ARefusedWriteIsReportedAndTheRecordStays) {
  const Bytes stored = container({0xB9, 0x04, 0x01, 0x00, 0x02});
  TestDevice kkt(holding(kRegistrationDataParam, stored));
  // The refusal code 7 reaches both WriteConfigError and the message text, and the stored value
  // stays as it was.
  kkt.reply(0x04, 0x07);
  auto deleted = run_sync(delete_last_fiscal_report(kkt.device));
  ASSERT_FALSE(deleted);
  const auto* command = deleted.error().get<kkt_commands::KktCommandError>();
  ASSERT_NE(command, nullptr) << deleted.error();
  EXPECT_EQ(*command, kkt_commands::KktCommandError(kkt_commands::WriteConfigError{7}));
  EXPECT_EQ(deleted.error().text(), "Ошибка при записи конфигурационного параметра (7)");
  EXPECT_EQ(kkt.state().parameters.at(0xF100), stored);
}

TEST(RegistrationDataJson, WritesThePresentFieldsInTheirOrder) {
  // Fields are set in the reverse of their output order, which shows that the order comes from the
  // writer. A false flag still counts as present, and the quote in machineNumber is escaped.
  transform::RegistrationData d;
  d.fiscalReportsLeft = 11;
  d.additionalData = "/wE=";
  d.operator_ = "Кассир";
  d.paymentAgentTypes = {1, 6};
  d.machineNumber = "A\"1";
  d.offlineMode = false;
  d.taxationTypes = {0};
  d.dateTime = "2024-05-01T10:00:00";
  d.documentFormatVersion = 2;
  std::string out;
  write_registration_data_json(out, d);
  EXPECT_EQ(out,
            R"({"documentFormatVersion":2,"dateTime":"2024-05-01T10:00:00","taxationTypes":[0],"offlineMode":false,)"
            R"("machineNumber":"A\"1","paymentAgentTypes":[1,6],"operator":"Кассир","additionalData":"/wE=",)"
            R"("fiscalReportsLeft":11})");

  std::string empty;
  // A default record has no present field and no listed code.
  write_registration_data_json(empty, transform::RegistrationData{});
  EXPECT_EQ(empty, "{}");
}

}  // namespace
}  // namespace kkt_device
