// The check of the fiscal drive's format version against a request's format: the rule for every
// version code, the check through the register, and the drive switching format when registered
// for FFD 1.2.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "backend/test_support.hpp"
#include "kkt_device/report_test_support.hpp"

namespace backend {
namespace ffd_check_test {

using testing::TestBackend;

struct FitCase {
  std::optional<std::uint8_t> code;  // absent: the drive gives no version code
  bool ffd105;                       // whether an FFD 1.05 request passes
  bool ffd12;                        // whether an FFD 1.2 request passes
};

// 0: no version set yet, either format; 1 (FFD 1.0) and no code: FFD 1.05 only; otherwise the
// code must be the requested one (2 FFD 1.05, 4 FFD 1.2), so FFD 1.1 and anything above refuse both.
const std::vector<FitCase>& fit_cases() {
  static const std::vector<FitCase> cases{
      {std::nullopt, true, false}, {0, true, true},   {1, true, false},  {2, true, false},
      {3, false, false},           {4, false, true},  {5, false, false}, {255, false, false},
  };
  return cases;
}

std::string name_of(const FitCase& c) { return c.code ? "code " + std::to_string(*c.code) : "no code"; }

TEST(FfdFits, EveryVersionCodeAgainstBothFormats) {
  for (const auto& c : fit_cases()) {
    SCOPED_TRACE(name_of(c));
    std::optional<kkt_device::FfdVersions> versions;
    if (c.code) versions = kkt_device::FfdVersions{*c.code, 4};
    EXPECT_EQ(ffd_fits(versions, RequestedFfd::Ffd105), c.ffd105);
    EXPECT_EQ(ffd_fits(versions, RequestedFfd::Ffd12), c.ffd12);
    // The drive's further code plays no part.
    if (c.code) {
      EXPECT_EQ(ffd_fits(kkt_device::FfdVersions{*c.code, 0}, RequestedFfd::Ffd12), c.ffd12);
    }
  }
}

TEST(CheckFiscalStorageFfd, PassesTheDrivesAnswerOrRefusesWith5000) {
  TestBackend t;
  for (const auto& c : fit_cases()) {
    for (const auto requested : {RequestedFfd::Ffd105, RequestedFfd::Ffd12}) {
      const bool fits = requested == RequestedFfd::Ffd105 ? c.ffd105 : c.ffd12;
      SCOPED_TRACE(name_of(c) + (requested == RequestedFfd::Ffd105 ? ", FFD 1.05" : ", FFD 1.2"));
      // The drive's answer: its two codes, or a refusal of the question (no version code).
      if (c.code) {
        t.kkt.reply(0, 0, {*c.code, 3});
      } else {
        t.kkt.reply(4, 0x01);
      }
      auto checked = TestBackend::run(t.backend.check_fiscal_storage_ffd(requested));
      if (fits) {
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(*checked, c.code ? std::optional(kkt_device::FfdVersions{*c.code, 3}) : std::nullopt);
      } else {
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().get<Error::WrongFiscalStorageFfd>(), nullptr) << checked.error();
        EXPECT_EQ(checked.error().to_reply(), (ErrorReply{5000, "Неподдерживаемая версия ФФД ФН.", std::nullopt}));
      }
    }
  }
}

TEST(CheckFiscalStorageFfd, ARegisterFailurePassesUnchanged) {
  TestBackend t;
  t.kkt.reply(0, 0x02);  // the drive refuses the command with its own answer code
  auto refused = TestBackend::run(t.backend.check_fiscal_storage_ffd(RequestedFfd::Ffd105));
  ASSERT_FALSE(refused);
  const auto* device = refused.error().get<kkt_device::DeviceError>();
  ASSERT_NE(device, nullptr) << refused.error();
  EXPECT_NE(device->get<kkt_commands::KktCommandError>(), nullptr) << refused.error();

  t.kkt.disconnect();
  auto unconnected = TestBackend::run(t.backend.check_fiscal_storage_ffd(RequestedFfd::Ffd12));
  ASSERT_FALSE(unconnected);
  device = unconnected.error().get<kkt_device::DeviceError>();
  ASSERT_NE(device, nullptr) << unconnected.error();
  EXPECT_NE(device->get<kkt_device::DeviceError::NoKktConnection>(), nullptr) << unconnected.error();
}

TEST(CheckFiscalStorageFfd, TheEmulatedDriveTakesFfd105UntilRegisteredForFfd12) {
  TestBackend t;
  const auto check = [&t](RequestedFfd requested) {
    return TestBackend::run(t.backend.check_fiscal_storage_ffd(requested));
  };
  EXPECT_EQ(check(RequestedFfd::Ffd105).value(), (kkt_device::FfdVersions{2, 4}));
  EXPECT_NE(check(RequestedFfd::Ffd12).error().get<Error::WrongFiscalStorageFfd>(), nullptr);

  auto registered =
      TestBackend::run(t.backend.kkt.ffd4_registration_report(kkt_device::testing::ffd12_registration_request(), false));
  ASSERT_TRUE(registered) << registered.error();
  ASSERT_FALSE(registered->follow_up_error) << *registered->follow_up_error;

  EXPECT_EQ(check(RequestedFfd::Ffd12).value(), (kkt_device::FfdVersions{4, 4}));
  EXPECT_NE(check(RequestedFfd::Ffd105).error().get<Error::WrongFiscalStorageFfd>(), nullptr);
}

}  // namespace ffd_check_test
}  // namespace backend
