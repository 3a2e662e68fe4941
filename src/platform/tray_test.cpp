/*
 * Exercises the headless tray backend through its public calls: one registration per class name,
 * windows whose messages go to the thread that created them, scheduled failures, and icon loading
 * from resources and files. All tests share the process-wide table, so each uses its own class
 * names, and the procedure records every message it is given in one static list.
 */
#include "platform/tray.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform::tray {
namespace detail_tray_test {

std::vector<Message>& seen_messages() {
  static std::vector<Message> seen;
  return seen;
}

// Returns 7 so that the tests can tell a dispatched message's result from get_message's 0.
// kWmDestroy requests quit on the dispatching thread, which ends that thread's loop.
std::intptr_t recording_proc(Window window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  seen_messages().push_back({window, message, wparam, lparam});
  if (message == kWmDestroy) post_quit_message(0);
  return 7;
}

TEST(TrayBackend, ClassesAreRegisteredOncePerProcess) {
  EXPECT_TRUE(register_class(u"backend-test-class", recording_proc, 0, 0));
  EXPECT_FALSE(register_class(u"backend-test-class", recording_proc, 0, 0));
  EXPECT_EQ(last_error(), kErrorClassAlreadyExists);
  EXPECT_EQ(create_window(u"backend-no-such-class", u"t"), 0u);
  EXPECT_EQ(last_error(), kErrorClassNotFound);
}

TEST(TrayBackend, AWindowsMessagesGoToItsThreadAndEndWithIt) {
  ASSERT_TRUE(register_class(u"backend-queue-class", recording_proc, 0, 0));
  seen_messages().clear();
  std::atomic<Window> window = 0;
  std::vector<int> results;
  auto thread = start_thread([&] {
    window = create_window(u"backend-queue-class", u"title");
    Message m;
    int r;
    while ((r = get_message(m)) > 0) results.push_back(static_cast<int>(dispatch_message(m)));
    results.push_back(r);
  });
  ASSERT_TRUE(thread.has_value());
  ASSERT_TRUE(inspect::wait_until([&] { return window != 0; }));
  EXPECT_TRUE(post_message(window, kWmCommand, 5, 0));
  EXPECT_TRUE(post_message(window, kWmDestroy, 0, 0));
  // Joining waits for the thread's thread_local queue to be destroyed, so the window is already
  // marked dead when the checks below run.
  thread->join();
  EXPECT_EQ(results, (std::vector<int>{7, 7, 0}));
  ASSERT_EQ(seen_messages().size(), 2u);
  EXPECT_EQ(seen_messages()[0].message, kWmCommand);
  EXPECT_EQ(seen_messages()[0].wparam, 5u);
  // The thread is gone, and its window with it.
  EXPECT_FALSE(inspect::window(window)->alive);
  EXPECT_FALSE(post_message(window, kWmCommand, 1, 0));
  // The failure sets the error of this test thread, not of the finished one.
  EXPECT_EQ(last_error(), kErrorInvalidWindowHandle);
}

TEST(TrayBackend, InjectedFailuresHitTheChosenCall) {
  const Menu menu = create_popup_menu();
  ASSERT_NE(menu, 0u);
  // Skip 1 lets the first insert through and fails the second; item 1 is therefore never added.
  inspect::fail(inspect::Call::InsertMenuItem, 1234, 1);
  EXPECT_TRUE(insert_menu_item(menu, {0, u"first", false}));
  EXPECT_FALSE(insert_menu_item(menu, {1, u"second", false}));
  EXPECT_EQ(last_error(), 1234u);
  EXPECT_TRUE(insert_menu_item(menu, {2, u"", true}));
  EXPECT_EQ(inspect::menu_items(menu), (std::vector<MenuItem>{{0, u"first", false}, {2, u"", true}}));

  inspect::fail(inspect::Call::CurrentModule, inspect::kThrow);
  EXPECT_THROW(current_module(), std::runtime_error);
  // The throwing failure was used up, so the next call returns the module.
  EXPECT_NE(current_module(), 0u);

  inspect::fail(inspect::Call::StartThread, 11);
  auto thread = start_thread([] {});
  ASSERT_FALSE(thread.has_value());
  // The expected text is the generic category's message for code 11.
  EXPECT_EQ(thread.error(), "Resource temporarily unavailable");
}

TEST(TrayBackend, IconsComeFromFilesAndTheProgramsResources) {
  const Module self = current_module();
  EXPECT_NE(load_icon_resource(self, std::uint16_t{1}), 0u);
  EXPECT_EQ(load_icon_resource(self, std::uint16_t{2}), 0u);
  EXPECT_EQ(last_error(), kErrorResourceNameNotFound);
  EXPECT_EQ(load_icon_resource(self, u"tray"), 0u);
  // Resource names live in the shared table, so "tray" stays registered for any later test in the
  // process.
  inspect::add_icon_resource(u"tray");
  EXPECT_NE(load_icon_resource(self, u"tray"), 0u);
  EXPECT_EQ(load_icon_file(u"/no/such/icon.ico"), 0u);
  EXPECT_EQ(last_error(), kErrorFileNotFound);
}

}  // namespace detail_tray_test
}  // namespace platform::tray
