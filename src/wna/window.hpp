#pragma once
// The tray's window thread: registers the window class, makes the hidden window, the popup menu
// and the notification icon, answers the building thread once, and then runs the message loop
// until the window is told to go (kWmDestroy).

#include <cstdint>
#include <string>
#include <variant>

#include "platform/tray.hpp"
#include "wna/channel.hpp"
#include "wna/wna.hpp"

namespace wna::window {

// What a click on the icon posts to the window.
inline constexpr std::uint32_t kIconMessage = platform::tray::kWmUser + 1;

// The window thread's one answer to the building thread: the handles, or a failure text.
struct WindowInfo {
  std::variant<WindowHandles, std::string> result;
};

// The window thread's body.
void window_loop(std::u16string class_name, Sender<WindowInfo> reply, Sender<Event> events);

// The window procedure: kWmDestroy removes the icon and ends the loop; kWmCommand passes the
// chosen id to the event thread (or, when that thread is gone, tells the window to go); a left
// or right button release on the icon opens the menu at the cursor.
std::intptr_t wnd_proc(platform::tray::Window window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam);

}  // namespace wna::window
