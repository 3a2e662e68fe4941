/*
 * Checks wna::Tray against the platform's test double `inspect`, which records windows, menus,
 * icons and popups, replays icon clicks and menu choices, and makes chosen platform calls fail.
 * Each test builds a tray under a class name of its own, drives it through `inspect`, and drops
 * it. The fixture requires that no "wna-window-loop" or "wna-event-loop" thread is left before or
 * after a test, so a tray that outlives its test is caught. Build failures are injected one call
 * at a time to show that each leaves nothing running.
 */
#include "wna/wna.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "util/log_capture.hpp"
#include "util/utf.hpp"
#include "wna/window.hpp"

namespace wna {
namespace detail_wna_test {

namespace tray = platform::tray;
namespace inspect = platform::tray::inspect;
using namespace std::chrono_literals;

// The names of this process's threads now.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  // Each thread of the process has a directory under /proc/self/task whose "comm" file holds its
  // name; getline drops the trailing newline. A multiset is used because threads may share a name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.insert(name);
  }
  return names;
}

bool no_tray_threads() {
  const auto names = thread_names();
  return !names.contains("wna-window-loop") && !names.contains("wna-event-loop");
}

// A class name of its own for every tray: a name serves one tray per process.
std::string fresh_class() {
  static std::atomic<int> next = 0;
  // Successive calls give "wna-test-0", "wna-test-1" and so on; the atomic keeps the names
  // distinct if trays are built from several threads.
  return "wna-test-" + std::to_string(next++);
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inspect::wait_until(no_tray_threads)) << "threads left by an earlier test"; }
  void TearDown() override {
    // Clears any injected failure that was not consumed, so it cannot make a later test fail in an
    // unexpected call.
    inspect::clear_failures();
    // Every test stops what it built; its threads must be gone.
    EXPECT_TRUE(inspect::wait_until(no_tray_threads));
  }

  // A callback that counts its runs.
  static Callback counting(std::atomic<int>& runs) {
    return [&runs](Tray&) { ++runs; };
  }
};

TEST_F(TrayTest, MenuEntriesTakeIdsInOrderAndOnlyItemsRunCallbacks) {
  std::atomic<int> a = 0, b = 0;
  const auto name = fresh_class();
  TrayBuilder builder;
  builder.class_name = name;
  builder.icon = Icon::ResourceId{1};
  builder.tooltip = "Касса";
  builder.menu.emplace_back(MenuEntry::Item{"Утилита регистрации", counting(a)});
  builder.menu.emplace_back(MenuEntry::Separator{});
  builder.menu.emplace_back(MenuEntry::Item{"Выключить", counting(b)});
  auto built = Tray::build(std::move(builder));
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto handles = *built->window();

  const auto window = inspect::find_window(util::utf8_to_utf16(name));
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->window, handles.window);
  EXPECT_EQ(window->title, util::utf8_to_utf16(name));
  // The ids come from the entries' positions: the separator takes id 1 even though it runs
  // nothing, so the second item gets id 2.
  EXPECT_EQ(inspect::menu_items(handles.menu), (std::vector<tray::MenuItem>{
                                                   {0, u"Утилита регистрации", false},
                                                   {1, u"", true},
                                                   {2, u"Выключить", false},
                                               }));
  const auto icon = inspect::icon(handles.window);
  ASSERT_TRUE(icon.has_value());
  EXPECT_TRUE(icon->present);
  EXPECT_EQ(icon->callback_message, window::kIconMessage);
  EXPECT_EQ(icon->image, "resource:#1");
  EXPECT_EQ(icon->tip, u"Касса");
  EXPECT_TRUE(inspect::wait_until([] {
    const auto names = thread_names();
    return names.contains("wna-window-loop") && names.contains("wna-event-loop");
  }));

  // Traced: 2 runs b, 1 is the separator and 7 has no entry so neither runs anything, 2 runs b
  // again and 0 runs a. That gives a == 1 and b == 2. The loop asserts only that each choice was
  // posted.
  for (std::uintptr_t id : {2, 1, 7, 2, 0}) ASSERT_TRUE(inspect::choose_menu_item(handles.window, id));
  ASSERT_TRUE(inspect::wait_until([&] { return a == 1 && b == 2; }));

  built->drop();
  EXPECT_FALSE(built->window().has_value());
  EXPECT_FALSE(inspect::icon(handles.window)->present);
  EXPECT_FALSE(inspect::window(handles.window)->alive);  // drop waited for the window thread
  built->drop();  // harmless: only another stop event
  // After the drops the counts are unchanged, so the stop events ran no callback.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(TrayTest, WithoutIconOrTooltipTheIconHasNeither) {
  TrayBuilder builder;
  builder.class_name = fresh_class();
  auto built = Tray::build(std::move(builder));
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto icon = inspect::icon(built->window()->window);
  EXPECT_TRUE(icon->present);
  EXPECT_FALSE(icon->image.has_value());
  EXPECT_FALSE(icon->tip.has_value());
  built->drop();
}

