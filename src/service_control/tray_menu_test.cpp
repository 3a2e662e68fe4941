/*
 * Tests the tray from service_tray as the platform's tray inspector sees it. Each test builds a
 * real tray, reads back its menu items and icon, chooses items by id and watches what follows. The
 * fixture keeps two temporary folders. The working folder may hold the utility's file, only as
 * data. The bin folder is put first on PATH and holds a script of the utility's name that appends
 * one line to a runs file each time it starts, so runs() counts launches. PATH is put back in
 * TearDown.
 */
#include "service_control/tray_menu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/test_pty.hpp"
#include "platform/tray.hpp"

namespace service_control {
namespace detail_tray_menu_test {

namespace fs = std::filesystem;
namespace tray = platform::tray;
namespace inspect = platform::tray::inspect;
using namespace std::chrono_literals;

std::vector<std::u16string> labels(const std::vector<tray::MenuItem>& items) {
  std::vector<std::u16string> out;
  // A separator has no label of its own, so it shows as a dash and the whole menu compares as one
  // list.
  for (const auto& item : items) out.push_back(item.separator ? u"—" : item.label);
  return out;
}

// The service's tray, under a class name of its own (one tray per class name per process).
wna::Tray build(wna::TrayBuilder builder) {
  // Static, so the suffix keeps rising across every test in the run: 0, 1, 2 and so on.
  static int next = 0;
  builder.class_name = "service-tray-test-" + std::to_string(next++);
  auto built = wna::Tray::build(std::move(builder));
  // A failed build becomes an exception, which gtest reports as a failure of the calling test.
  if (!built) throw std::runtime_error(built.error());
  return std::move(*built);
}

// A working folder with or without the utility's file, and a folder on PATH whose
// "ORMIX_onlineregistration.exe" leaves a mark each time it runs.
class ServiceTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When PATH is unset, saved_path_ stays empty and TearDown sets PATH to an empty string.
    if (const char* old = std::getenv("PATH")) saved_path_ = old;
    fs::create_directories(work.path);
    fs::create_directories(bin.path);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  fs::path utility_in_work() {
    std::ofstream(work.path / kRegistrationUtility) << "a file, not started from here";
    return work.path / kRegistrationUtility;
  }
  void utility_on_path() {
    const auto program = bin.path / kRegistrationUtility;
    // Each run appends one line to bin/runs, which runs() counts.
    std::ofstream(program) << "#!/bin/sh\necho run >> " << (bin.path / "runs").string() << "\n";
    // Makes the script executable, so the program search can start it.
    fs::permissions(program, fs::perms::owner_all);
    ::setenv("PATH", (bin.path.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  // A runs file that doesn't exist yet reads as zero lines, so no launch at all gives 0.
  int runs() const {
    std::ifstream in(bin.path / "runs");
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

  platform::testing::TempDir work, bin;
  std::string saved_path_;
};

TEST_F(ServiceTrayTest, WithTheUtilityTheMenuHasThreeEntries) {
  utility_on_path();
  util::CancellationToken token;
  auto tray = build(service_tray(token, utility_in_work()));
  const auto [window, menu] = *tray.window();
  EXPECT_EQ(labels(inspect::menu_items(menu)), (std::vector<std::u16string>{u"Утилита регистрации", u"—", u"Выключить"}));
  std::vector<std::uint32_t> ids;
  for (const auto& item : inspect::menu_items(menu)) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2}));
  // ResourceId{1} is reported as "resource:#1".
  EXPECT_EQ(inspect::icon(window)->image, "resource:#1");
  EXPECT_FALSE(inspect::icon(window)->tip.has_value());

  // The separator's id does nothing; the utility starts each time it is chosen.
  ASSERT_TRUE(inspect::choose_menu_item(window, 1));
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  // Launches are detached, so this waits for the two choices of id 0 to leave two marks; the
  // choice of id 1 left none.
  EXPECT_TRUE(inspect::wait_until([&] { return runs() == 2; }));
  // Starting the utility leaves the token alone.
  EXPECT_FALSE(token.is_cancelled());

  // "Выключить" cancels the token; a second choice changes nothing.
  ASSERT_TRUE(inspect::choose_menu_item(window, 2));
  ASSERT_TRUE(inspect::choose_menu_item(window, 2));
  EXPECT_TRUE(inspect::wait_until([&] { return token.is_cancelled(); }));
  // The icon stays until shut-down takes the tray down.
  EXPECT_TRUE(inspect::icon(window)->present);
  // Dropping the tray is what removes the icon.
  tray.drop();
  EXPECT_FALSE(inspect::icon(window)->present);
}

TEST_F(ServiceTrayTest, WithoutTheUtilityOnlyTheSwitchOff) {
  util::CancellationToken token;
  auto tray = build(service_tray(token, work.path / kRegistrationUtility));
  const auto [window, menu] = *tray.window();
  // Without the file there is one item: id 0, not a separator.
  EXPECT_EQ(inspect::menu_items(menu), (std::vector<tray::MenuItem>{{0, u"Выключить", false}}));
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  EXPECT_TRUE(inspect::wait_until([&] { return token.is_cancelled(); }));
  tray.drop();
}

// The file is in the working folder and executable, but the bin folder on PATH has no utility. The
// program search skips the working folder, so nothing runs.
TEST_F(ServiceTrayTest, AFileOnlyInTheWorkingFolderShowsTheEntryButStartsNothing) {
  util::CancellationToken token;
  ::setenv("PATH", (bin.path.string() + ":/usr/bin:/bin").c_str(), 1);  // without the utility
  const auto file = utility_in_work();
  ::chmod(file.c_str(), 0755);
  auto tray = build(service_tray(token, file));
  const auto [window, menu] = *tray.window();
  EXPECT_EQ(inspect::menu_items(menu).size(), 3u);
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  ASSERT_TRUE(inspect::choose_menu_item(window, 2));  // runs after the utility's entry
  ASSERT_TRUE(inspect::wait_until([&] { return token.is_cancelled(); }));
  // Gives any started process time to leave its mark before checking that none did.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(runs(), 0);
  tray.drop();
}

TEST_F(ServiceTrayTest, AUtilityDeletedAfterStartUpKeepsItsEntryAndDoesNothing) {
  utility_on_path();
  util::CancellationToken token;
  const auto file = utility_in_work();
  auto tray = build(service_tray(token, file));
  // The entry was made while the file existed. Removing it now makes the check at choice time
  // fail, so the script on PATH never runs.
  fs::remove(file);
  const auto [window, menu] = *tray.window();
  EXPECT_EQ(inspect::menu_items(menu).size(), 3u);
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  ASSERT_TRUE(inspect::choose_menu_item(window, 2));
  ASSERT_TRUE(inspect::wait_until([&] { return token.is_cancelled(); }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(runs(), 0);
  tray.drop();
}

}  // namespace detail_tray_menu_test
}  // namespace service_control
