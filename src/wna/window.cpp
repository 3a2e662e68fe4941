#include "wna/window.hpp"

#include <optional>
#include <string>
#include <utility>

namespace wna::window {
namespace detail_window {

namespace tray = platform::tray;

// What the window procedure needs, kept by the window thread for its own use.
struct Slot {
  tray::Window window;
  tray::Menu menu;
  Sender<Event> events;
};

thread_local std::optional<Slot> slot;

}  // namespace detail_window

using namespace detail_window;

void window_loop(std::u16string class_name, Sender<WindowInfo> reply, Sender<Event> events) {
  // The code must be read right after the failing call, before anything else can change it.
  auto fail = [&reply](std::string text) {
    reply.send(WindowInfo{std::move(text) + std::to_string(tray::last_error())});
  };
  const auto icon = tray::load_application_icon();
  const auto cursor = tray::load_arrow_cursor();
  if (!tray::register_class(class_name, wnd_proc, icon, cursor)) return fail("Error registering window class: ");
  // The class stays registered for the process whatever happens next.
  const auto window = tray::create_window(class_name, class_name);
  if (window == 0) return fail("Error creating window: ");
  const auto menu = tray::create_popup_menu();
  if (menu == 0) return fail("Error creating popup menu: ");
  if (!tray::set_menu_command_style(menu)) return fail("Error setting popup menu info: ");
  // Added without image or tooltip: building sets them.
  if (!tray::notify_add(window, kIconMessage)) return fail("Error adding taskbar icon: ");

  reply.send(WindowInfo{WindowHandles{window, menu}});
  { [[maybe_unused]] auto released = std::move(reply); }

  slot.emplace(Slot{window, menu, std::move(events)});
  tray::Message message;
  while (true) {
    const int got = tray::get_message(message);
    if (got == 0 || got == -1) break;
    tray::dispatch_message(message);
  }
  slot.reset();
}

std::intptr_t wnd_proc(tray::Window window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (message) {
    case tray::kWmDestroy:
      (void)tray::notify_delete(window);
      tray::post_quit_message(0);
      return 0;
    case tray::kWmCommand:
      if (!slot) break;
      // The event thread is gone: nothing can run a choice any more, so the tray goes.
      if (!slot->events.send(Event{Event::MenuItem{static_cast<std::uint32_t>(wparam)}}))
        (void)tray::post_message(window, tray::kWmDestroy, 0, 0);
      return 0;
    case kIconMessage:
      if (lparam == tray::kWmLButtonUp || lparam == tray::kWmRButtonUp) {
        tray::Point at;
        if (!tray::cursor_position(at)) return 0;
        (void)tray::set_foreground_window(window);
        if (slot) (void)tray::track_popup_menu(slot->menu, at, window);
      }
      return 0;
    default:
      break;
  }
  return tray::default_window_proc(window, message, wparam, lparam);
}

}  // namespace wna::window