TEST_F(TrayTest, TheTooltipIsCutAfterItsHundredTwentySeventhUnit) {
  const std::string a126(126, 'a');
  struct Case {
    std::string tooltip;
    std::u16string shown;
  };
  const Case cases[] = {
      {a126, std::u16string(126, u'a')},
      {a126 + "b", std::u16string(126, u'a') + u"b"},
      {a126 + "bc", std::u16string(126, u'a') + u"b"},
      // U+1F600 takes two units: the cut falls between them.
      {a126 + "\U0001F600", std::u16string(126, u'a') + u'\xD83D'},
      {"", u""},
  };
  for (const auto& c : cases) {
    TrayBuilder builder;
    builder.class_name = fresh_class();
    builder.tooltip = c.tooltip;
    auto built = Tray::build(std::move(builder));
    ASSERT_TRUE(built.has_value()) << built.error();
    // The tooltip's byte length names the failing case in the message.
    EXPECT_EQ(inspect::icon(built->window()->window)->tip, c.shown) << c.tooltip.size();
    built->drop();
  }
}

TEST_F(TrayTest, LeftAndRightReleasesOpenTheMenuAtTheCursor) {
  std::atomic<int> synced = 0;
  TrayBuilder builder;
  builder.class_name = fresh_class();
  builder.menu.emplace_back(MenuEntry::Item{"sync", counting(synced)});
  auto built = Tray::build(std::move(builder));
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto [window, menu] = *built->window();
  // Everything posted before a choice has been handled once its callback has run.
  auto settle = [&, window = window] {
    const int before = synced;
    EXPECT_TRUE(inspect::choose_menu_item(window, 0));
    EXPECT_TRUE(inspect::wait_until([&] { return synced == before + 1; }));
  };

  inspect::set_cursor({40, 700});
  // Only the two button releases, left and right, open the menu; the middle release, both presses
  // and the move open nothing. That is why exactly two popups are expected.
  for (auto mouse : {tray::kWmLButtonUp, tray::kWmMButtonUp, tray::kWmLButtonDown, tray::kWmRButtonDown,
                     tray::kWmMouseMove, tray::kWmRButtonUp})
    ASSERT_TRUE(inspect::click_icon(window, mouse));
  settle();
  auto popups = inspect::popups(window);
  ASSERT_EQ(popups.size(), 2u);
  for (const auto& p : popups) {
    EXPECT_EQ(p.menu, menu);
    EXPECT_EQ(p.at, (tray::Point{40, 700}));
    EXPECT_EQ(p.owner, window);
  }

  // Without a cursor position nothing opens.
  inspect::fail(inspect::Call::CursorPosition, 5);
  ASSERT_TRUE(inspect::click_icon(window, tray::kWmRButtonUp));
  settle();
  EXPECT_EQ(inspect::popups(window).size(), 2u);
  built->drop();
}

