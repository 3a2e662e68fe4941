/*
 * Builds and runs the tray icon over two threads. build starts the window thread, waits for its
 * single reply with the handles, sets the icon, tooltip and menu on the new TrayState, and only
 * then starts the event thread. Menu choices travel from the window procedure through the event
 * channel to event_loop, which finds the callback under the state's mutex and runs it outside the
 * mutex. stop, reached from drop or from the state's destructor, destroys the window, joins its
 * thread and sends Stop to end the event loop.
 */
#include "wna/wna.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "util/log.hpp"
#include "util/utf.hpp"
#include "wna/window.hpp"

namespace wna {
namespace detail_wna {

namespace tray = platform::tray;

// Reads the platform's last error, so it must run directly after the failing call.
std::string with_code(std::string_view text) { return std::string(text) + std::to_string(tray::last_error()); }

constexpr std::size_t kTipUnits = 127;

// Loads the icon from a file, from a named resource or from a numeric resource id of the current
// module, and shows it on the tray icon.
std::expected<void, std::string> set_icon(TrayState& state, const Icon& icon) {
  if (!state.window) return std::unexpected("Window is closed");
  tray::IconHandle handle = 0;
  if (const auto* file = std::get_if<Icon::File>(&icon.source)) {
    handle = tray::load_icon_file(util::utf8_to_utf16(file->path));
    if (handle == 0) return std::unexpected(with_code("Error loading icon from file: "));
  } else {
    const auto module = tray::current_module();
    if (module == 0) return std::unexpected(with_code("Error getting current module handle: "));
    if (const auto* resource = std::get_if<Icon::Resource>(&icon.source))
      handle = tray::load_icon_resource(module, util::utf8_to_utf16(resource->name));
    else
      handle = tray::load_icon_resource(module, std::get<Icon::ResourceId>(icon.source).id);
    if (handle == 0) return std::unexpected(with_code("Error loading icon from resource: "));
  }
  // The loaded icon is kept for the process's life.
  if (!tray::notify_set_icon(state.window->window, handle))
    return std::unexpected(with_code("Error setting taskbar icon: "));
  return {};
}

std::expected<void, std::string> set_tooltip(TrayState& state, const std::string& tooltip) {
  if (!state.window) return std::unexpected("Window is closed");
  // Cut by UTF-16 units, even inside a surrogate pair, as the icon's tip field holds no more.
  const auto units = util::utf8_to_utf16(tooltip);
  // substr clamps the length, so a 200-unit tip shows its first 127 units and a shorter one stays
  // whole.
  const std::u16string_view shown = std::u16string_view(units).substr(0, kTipUnits);
  if (!tray::notify_set_tip(state.window->window, shown))
    return std::unexpected(with_code("Error setting taskbar icon tooltip: "));
  return {};
}

std::expected<void, std::string> add_entry(TrayState& state, MenuEntry& entry) {
  if (!state.window) return std::unexpected("Window is closed");
  // The id is taken before inserting, so a failed insert or a separator still uses one up;
  // separators get no callback, and event_loop ignores their ids.
  const std::uint32_t id = state.next_id++;
  if (auto* item = std::get_if<MenuEntry::Item>(&entry.entry)) {
    if (!tray::insert_menu_item(state.window->menu, {id, util::utf8_to_utf16(item->label), false}))
      return std::unexpected(with_code("Error adding menu item: "));
    // The callback is moved out of the entry and held by shared_ptr, so event_loop can copy it
    // under the lock and call it after releasing the lock.
    state.callbacks.emplace(id, std::make_shared<Callback>(std::move(item->callback)));
  } else {
    if (!tray::insert_menu_item(state.window->menu, {id, u"", true}))
      return std::unexpected(with_code("Error adding menu separator: "));
  }
  return {};
}

}  // namespace detail_wna

using namespace detail_wna;

TrayState::TrayState(WindowHandles handles, std::thread thread, Sender<Event> sender)
    : window(handles), window_thread(std::move(thread)), events(std::move(sender)) {}

TrayState::~TrayState() {
  std::lock_guard lock(mutex);
  stop();
}

// Each step checks its own state, so a second call only sends another Stop. The destroy is posted
// before the join because the window loop ends only after handling it.
void TrayState::stop() {
  if (window) {
    (void)tray::post_message(window->window, tray::kWmDestroy, 0, 0);
    window.reset();
  }
  if (window_thread) {
    std::thread thread = std::move(*window_thread);
    window_thread.reset();
    if (thread.joinable()) thread.join();
  }
  (void)events.send(Event{Event::Stop{}});
}

std::expected<Tray, std::string> Tray::build(TrayBuilder builder) {
  auto [events, events_receiver] = make_channel<Event>();
  // The window thread gets its own sender and the state keeps the other, so the event receiver
  // ends only once both are gone.
  Sender<Event> window_events = events;
  const std::u16string class_name = util::utf8_to_utf16(builder.class_name.value_or("wna_window_class"));
  auto [reply, reply_receiver] = make_channel<window::WindowInfo>();

  auto window_thread = tray::start_thread(util::log::guard_thread(
      "wna-window-loop", [class_name, reply = std::move(reply), window_events = std::move(window_events)]() mutable {
        window::window_loop(class_name, std::move(reply), std::move(window_events));
      }));
  if (!window_thread) return std::unexpected("Error starting window loop: " + window_thread.error());

  // Blocks until the window thread answers; nullopt means it ended without sending anything.
  auto answer = reply_receiver.recv();
  if (!answer || std::holds_alternative<std::string>(answer->result)) {
    window_thread->detach();  // it has ended or is ending by itself
    if (!answer) return std::unexpected("Error receiving window handle: " + std::string(kClosedChannelText));
    return std::unexpected(std::get<std::string>(answer->result));
  }

  // Not shared yet, so used without the lock; on a failure below its destruction stops the
  // window thread.
  auto state = std::make_shared<TrayState>(std::get<WindowHandles>(answer->result), std::move(*window_thread),
                                           std::move(events));
  if (builder.icon)
    if (auto done = set_icon(*state, *builder.icon); !done) return std::unexpected(done.error());
  if (builder.tooltip)
    if (auto done = set_tooltip(*state, *builder.tooltip); !done) return std::unexpected(done.error());
  for (auto& entry : builder.menu)
    if (auto done = add_entry(*state, entry); !done) return std::unexpected(done.error());

  // The shared_ptr keeps the lambda copyable while the move-only receiver is moved into event_loop
  // once.
  auto receiver = std::make_shared<Receiver<Event>>(std::move(events_receiver));
  auto event_thread = tray::start_thread(util::log::guard_thread("wna-event-loop", [receiver, state]() mutable {
    event_loop(std::move(*receiver), std::move(state));
  }));
  if (!event_thread) return std::unexpected("Error starting event loop: " + event_thread.error());
  return Tray(std::move(state), std::move(*event_thread));
}

Tray& Tray::operator=(Tray&& other) noexcept {
  if (this != &other) {
    if (event_thread_ && event_thread_->joinable()) event_thread_->detach();
    state_ = std::move(other.state_);
    event_thread_ = std::move(other.event_thread_);
  }
  return *this;
}

// Detaching does not stop the tray, because event_loop holds its own state reference; the tray
// keeps running until something calls drop, such as a callback through its handle.
Tray::~Tray() {
  if (event_thread_ && event_thread_->joinable()) event_thread_->detach();
}

void Tray::drop() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->stop();
}

// Empty once stop has run.
std::optional<WindowHandles> Tray::window() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->window;
}

// Ends on a Stop event or when every sender is gone, and messages queued after Stop never run. The
// state's mutex is not held during a callback, so a callback can call drop or window on its handle
// without blocking on it.
void event_loop(Receiver<Event> events, std::shared_ptr<TrayState> state) {
  while (auto event = events.recv()) {
    const auto* item = std::get_if<Event::MenuItem>(&event->event);
    if (item == nullptr) break;  // Stop
    std::shared_ptr<Callback> callback;
    {
      std::lock_guard lock(state->mutex);
      if (auto it = state->callbacks.find(item->id); it != state->callbacks.end()) callback = it->second;
    }
    if (!callback) continue;  // a separator's id, or none at all
    Tray handle(state);
    (*callback)(handle);
  }
}

}  // namespace wna
