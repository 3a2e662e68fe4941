// The add-in's parts called directly: variant texts, the description, the start-up's level, the
// data folder and the exchange with the real channel server.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <chrono>
#include <expected>
#include <optional>
#include <thread>

#include "ormix_tessel_ext/common.hpp"
#include "ormix_tessel_ext/config.hpp"
#include "ormix_tessel_ext/description.hpp"
#include "ormix_tessel_ext/logger.hpp"
#include "ormix_tessel_ext/test_support.hpp"
#include "platform/shared_mapping.hpp"
#include "shared_memory/channel.hpp"
#include "shared_memory/exchange_state.hpp"
#include "shared_memory/server.hpp"
#include "util/log.hpp"

namespace ormix_tessel_ext {
namespace {

namespace na = platform::native_api;

// The add-in's own variant, for its internals (the host's byte layout is the fake host's).
tVariant variant(na::TYPEVAR type, auto set) {
  tVariant value;
  std::memset(&value, 0, sizeof value);
  value.vt = type;
  set(value);
  return value;
}

TEST(VariantText, DisplayAndDebugForms) {
  char narrow[] = "ab\xff";
  char16_t wide[] = u"Ж";
  struct Case {
    tVariant value;
    std::string_view display, debug;
  };
  const Case cases[] = {
      {variant(na::VTYPE_EMPTY, [](auto&) {}), "<EMPTY>", "<EMPTY>"},
      {variant(na::VTYPE_NULL, [](auto&) {}), "<NULL>", "<NULL>"},
      {variant(na::VTYPE_I4, [](auto& v) { v.lVal = -5; }), "-5", "-5"},
      {variant(na::VTYPE_I1, [](auto& v) { v.i8Val = -1; }), "-1", "-1"},
      {variant(na::VTYPE_UI4, [](auto& v) { v.ulVal = 4000000000u; }), "4000000000", "4000000000"},
      {variant(na::VTYPE_I8, [](auto& v) { v.llVal = -9000000000; }), "-9000000000", "-9000000000"},
      {variant(na::VTYPE_R8, [](auto& v) { v.dblVal = 30.0; }), "30", "30"},
      {variant(na::VTYPE_R8, [](auto& v) { v.dblVal = 0.5; }), "0.5", "0.5"},
      {variant(na::VTYPE_R4, [](auto& v) { v.fltVal = 0.1f; }), "0.1", "0.1"},
      {variant(na::VTYPE_BOOL, [](auto& v) { v.bVal = true; }), "true", "true (0x1)"},
      {variant(na::VTYPE_BOOL, [](auto& v) { v.bVal = false; }), "false", "false (0x0)"},
      {variant(na::VTYPE_PSTR, [&](auto& v) { v.pstrVal = narrow; v.strLen = 3; }), "ab\uFFFD", "\"ab\uFFFD\""},
      {variant(na::VTYPE_PWSTR, [&](auto& v) { v.pwstrVal = wide; v.wstrLen = 1; }), "Ж", "\"Ж\""},
      {variant(na::VTYPE_PWSTR, [](auto& v) { v.pwstrVal = nullptr; }), "", ""},
      {variant(0x2003, [](auto& v) { v.lVal = 1; }), "1", "1"},
      {variant(40, [](auto&) {}), "<type = 40>", "<type = 40>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::VariantDisplay(c.value), c.display) << c.value.vt;
    EXPECT_EQ(common::VariantDebug(c.value), c.debug) << c.value.vt;
  }
  // A length shorter than the text: only that much is read.
  char16_t longer[] = u"abc";
  EXPECT_EQ(common::variant_text(variant(na::VTYPE_PWSTR, [&](auto& v) { v.pwstrVal = longer; v.wstrLen = 2; })), "ab");
  EXPECT_EQ(common::variant_text(variant(na::VTYPE_I4, [](auto&) {})), std::nullopt);
}

TEST(Description, GoldenAndEscapes) {
  const std::string version = "4.0.2";
  const std::string folder = "/home/u/.local/share/ORMIX_KKT/1c_ext/logs";
  EXPECT_EQ(*v_3_4::description_xml(&version, &folder),
            R"(<?xml version="1.0" encoding="utf-8"?><DriverDescription Name="ORMIX_KKT_4" )"
            R"(Description="Драйвер ККТ ОРМИКС для 1С" EquipmentType="ККТ" IntegrationComponent="true" )"
            R"(MainDriverInstalled="true" DriverVersion="4.0.2" IntegrationComponentVersion="1.4.0.1" )"
            R"(DownloadURL="" LogIsEnabled="true" )"
            R"(LogPath="/home/u/.local/share/ORMIX_KKT/1c_ext/logs/ormix_tessel_ext.log" />)");
  const std::string odd = "4&\"1";
  EXPECT_NE(v_3_4::description_xml(&odd, nullptr)->find(R"(DriverVersion="4&amp;&quot;1")"), std::string::npos);
  auto down = *v_3_4::description_xml(nullptr, nullptr);
  EXPECT_NE(down.find(R"(MainDriverInstalled="false" DriverVersion="" )"), std::string::npos);
  EXPECT_NE(down.find(R"(LogPath="logs/ormix_tessel_ext.log")"), std::string::npos);
}

TEST(Startup, LevelOfConfig) {
  using L = util::log::Level;
  const std::pair<std::string_view, L> cases[] = {
      {"log_level = \"info\"", L::info},     {"log_level = \"INFO\"", L::debug},   {"log_level = \" info\"", L::debug},
      {"log_level = \"off\"", L::off},       {"log_level = \"error\"", L::err},    {"log_level = \"warn\"", L::warn},
      {"log_level = \"trace\"", L::trace},   {"log_level = 3", L::debug},          {"other = 1", L::debug},
      {"log_level = \"warn\"\nx = 2", L::warn}, {"\xEF\xBB\xBFlog_level = \"error\"", L::err}, {"= =", L::debug},
      {"log_level = \"\xff\"", L::debug},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(logger::level_of_config(text), level) << text;
}

// The add-in's file rolls into numbered archives, at most ten, the newest numbered 0.
TEST(Startup, RollOverWithASmallTrigger) {
  const auto logs = std::filesystem::temp_directory_path() / ("ormix-roll-" + std::to_string(::getpid()));
  std::filesystem::remove_all(logs);
  ASSERT_TRUE(logger::start_file(logs.string(), util::log::Level::debug, 200));
  auto& log = util::log::get("ormix_tessel_ext::roll_test");
  for (int i = 0; i < 40; ++i) log.debug("record {} {}", i, std::string(150, 'x'));
  log.info("last");
  util::log::set_sinks({});
  util::log::set_level(util::log::Level::info);
  EXPECT_TRUE(std::filesystem::exists(logs / "ormix_tessel_ext.log"));
  EXPECT_TRUE(std::filesystem::exists(logs / "ormix_tessel_ext.0.gz"));
  EXPECT_TRUE(std::filesystem::exists(logs / "ormix_tessel_ext.9.gz"));
  EXPECT_FALSE(std::filesystem::exists(logs / "ormix_tessel_ext.10.gz"));
  std::filesystem::remove_all(logs);
  // A folder that cannot be made: no file, and nothing anywhere else.
  EXPECT_FALSE(logger::start_file("/proc/ormix-no-such/logs", util::log::Level::debug, 200));
  util::log::set_sinks({});
}

// A data folder of the test's own under XDG_DATA_HOME.
class DataHome : public ::testing::Test {
 protected:
  DataHome() {
    root_ = std::filesystem::temp_directory_path() / ("ormix-data-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~DataHome() override {
    std::error_code ignored;
    std::filesystem::permissions(root_ / "ORMIX_KKT" / "1c_ext", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
    if (old_) ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  std::filesystem::path root_;
  std::optional<std::string> old_;
};

TEST_F(DataHome, DataDirCases) {
  const auto base = root_.string() + "/ORMIX_KKT/1c_ext";
  EXPECT_EQ(config::data_dir(""), base);
  EXPECT_EQ(config::data_dir("logs"), base + "/logs");
  EXPECT_EQ(config::data_dir("logs"), base + "/logs");
  EXPECT_TRUE(std::filesystem::is_directory(base + "/logs"));
  EXPECT_FALSE(std::filesystem::exists(base + "/dummy"));
  EXPECT_FALSE(std::filesystem::exists(base + "/logs/dummy"));
  // A folder that exists but cannot be made into a directory below a read-only parent.
  std::filesystem::permissions(base, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_EQ(config::data_dir("new"), std::nullopt);
  }
}

// A file where the folder should be: neither made nor written, for every user (root included).
TEST_F(DataHome, DataDirBlockedByAFile) {
  const auto base = root_ / "ORMIX_KKT" / "1c_ext";
  std::filesystem::create_directories(base);
  std::ofstream(base / "blocked") << "a file";
  EXPECT_EQ(config::data_dir("blocked"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(base / "dummy"));
}

// A data folder whose path is not valid UTF-8: the folder is made where its bytes say, and the text
// is the subfolder's name; the description then names the relative log path instead of failing.
// Nothing here depends on permissions, so it holds for root too.
TEST_F(DataHome, DataDirNotValidUtf8GivesTheSubfolderName) {
  const auto odd = root_ / "da\xff\xfe" "ta";
  ::setenv("XDG_DATA_HOME", odd.c_str(), 1);
  EXPECT_EQ(config::data_dir(""), "");
  EXPECT_EQ(config::data_dir("logs"), "logs");
  EXPECT_TRUE(std::filesystem::is_directory(odd / "ORMIX_KKT" / "1c_ext" / "logs"));
  EXPECT_FALSE(std::filesystem::exists(odd / "ORMIX_KKT" / "1c_ext" / "dummy"));

  platform::testing::TestNamespace names;  // no service: the version request fails at once
  auto description = v_3_4::describe_driver();
  ASSERT_TRUE(description) << description.error().fmt();
  EXPECT_NE(description->find(R"(LogPath="logs/ormix_tessel_ext.log" />)"), std::string::npos) << *description;

  // Start-up then reads config.toml from the working folder (the empty text), never from "/".
  const auto work = root_ / "work";
  std::filesystem::create_directories(work);
  std::ofstream(work / "config.toml") << "log_level = \"error\"\n";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(work);
  logger::init();
  const auto level = util::log::level_of("ormix_tessel_ext");
  util::log::set_sinks({});
  util::log::set_level(util::log::Level::info);
  std::filesystem::current_path(previous);
  EXPECT_EQ(level, util::log::Level::err);
  EXPECT_TRUE(std::filesystem::exists(work / "logs" / "ormix_tessel_ext.log"));
}

class Exchange : public ::testing::Test {
 protected:
  Exchange() { client_3_4::set_client_timings({.first_reply = std::chrono::milliseconds(300), .chunk = std::chrono::milliseconds(300)}); }
  ~Exchange() override { client_3_4::set_client_timings({}); }
  platform::testing::TestNamespace names_;
};

TEST_F(Exchange, NoServiceIsAConnectionErrorAtOnce) {
  // Waits of a minute against a bound of seconds: "at once" means no wait ran out, and a loaded
  // machine keeps the margin.
  client_3_4::set_client_timings({.first_reply = std::chrono::seconds(60), .chunk = std::chrono::seconds(60)});
  const auto start = std::chrono::steady_clock::now();
  auto reply = client_3_4::call<client_3_4::Unit>(client_3_4::plain(client_3_4::Command::open));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, client_3_4::ClientError::ChannelError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A channel nobody serves: the request is not taken within the chunk wait, so it is withdrawn.
// (A service that takes the request is waited for while it works on it.)
TEST_F(Exchange, SilenceIsAConnectionError) {
  auto silent = tessel_shared_memory::v2::SharedMemoryServer::create(
      tessel_shared_memory::v2::kChannelV3, tessel_shared_memory::handler_from([](std::string request) { return request; }));
  ASSERT_TRUE(silent.has_value());
  auto reply = client_3_4::call<client_3_4::Unit>(client_3_4::plain(client_3_4::Command::open));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().fmt(), "Ошибка связи с основной частью драйвера ККТ.");
}

// The service took the request and went (killed, or its channel dropped) before it replied: the
// request may have run, so 1C is told the outcome is unknown, never that the call failed.
TEST_F(Exchange, AServiceGoneAfterTakingTheRequestIsAnUnknownOutcome) {
  namespace xs = tessel_shared_memory::v2::exchange_state;
  std::optional<tessel_shared_memory::v2::SharedMemoryServer> service;
  {
    auto made = tessel_shared_memory::v2::SharedMemoryServer::create(
        tessel_shared_memory::v2::kChannelV3, tessel_shared_memory::handler_from([](std::string m) { return m; }));
    ASSERT_TRUE(made.has_value());
    service.emplace(std::move(*made));
  }
  auto config = tessel_shared_memory::v2::channel_config(tessel_shared_memory::v2::kChannelV3.name);
  ASSERT_TRUE(config.has_value());
  auto mapping = platform::SharedMapping::open(*config);
  ASSERT_TRUE(mapping.has_value());
  std::expected<client_3_4::Unit, client_3_4::ClientError> reply;
  std::thread call([&] { reply = client_3_4::call<client_3_4::Unit>(client_3_4::plain(client_3_4::Command::open)); });
  // Taken as the service takes a request, then the service goes.
  ASSERT_TRUE(mapping->wait(tessel_shared_memory::v2::kRequestWritten, std::chrono::seconds(30)).has_value());
  auto state = mapping->header_word(xs::kStateWord);
  std::uint32_t offered = state.load();
  ASSERT_TRUE(state.compare_exchange_strong(offered, xs::word(xs::ticket(offered), xs::Phase::Taken)));
  ASSERT_TRUE(mapping->set(tessel_shared_memory::v2::kRequestTaken).has_value());
  service.reset();
  call.join();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().fmt(),
            "Результат операции неизвестен: связь с основной частью драйвера ККТ прервана после приёма запроса. "
            "Проверьте последний документ ККТ.");
}

// The handler outlasts the client's first-reply wait (300 ms here) whatever the machine's load;
// the service's progress word keeps the call waiting, so it is answered.
TEST_F(Exchange, AServiceStillWorkingPastTheFirstReplyWaitIsWaitedFor) {
  testing::ScriptedService service([&](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    return std::string(R"({"status":"ok","response":null})");
  });
  auto reply = client_3_4::call<client_3_4::Unit>(client_3_4::plain(client_3_4::Command::open));
  EXPECT_TRUE(reply.has_value()) << reply.error().fmt();
}

TEST_F(Exchange, TwoThreadsNeverInterleave) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  testing::ScriptedService service([&](const std::string&) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    inside.fetch_sub(1);
    return std::string(R"({"status":"ok","response":{"version":"4.0.2"}})");
  });
  auto run = [] {
    for (int i = 0; i < 5; ++i) {
      auto reply = client_3_4::call<client_3_4::GetVersionResponse>(client_3_4::plain(client_3_4::Command::getVersion));
      EXPECT_TRUE(reply && reply->version == "4.0.2");
    }
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(service.requests().size(), 10u);
}

// The channel's own client lock keeps two exchanges of one process apart too (each thread opens
// the channel and waits for that lock), so interleaving alone never shows the add-in's lock: the
// test looks at the lock itself while an exchange is held inside the service, and at what a
// second call did meanwhile.
TEST_F(Exchange, TheExchangeLockIsHeldForAWholeCallSoASecondCallWaitsBeforeItOpensTheChannel) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  testing::ScriptedService service([&](const std::string&) {
    if (calls.fetch_add(1) == 0) {
      entered.set_value();
      released.wait();
    }
    return std::string(R"({"status":"ok","response":{"version":"4.0.2"}})");
  });
  client_3_4::set_client_timings({});
  auto call = [] {
    auto reply = client_3_4::call<client_3_4::GetVersionResponse>(client_3_4::plain(client_3_4::Command::getVersion));
    EXPECT_TRUE(reply && reply->version == "4.0.2");
  };
  std::thread first(call);
  entered.get_future().wait();
  const bool free = client_3_4::EXCHANGE_LOCK().try_lock();
  if (free) client_3_4::EXCHANGE_LOCK().unlock();
  EXPECT_FALSE(free) << "a call's exchange runs without the add-in's exchange lock";
  std::thread second(call);
  release.set_value();
  first.join();
  second.join();
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace ormix_tessel_ext