TEST_F(TrayTest, AnEmptyMenuStillOpensAndRunsNothing) {
  TrayBuilder builder;
  builder.class_name = fresh_class();
  auto built = Tray::build(std::move(builder));
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto [window, menu] = *built->window();
  ASSERT_TRUE(inspect::click_icon(window, tray::kWmLButtonUp));
  ASSERT_TRUE(inspect::wait_until([&, window = window] { return inspect::popups(window).size() == 1; }));
  EXPECT_TRUE(inspect::menu_items(menu).empty());
  // Choosing id 0 in an empty menu matches no entry; the test only requires that this runs nothing
  // and that the drop still works.
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  built->drop();
}

TEST_F(TrayTest, EveryBuildFailureLeavesNoTrayAndNoThread) {
  util::log::LogCapture log;  // the window thread that dies of an exception is reported there
  struct Case {
    const char* what;
    inspect::Call call;
    std::uint32_t code;
    unsigned skip;
    std::optional<Icon> icon;
    std::string expected;
  };
  const std::string menu_text = "Error adding menu ";
  const Case cases[] = {
      {"thread", inspect::Call::StartThread, 11, 0, {}, "Error starting window loop: Resource temporarily unavailable"},
      {"no reply", inspect::Call::LoadApplicationIcon, inspect::kThrow, 0, {},
       "Error receiving window handle: receiving on a closed channel"},
      {"class", inspect::Call::RegisterClass, 5, 0, {}, "Error registering window class: 5"},
      {"window", inspect::Call::CreateWindow, 6, 0, {}, "Error creating window: 6"},
      {"menu", inspect::Call::CreatePopupMenu, 7, 0, {}, "Error creating popup menu: 7"},
      {"menu info", inspect::Call::SetMenuCommandStyle, 8, 0, {}, "Error setting popup menu info: 8"},
      {"icon add", inspect::Call::NotifyAdd, 9, 0, {}, "Error adding taskbar icon: 9"},
      {"icon file", inspect::Call::LoadIconFile, 0, 0, Icon::File{"/no/such/tray.ico"},
       "Error loading icon from file: 2"},
      {"module", inspect::Call::CurrentModule, 10, 0, Icon::ResourceId{1}, "Error getting current module handle: 10"},
      {"resource id", inspect::Call::LoadIconResource, 0, 0, Icon::ResourceId{2}, "Error loading icon from resource: 1814"},
      {"resource name", inspect::Call::LoadIconResource, 0, 0, Icon::Resource{"nope"},
       "Error loading icon from resource: 1814"},
      {"icon set", inspect::Call::NotifySetIcon, 12, 0, Icon::ResourceId{1}, "Error setting taskbar icon: 12"},
      {"tooltip", inspect::Call::NotifySetTip, 13, 0, {}, "Error setting taskbar icon tooltip: 13"},
      {"item", inspect::Call::InsertMenuItem, 14, 0, {}, menu_text + "item: 14"},
      {"separator", inspect::Call::InsertMenuItem, 15, 1, {}, menu_text + "separator: 15"},
      {"event thread", inspect::Call::StartThread, 11, 1, {}, "Error starting event loop: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Failures the backend finds itself need no injected one.
    if (c.code != 0) inspect::fail(c.call, c.code, c.skip);
    const auto name = fresh_class();
    TrayBuilder builder;
    builder.class_name = name;
    builder.icon = c.icon;
    builder.tooltip = "tip";
    builder.menu.emplace_back(MenuEntry::Item{"item", [](Tray&) {}});
    builder.menu.emplace_back(MenuEntry::Separator{});
    auto built = Tray::build(std::move(builder));
    // Cleared at once so an injection the build did not reach cannot hit the next case.
    inspect::clear_failures();
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), c.expected);
    EXPECT_TRUE(inspect::wait_until(no_tray_threads));
    // When the failure came after the window was made, that window must be dead and its icon gone.
    if (const auto window = inspect::find_window(util::utf8_to_utf16(name))) {
      EXPECT_FALSE(window->alive);
      const auto icon = inspect::icon(window->window);
      EXPECT_TRUE(!icon || !icon->present);
    }
  }
  // Only the kThrow case kills a thread, so exactly one crash record is expected for the whole
  // table.
  EXPECT_EQ(log.texts("crash"), std::vector<std::string>{"thread 'wna-window-loop' failed: injected failure"});

  // A class name serves one tray per process, even after that tray has gone.
  const auto name = fresh_class();
  TrayBuilder first;
  first.class_name = name;
  auto built = Tray::build(std::move(first));
  ASSERT_TRUE(built.has_value());
  built->drop();
  TrayBuilder second;
  second.class_name = name;
  // The second build fails at class registration even though the first tray was dropped.
  EXPECT_EQ(Tray::build(std::move(second)).error(), "Error registering window class: 1410");
}

