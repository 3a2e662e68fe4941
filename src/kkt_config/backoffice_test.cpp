/*
 * Checks the built-in back-office addresses, their use when no section exists, a configured
 * section, the whole-record fallback for an unreadable section, and that the delivered defaults
 * file matches the built-in values.
 */
#include "kkt_config/backoffice.hpp"

#include <gtest/gtest.h>

#include "kkt_config/test_support.hpp"

namespace kkt_config {
namespace {

using testing::absent;
using testing::found;
using testing::LogCapture;
using testing::TempDir;
using testing::write_text;

// Writes the data folder's file only when text is given, then opens the store on the "resources"
// folder; the store looks for its data file in the "data" folder beside it.
std::shared_ptr<ConfigStore> store_with(const TempDir& tmp, std::string_view data_file) {
  if (!data_file.empty()) write_text(tmp / "data" / "config.toml", data_file);
  auto store = ConfigStore::open(tmp / "resources");
  EXPECT_TRUE(store);
  return store ? *store : nullptr;
}

// Both modes must use secure schemes, end `lk` with a slash so that "api/" can be appended, and
// use API version "v1".
TEST(Backoffice, BuiltInAddressesAreEncrypted) {
  const BackofficeConfig defaults = default_backoffice_config();
  for (const BackofficeModeConfig* mode : {&defaults.prod, &defaults.demo}) {
    EXPECT_TRUE(mode->lk.starts_with("https://backoffice.example/")) << mode->lk;
    EXPECT_TRUE(mode->lk.ends_with("/")) << mode->lk;
    EXPECT_TRUE(mode->ws.starts_with("wss://backoffice.example/")) << mode->ws;
    EXPECT_EQ(mode->api, "v1");
  }
  EXPECT_EQ(defaults.prod.lk, "https://backoffice.example/lk/");
  EXPECT_EQ(defaults.prod.ws, "wss://backoffice.example/ws/");
  EXPECT_EQ(defaults.demo.lk, "https://backoffice.example/demo/");
  EXPECT_EQ(defaults.demo.ws, "wss://backoffice.example/demo/");
}

// With no file present, nothing must be logged: an absent section is not a warning.
TEST(Backoffice, WithoutASectionTheBuiltInAddressesApply) {
  TempDir tmp;
  LogCapture log(util::log::Level::info);
  auto store = store_with(tmp, "");
  ASSERT_TRUE(store);
  EXPECT_EQ(backoffice_api_address(*store, false), "https://backoffice.example/lk/api/v1");
  EXPECT_EQ(backoffice_api_address(*store, true), "https://backoffice.example/demo/api/v1");
  EXPECT_TRUE(log.lines().empty());
}

// A configured section replaces the built-in one, including plain http and an address with a port.
TEST(Backoffice, AConfiguredSectionIsUsedPlainHttpIncluded) {
  TempDir tmp;
  auto store = store_with(tmp,
                          "[backoffice.prod]\nlk = 'http://10.0.0.1:8080/'\napi = 'v3'\nws = 'ws://10.0.0.1/ws'\n"
                          "[backoffice.demo]\nlk = 'https://demo.example/x/'\napi = 'v2'\nws = 'wss://demo.example/'\n");
  ASSERT_TRUE(store);
  EXPECT_EQ(backoffice_api_address(*store, false), "http://10.0.0.1:8080/api/v3");
  EXPECT_EQ(backoffice_api_address(*store, true), "https://demo.example/x/api/v2");
}

// Each case fails to deserialize as a whole record, so even a complete `prod` is dropped and the
// built-in record is used.
TEST(Backoffice, AnUnreadableSectionIsReplacedWhole) {
  const std::string_view cases[] = {
      // demo lacks ws: prod, complete as it is, is not used either
      "[backoffice.prod]\nlk = 'http://p.example/'\napi = 'v9'\nws = 'ws://p.example/'\n"
      "[backoffice.demo]\nlk = 'http://d.example/'\napi = 'v9'\n",
      // demo missing altogether
      "[backoffice.prod]\nlk = 'http://p.example/'\napi = 'v9'\nws = 'ws://p.example/'\n",
      "backoffice = 'http://p.example/'\n",
  };
  for (auto data_file : cases) {
    TempDir tmp;
    auto store = store_with(tmp, data_file);
    ASSERT_TRUE(store);
    // The capture starts after the store is opened, so the first line is the read's warning and no
    // loading message comes before it.
    LogCapture log(util::log::Level::info);
    EXPECT_EQ(read_backoffice_config(*store), default_backoffice_config()) << data_file;
    EXPECT_EQ(backoffice_api_address(*store, false), "https://backoffice.example/lk/api/v1");
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("warning [kkt_config] cannot deserialize config table 'backoffice': ")) << lines[0];
  }
}

// The delivered defaults file and the built-in values agree.
TEST(Backoffice, DeliveredDefaultsFile) {
  // The source folder comes from the environment when set, and otherwise from two levels above
  // this file's folder.
  const char* source = std::getenv("TESSEL_SOURCE_DIR");
  const std::filesystem::path root =
      source != nullptr ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path() / ".." / "..";
  // Constructed directly rather than through `open`, so no data folder file written by another
  // test takes part.
  ConfigStore store(root / "resources", {"backoffice"});
  LogCapture log(util::log::Level::info);
  ASSERT_TRUE(store.load());
  // The delivered file must hold the service and logger sections too, and loading and reading must
  // log nothing.
  EXPECT_EQ(store.read_section<BackofficeConfig>(kBackofficeSection), found(default_backoffice_config()));
  EXPECT_EQ(store.read_section<ServiceConfig>(kServiceSection), found(ServiceConfig{.port = kDefaultServicePort}));
  EXPECT_EQ(store.read_section<LoggerConfig>(kLoggerSection),
            found(LoggerConfig{.log_level = "info", .http_client_log_level = "warn"}));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace kkt_config
