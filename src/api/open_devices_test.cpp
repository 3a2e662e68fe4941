// The open-device table and the driver parameters: the id scheme, exact matches, concurrent
// issues, and the operator settings read from and stored into the parameters.

#include "api/open_devices.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace tessel_service::api {
namespace {

// A fresh table starts at number 0, and check_device_id fails for an id before it is issued. Once
// it is issued, only the exact byte string matches: lower case, a blank on either side, an extra
// zero and the empty string all give UnknownDeviceId.
TEST(OpenDevices, IdsCountUpAndMatchExactly) {
  OpenDeviceTable devices;
  EXPECT_FALSE(check_device_id(devices, "ORMIX_KKT_0"));
  EXPECT_EQ(register_device(devices), "ORMIX_KKT_0");
  EXPECT_TRUE(check_device_id(devices, "ORMIX_KKT_0"));
  for (std::string_view other : {"ormix_kkt_0", "ORMIX_KKT_0 ", " ORMIX_KKT_0", "ORMIX_KKT_00", ""}) {
    const auto checked = check_device_id(devices, other);
    ASSERT_FALSE(checked) << other;
    EXPECT_EQ(checked.error(), ApiError(ApiError::UnknownDeviceId{}));
  }
  // The first remove succeeds and the second reports false, since the id is gone. The next id
  // still takes number 1, because removing an id does not move next_number back.
  EXPECT_TRUE(devices.remove("ORMIX_KKT_0"));
  EXPECT_FALSE(devices.remove("ORMIX_KKT_0"));
  EXPECT_EQ(register_device(devices), "ORMIX_KKT_1");  // a closed number is never issued again
}

// Both copies point at one shared State, so an id registered through the copy is open through the
// original.
TEST(OpenDevices, CopiesShareOneTable) {
  OpenDeviceTable devices;
  const OpenDeviceTable copy = devices;
  const auto id = register_device(copy);
  EXPECT_TRUE(check_device_id(devices, id));
}

// Starting at 4294967295, the first id carries that number and the counter wraps to 0 for the
// second. After one remove, the second one fails, which shows "ORMIX_KKT_0" was held once in the
// set.
TEST(OpenDevices, NumberWrapsAndAnEqualIdStaysOnce) {
  OpenDeviceTable devices(4294967295u);
  EXPECT_EQ(register_device(devices), "ORMIX_KKT_4294967295");
  EXPECT_EQ(register_device(devices), "ORMIX_KKT_0");
  EXPECT_TRUE(devices.remove("ORMIX_KKT_0"));
  EXPECT_FALSE(devices.remove("ORMIX_KKT_0"));
}

// Eight threads register 200 ids each, with no coordination beyond the table's own lock.
TEST(OpenDevices, ConcurrentIssuesAreDistinct) {
  OpenDeviceTable devices;
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(register_device(devices));
    });
  }
  for (auto& thread : threads) thread.join();
  // The ids go into one set, so any duplicate would shrink it below 1600. The next id must then be
  // number 1600, which shows that no number was skipped.
  std::set<std::string> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(register_device(devices), "ORMIX_KKT_" + std::to_string(kThreads * kEach));
}

// Each case sets "ofdAddress" and "ofdPort" only when given, beside an unrelated "other" key, so
// the store is never empty. An empty address counts as absent. The port needs digits only, with an
// optional "+", and must fit 32 bits: "-1", "77 77", "80a", "70000000000" and "" leave it absent.
// When both fields are absent, the whole result is nullopt.
TEST(DriverParameters, OfdSettingsFromTheParameters) {
  struct Case {
    std::optional<std::string> address;
    std::optional<std::string> port;
    std::optional<OfdConnectionSettings> settings;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"ofd.example", std::nullopt, OfdConnectionSettings{"ofd.example", std::nullopt}},
      {std::nullopt, "7777", OfdConnectionSettings{std::nullopt, 7777}},
      {std::nullopt, "+7777", OfdConnectionSettings{std::nullopt, 7777}},
      {"", "4294967295", OfdConnectionSettings{std::nullopt, 4294967295u}},
      {std::nullopt, "-1", std::nullopt},
      {"a", "77 77", OfdConnectionSettings{"a", std::nullopt}},
      {"a", "80a", OfdConnectionSettings{"a", std::nullopt}},
      {"a", "70000000000", OfdConnectionSettings{"a", std::nullopt}},
      {"a", "", OfdConnectionSettings{"a", std::nullopt}},
  };
  for (const auto& c : cases) {
    DriverParameters parameters;
    parameters.set("other", "x");
    if (c.address) parameters.set("ofdAddress", *c.address);
    if (c.port) parameters.set("ofdPort", *c.port);
    EXPECT_EQ(ofd_connection_settings(parameters), c.settings) << c.address.value_or("-") << " " << c.port.value_or("-");
  }
  // A store with nothing in it gives nullopt as well.
  EXPECT_EQ(ofd_connection_settings(DriverParameters()), std::nullopt);
}

// Only present fields are written: port 7777 replaces "1" and "kept" stays. Storing nullopt
// changes nothing. An address alone then replaces "kept" and leaves the port, so the read-back
// pairs "new" with 7777.
TEST(DriverParameters, StoringOnlyAPortKeepsTheAddress) {
  DriverParameters parameters;
  parameters.set("ofdAddress", "kept");
  parameters.set("ofdPort", "1");
  store_ofd_connection_settings(parameters, OfdConnectionSettings{std::nullopt, 7777});
  EXPECT_EQ(parameters.get("ofdAddress"), "kept");
  EXPECT_EQ(parameters.get("ofdPort"), "7777");
  store_ofd_connection_settings(parameters, std::nullopt);
  EXPECT_EQ(parameters.get("ofdPort"), "7777");
  store_ofd_connection_settings(parameters, OfdConnectionSettings{"new", std::nullopt});
  EXPECT_EQ(ofd_connection_settings(parameters), (OfdConnectionSettings{"new", 7777}));
}

}  // namespace
}  // namespace tessel_service::api