TEST_F(TrayTest, TheDefaultClassName) {
  // The default name can be registered once per process, so if it has already been used, a
  // repeated run can only check that the build fails at class registration.
  if (inspect::find_window(u"wna_window_class")) {  // a repeated run: the class is taken
    EXPECT_EQ(Tray::build({}).error(), "Error registering window class: 1410");
    return;
  }
  auto built = Tray::build({});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(inspect::find_window(u"wna_window_class")->window, built->window()->window);
  built->drop();
}

TEST_F(TrayTest, ACallbackMayDropItsTray) {
  std::atomic<bool> dropped = false, window_gone = false;
  TrayBuilder builder;
  builder.class_name = fresh_class();
  builder.menu.emplace_back(MenuEntry::Item{"Выключить", [&](Tray& tray) {
                                              const auto window = tray.window()->window;
                                              // drop awaits only the window thread, not the event
                                              // thread this callback runs on, so calling it here
                                              // does not wait on itself.
                                              tray.drop();
                                              // drop returns once the window thread has ended
                                              window_gone = !inspect::window(window)->alive;
                                              dropped = true;
                                            }});
  auto built = Tray::build(std::move(builder));
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto window = built->window()->window;
  // Destroys the handle that holds the event thread's handle without a drop; the tray's threads
  // keep running.
  built = std::unexpected("handle released without a drop");  // the tray runs on regardless
  EXPECT_TRUE(inspect::icon(window)->present);
  EXPECT_TRUE(inspect::wait_until([] { return thread_names().contains("wna-event-loop"); }));
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  ASSERT_TRUE(inspect::wait_until([&] { return dropped.load(); }));
  EXPECT_TRUE(window_gone);
  EXPECT_FALSE(inspect::icon(window)->present);
  // The event thread ends after the callback has returned (checked by TearDown).
}

TEST_F(TrayTest, WhenTheEventThreadHasDiedTheNextChoiceTakesTheIconDown) {
  util::log::LogCapture log;
  TrayBuilder builder;
  builder.class_name = fresh_class();
  // The exception ends the event thread; util::log reports it as a crash, and the window thread
  // keeps running with its icon shown.
  builder.menu.emplace_back(MenuEntry::Item{"broken", [](Tray&) { throw std::runtime_error("callback broke"); }});
  auto built = Tray::build(std::move(builder));
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto window = built->window()->window;
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  ASSERT_TRUE(inspect::wait_until([&] { return !log.texts("crash").empty(); }));
  EXPECT_EQ(log.texts("crash"), std::vector<std::string>{"thread 'wna-event-loop' failed: callback broke"});
  ASSERT_TRUE(inspect::wait_until([] { return !thread_names().contains("wna-event-loop"); }));
  EXPECT_TRUE(inspect::icon(window)->present);
  // With no event thread to take this choice, the test expects the window thread to take the icon
  // down and end its window.
  ASSERT_TRUE(inspect::choose_menu_item(window, 0));
  ASSERT_TRUE(inspect::wait_until([&] { return !inspect::window(window)->alive; }));
  EXPECT_FALSE(inspect::icon(window)->present);
  built->drop();  // the window is gone already: only the thread is awaited
}

}  // namespace detail_wna_test
}  // namespace wna
