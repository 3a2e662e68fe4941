#pragma once
// One icon in the desktop's notification area with a popup menu whose items run callbacks.
//
// Two threads serve a tray: the window thread "wna-window-loop" owns a hidden window, the popup
// menu and the icon, and runs their message loop (wna::window); the event thread
// "wna-event-loop" runs the callbacks, so a callback never runs on the window thread and a long
// one never blocks the menu. Callbacks run one at a time, outside the state's lock, with a Tray
// handle through which they may stop the tray.
//
//   auto tray = wna::Tray::build({.menu = {wna::MenuEntry::Item{"Выключить", [token](wna::Tray&) { ... }}}});
//   if (!tray) log.error("{}", tray.error());
//   ...
//   tray->drop();   // icon gone, window thread ended
//
// Failures are plain texts; the library writes no log records of its own (a thread that dies
// of an exception is reported by util::log's failure record, and only that thread ends).

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/tray.hpp"
#include "wna/channel.hpp"

namespace wna {

class Tray;

// A menu item's action: runs on the event thread with a handle of the tray.
using Callback = std::function<void(Tray&)>;

struct Icon {
  struct File {
    std::string path;  // an icon file
  };
  struct Resource {
    std::string name;  // an icon resource of the program
  };
  struct ResourceId {
    std::uint16_t id;  // an icon resource of the program by number
  };
  Icon(File file) : source(std::move(file)) {}
  Icon(Resource resource) : source(std::move(resource)) {}
  Icon(ResourceId id) : source(id) {}

  std::variant<File, Resource, ResourceId> source;
};

struct MenuEntry {
  struct Item {
    std::string label;
    Callback callback;
  };
  struct Separator {};
  MenuEntry(Item item) : entry(std::move(item)) {}
  MenuEntry(Separator separator) : entry(separator) {}

  std::variant<Item, Separator> entry;
};

struct TrayBuilder {
  // The window class name and the window's title; "wna_window_class" when absent. A class
  // name can be used by one tray per process only.
  std::optional<std::string> class_name;
  std::optional<Icon> icon;
  // Shown up to its 127th UTF-16 unit.
  std::optional<std::string> tooltip;
  // Each entry, separators included, takes the next id from 0 on.
  std::vector<MenuEntry> menu;
};

// The message of the event channel.
struct Event {
  struct MenuItem {
    std::uint32_t id;
  };
  struct Stop {};
  std::variant<MenuItem, Stop> event;
};

struct WindowHandles {
  platform::tray::Window window = 0;
  platform::tray::Menu menu = 0;
};

// The state the Tray handles and the event thread share, guarded by `mutex`.
struct TrayState {
  std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<Callback>> callbacks;
  std::optional<WindowHandles> window;  // absent once the tray is stopped
  std::optional<std::thread> window_thread;
  std::uint32_t next_id = 0;
  Sender<Event> events;

  TrayState(WindowHandles handles, std::thread thread, Sender<Event> sender);
  // Stops the tray first (see Tray::drop).
  ~TrayState();
  TrayState(const TrayState&) = delete;
  TrayState& operator=(const TrayState&) = delete;

  // The stop steps; the caller holds `mutex` or is the state's only user.
  void stop();
};

// A handle of a tray. The one build() returns also holds the event thread's handle; the ones
// given to callbacks hold none. Destroying a handle neither stops the tray nor waits for a
// thread: the tray runs until it is dropped or the process ends.
class Tray {
 public:
  // Starts the window thread and waits until it has made its window and added the icon, then
  // sets icon, tooltip and menu and starts the event thread. A failure leaves no tray and no
  // thread behind.
  static std::expected<Tray, std::string> build(TrayBuilder builder);

  // A handle of `state` without a thread.
  explicit Tray(std::shared_ptr<TrayState> state) : state_(std::move(state)) {}
  Tray(Tray&& other) noexcept = default;
  Tray& operator=(Tray&& other) noexcept;
  ~Tray();

  // Stops the tray under the state's lock: the window is told to go (the icon is removed and
  // its thread ends), the window thread is awaited, and the event thread is sent its stop. It
  // does not wait for the event thread, so a callback may call it. Calling it again only sends
  // another stop.
  void drop();

  // The window and its popup menu while the tray runs.
  std::optional<WindowHandles> window() const;

 private:
  Tray(std::shared_ptr<TrayState> state, std::thread event_thread)
      : state_(std::move(state)), event_thread_(std::move(event_thread)) {}

  std::shared_ptr<TrayState> state_;
  std::optional<std::thread> event_thread_;
};

// The event thread's body: runs the callback of each chosen item, in order, until a Stop
// arrives or no sender is left.
void event_loop(Receiver<Event> events, std::shared_ptr<TrayState> state);

}  // namespace wna
