/*
 * Simulates in memory the desktop calls a notification-area icon needs. One process-wide Desktop
 * table, guarded by a single mutex, holds the classes, windows, menus, icons, popups and pending
 * injected failures. Each thread also gets its own message Queue with its own mutex and condition
 * variable. Nearly every public call first asks injected() whether a test scheduled a failure for
 * it, then checks its handles against the table and either sets the thread-local error through
 * fail_with or changes the table. Changes that tests may wait for raise the desktop's version
 * through touch(), which inspect::wait_until watches.
 */
#include "platform/tray.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "util/utf.hpp"

namespace platform::tray {
namespace detail_tray {

using inspect::Call;

// One thread's message queue: messages are read first in, first out, and `quit` is set by
// post_quit_message and used up by get_message only once `messages` is empty.
struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Message> messages;
    bool quit = false;
};

// `queue` is weak so that a finished thread's Queue can be freed, after which lock() yields null
// and post fails; `owner` is only compared, never dereferenced; `icon` stays empty until
// notify_add.
struct WindowInfo {
    std::u16string class_name;
    std::u16string title;
    std::weak_ptr<Queue> queue;
    const Queue* owner = nullptr;  // identity of the owning thread's queue
    bool alive = true;
    std::optional<inspect::IconState> icon;
};

struct MenuInfo {
    std::vector<MenuItem> items;
    bool command_style = false;
    const Queue* owner = nullptr;
};

// A scheduled failure: `skip` counts how many further calls of `call` pass before this one fires
// with `code`.
struct PendingFailure {
    Call call;
    std::uint32_t code;
    unsigned skip;
};

// The only module load_icon_resource accepts; current_module returns it.
constexpr Module kOwnModule = 0x400000;

struct Desktop {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t version = 0;
    std::map<std::u16string, WindowProc> classes;
    std::map<Window, WindowInfo> windows;
    std::map<Menu, MenuInfo> menus;
    std::map<IconHandle, std::string> icons;
    std::set<std::u16string> icon_names;
    // Id 1 is present from the start, and no function in this file adds other ids.
    std::set<std::uint16_t> icon_ids{1};
    std::map<Window, std::vector<inspect::Popup>> popups;
    std::vector<PendingFailure> failures;
    Point cursor;
    Handle next_handle = 0x1000;

    // Windows, menus, icons and cursors share this one counter, so no two objects get the same
    // handle and none is 0: the first handle is 0x1004, the next 0x1008. Every caller holds the
    // mutex.
    Handle new_handle() { return next_handle += 4; }
    // Called with the mutex held after every change tests may wait for.
    void touch() {
        ++version;
        changed.notify_all();
    }
};

Desktop& desktop() {
    static Desktop* instance = new Desktop;  // never destroyed: threads may outlive static teardown
    return *instance;
}

// Only failures write this; no successful call resets it, so last_error() keeps the most recent
// failure's code.
thread_local std::uint32_t thread_error = 0;

// The calling thread's queue, made on first use; its windows die with the thread.
struct ThreadQueue {
    // Windows keep weak references to this queue; post turns one into a shared_ptr, so the queue
    // outlives a push even while its thread is ending.
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    // Runs when the thread ends. Its windows stay in the table, so inspect::window still reports
    // them, but they are marked dead and touch() wakes any waiting test.
    ~ThreadQueue() {
        auto& d = desktop();
        std::lock_guard lock(d.mutex);
        for (auto& [_, w] : d.windows)
            if (w.owner == queue.get()) w.alive = false;
        d.touch();
    }
};

// Built on first use in a thread: by create_window, create_popup_menu, get_message or
// post_quit_message.
thread_local ThreadQueue this_thread_queue;

// Returns false so that bool calls can `return fail_with(...)`; calls that return a handle call it
// and then return 0.
bool fail_with(std::uint32_t code) {
    thread_error = code;
    return false;
}

// Whether a failure was set up for this call; if so the last error is set (or, for kThrow, the
// call throws).
bool injected(Call call) {
    // The first loop fires the earliest entry for `call` whose skip is 0; the second loop then
    // counts down the other entries for it. With entries (skip 0) and (skip 1), the first call
    // fires the first entry and drops the second to 0, so the next call fires the second. Both the
    // throw and the error write happen after the lock's scope ends, and kThrow leaves thread_error
    // unchanged.
    std::optional<std::uint32_t> code;
    {
        auto& d = desktop();
        std::lock_guard lock(d.mutex);
        for (auto it = d.failures.begin(); it != d.failures.end(); ++it) {
            if (it->call == call && it->skip == 0) {
                code = it->code;
                d.failures.erase(it);
                break;
            }
        }
        for (auto& f : d.failures)
            if (f.call == call && f.skip > 0) --f.skip;
    }
    if (!code) return false;
    if (*code == inspect::kThrow) throw std::runtime_error("injected failure");
    thread_error = *code;
    return true;
}

std::string utf8(std::u16string_view text) { return util::utf16_to_utf8(text); }

// Records where the image came from; notify_set_icon copies this text into IconState::image.
IconHandle new_icon(std::string source) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    const auto handle = d.new_handle();
    d.icons[handle] = std::move(source);
    return handle;
}

// The live window `window`, with the desktop's mutex held by the caller.
WindowInfo* live_window(Desktop& d, Window window) {
    auto it = d.windows.find(window);
    if (it == d.windows.end() || !it->second.alive) return nullptr;
    return &it->second;
}

// The desktop lock is held only to find the target queue and is released before the queue's own
// lock is taken, so post never holds both. A dead window and an expired queue fail alike with the
// invalid-window-handle error.
bool post(Window window, const Message& message) {
    std::shared_ptr<Queue> queue;
    {
        auto& d = desktop();
        std::lock_guard lock(d.mutex);
        const auto* w = live_window(d, window);
        if (w) queue = w->queue.lock();
    }
    if (!queue) return fail_with(kErrorInvalidWindowHandle);
    {
        std::lock_guard lock(queue->mutex);
        queue->messages.push_back(message);
    }
    queue->arrived.notify_all();
    return true;
}

// Changes the window's notification icon under the desktop's mutex.
template <class Change>
bool change_icon(Window window, Change change) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    auto* w = live_window(d, window);
    if (!w) return fail_with(kErrorInvalidWindowHandle);
    if (!change(*w, d)) return false;
    d.touch();
    return true;
}

}  // namespace detail_tray

using namespace detail_tray;

std::uint32_t last_error() { return thread_error; }

// An injected code is read as an errno value and turned into text through the generic category,
// the same form that a real std::system_error from std::thread gives.
std::expected<std::thread, std::string> start_thread(std::function<void()> body) {
    if (injected(Call::StartThread))
        return std::unexpected(std::error_code(static_cast<int>(thread_error), std::generic_category()).message());
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return std::unexpected(e.code().message());
    }
}

IconHandle load_application_icon() {
    if (injected(Call::LoadApplicationIcon)) return 0;
    return new_icon("system:application");
}

// Only a fresh handle: nothing records it, so passing it as an icon to notify_set_icon fails.
Cursor load_arrow_cursor() {
    if (injected(Call::LoadArrowCursor)) return 0;
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    return d.new_handle();
}

// The icon and cursor are ignored. An empty name or a null procedure fails with the
// invalid-parameter error, and a duplicate name keeps the first procedure.
bool register_class(std::u16string_view class_name, WindowProc proc, IconHandle, Cursor) {
    if (injected(Call::RegisterClass)) return false;
    if (class_name.empty() || proc == nullptr) return fail_with(kErrorInvalidParameter);
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    if (!d.classes.emplace(std::u16string(class_name), proc).second) return fail_with(kErrorClassAlreadyExists);
    return true;
}

Window create_window(std::u16string_view class_name, std::u16string_view title) {
    if (injected(Call::CreateWindow)) return 0;
    auto queue = this_thread_queue.queue;
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    if (!d.classes.contains(std::u16string(class_name))) {
        fail_with(kErrorClassNotFound);
        return 0;
    }
    const auto handle = d.new_handle();
    // The window keeps both a weak reference to the queue and its raw address: the first for
    // posting, the second for matching menus and for the end-of-thread sweep.
    d.windows[handle] = WindowInfo{std::u16string(class_name), std::u16string(title), queue, queue.get(), true, {}};
    d.touch();
    return handle;
}

Menu create_popup_menu() {
    if (injected(Call::CreatePopupMenu)) return 0;
    const Queue* owner = this_thread_queue.queue.get();
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    const auto handle = d.new_handle();
    // The owner recorded is the calling thread's queue, which menus_of matches against a window's
    // owner.
    d.menus[handle] = MenuInfo{{}, false, owner};
    return handle;
}

bool set_menu_command_style(Menu menu) {
    if (injected(Call::SetMenuCommandStyle)) return false;
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    auto it = d.menus.find(menu);
    if (it == d.menus.end()) return fail_with(kErrorInvalidMenuHandle);
    it->second.command_style = true;
    return true;
}

bool insert_menu_item(Menu menu, const MenuItem& item) {
    if (injected(Call::InsertMenuItem)) return false;
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    auto it = d.menus.find(menu);
    if (it == d.menus.end()) return fail_with(kErrorInvalidMenuHandle);
    // Separators also need an id that is unique within the menu; a duplicate leaves the menu
    // unchanged.
    for (const auto& existing : it->second.items)
        if (existing.id == item.id) return fail_with(kErrorInvalidParameter);
    it->second.items.push_back(item);
    d.touch();
    return true;
}

Module current_module() {
    if (injected(Call::CurrentModule)) return 0;
    return kOwnModule;
}

IconHandle load_icon_file(std::u16string_view path) {
    if (injected(Call::LoadIconFile)) return 0;
    const std::string file = utf8(path);
    struct stat st {};
    // stat must succeed and name a regular file, so a directory fails as well; the path is
    // converted to UTF-8 for the call.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail_with(kErrorFileNotFound);
        return 0;
    }
    return new_icon("file:" + file);
}

IconHandle load_icon_resource(Module module, std::u16string_view name) {
    if (injected(Call::LoadIconResource)) return 0;
    if (module != kOwnModule) {
        fail_with(kErrorInvalidParameter);
        return 0;
    }
    {
        // The lock is released before new_icon, which takes the same non-recursive mutex again and
        // would deadlock if it were still held.
        auto& d = desktop();
        std::lock_guard lock(d.mutex);
        if (!d.icon_names.contains(std::u16string(name))) {
            fail_with(kErrorResourceNameNotFound);
            return 0;
        }
    }
    return new_icon("resource:" + utf8(name));
}

IconHandle load_icon_resource(Module module, std::uint16_t id) {
    if (injected(Call::LoadIconResource)) return 0;
    if (module != kOwnModule) {
        fail_with(kErrorInvalidParameter);
        return 0;
    }
    {
        auto& d = desktop();
        std::lock_guard lock(d.mutex);
        if (!d.icon_ids.contains(id)) {
            fail_with(kErrorResourceNameNotFound);
            return 0;
        }
    }
    // For example, id 1 is recorded as "resource:#1".
    return new_icon("resource:#" + std::to_string(id));
}

bool notify_add(Window window, std::uint32_t callback_message) {
    if (injected(Call::NotifyAdd)) return false;
    return change_icon(window, [&](WindowInfo& w, Desktop&) {
        // An icon can be added again after notify_delete; doing so resets its image and tip to
        // empty.
        if (w.icon && w.icon->present) return fail_with(kErrorInvalidParameter);
        w.icon = inspect::IconState{true, callback_message, std::nullopt, std::nullopt};
        return true;
    });
}

bool notify_set_icon(Window window, IconHandle icon) {
    if (injected(Call::NotifySetIcon)) return false;
    return change_icon(window, [&](WindowInfo& w, Desktop& d) {
        auto source = d.icons.find(icon);
        // The icon handle must come from one of the icon loaders; a cursor handle or 0 is not in
        // `icons` and fails.
        if (!w.icon || !w.icon->present || source == d.icons.end()) return fail_with(kErrorInvalidParameter);
        w.icon->image = source->second;
        return true;
    });
}

bool notify_set_tip(Window window, std::u16string_view tip) {
    if (injected(Call::NotifySetTip)) return false;
    return change_icon(window, [&](WindowInfo& w, Desktop&) {
        if (!w.icon || !w.icon->present) return fail_with(kErrorInvalidParameter);
        w.icon->tip = std::u16string(tip);
        return true;
    });
}

bool notify_delete(Window window) {
    if (injected(Call::NotifyDelete)) return false;
    return change_icon(window, [&](WindowInfo& w, Desktop&) {
        if (!w.icon || !w.icon->present) return fail_with(kErrorInvalidParameter);
        // The state is kept with `present` false, so inspect::icon still shows the last image and
        // tip.
        w.icon->present = false;
        return true;
    });
}

int get_message(Message& message) {
    if (injected(Call::GetMessage)) return -1;
    auto& queue = *this_thread_queue.queue;
    std::unique_lock lock(queue.mutex);
    // Messages are returned before the quit flag is noticed, because emptiness is checked first.
    // Clearing `quit` makes a later get_message block again, and several quit requests made before
    // one read count as one.
    queue.arrived.wait(lock, [&] { return !queue.messages.empty() || queue.quit; });
    if (queue.messages.empty()) {
        queue.quit = false;
        message = Message{0, kWmQuit, 0, 0};
        return 0;
    }
    message = queue.messages.front();
    queue.messages.pop_front();
    return 1;
}

std::intptr_t dispatch_message(const Message& message) {
    WindowProc proc = nullptr;
    {
        auto& d = desktop();
        std::lock_guard lock(d.mutex);
        // The procedure is looked up under the lock but called after the lock is released, so it
        // can call back into this file (post_quit_message, post_message) without deadlocking. at()
        // finds the class because windows are created only for registered classes and classes are
        // never removed.
        if (const auto* w = live_window(d, message.window)) proc = d.classes.at(w->class_name);
    }
    return proc ? proc(message.window, message.message, message.wparam, message.lparam) : 0;
}

std::intptr_t default_window_proc(Window, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

bool post_message(Window window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (injected(Call::PostMessage)) return false;
    return post(window, Message{window, message, wparam, lparam});
}

// The exit code is ignored; only the calling thread's queue gets the quit request.
void post_quit_message(int) {
    auto& queue = *this_thread_queue.queue;
    {
        std::lock_guard lock(queue.mutex);
        queue.quit = true;
    }
    queue.arrived.notify_all();
}

bool cursor_position(Point& at) {
    if (injected(Call::CursorPosition)) return false;
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    // Whatever inspect::set_cursor stored last, (0, 0) at first.
    at = d.cursor;
    return true;
}

bool set_foreground_window(Window window) {
    if (injected(Call::SetForegroundWindow)) return false;
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    // Only checks that the window is live.
    return live_window(d, window) ? true : fail_with(kErrorInvalidWindowHandle);
}

bool track_popup_menu(Menu menu, Point at, Window owner) {
    if (injected(Call::TrackPopupMenu)) return false;
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    if (!d.menus.contains(menu)) return fail_with(kErrorInvalidMenuHandle);
    if (!live_window(d, owner)) return fail_with(kErrorInvalidWindowHandle);
    // Only records the popup; nothing is posted. A choice is simulated later with
    // inspect::choose_menu_item.
    d.popups[owner].push_back({menu, at, owner});
    d.touch();
    return true;
}

namespace inspect {

void fail(Call call, std::uint32_t code, unsigned skip) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    // Entries for the same call that reach skip 0 fire in the order they were added.
    d.failures.push_back({call, code, skip});
}

void clear_failures() {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    d.failures.clear();
}

std::optional<WindowState> find_window(std::u16string_view class_name) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    // Handles only grow, so walking the map backwards meets the newest window of the class first;
    // dead windows are returned too.
    for (auto it = d.windows.rbegin(); it != d.windows.rend(); ++it)
        if (it->second.class_name == class_name)
            return WindowState{it->first, it->second.class_name, it->second.title, it->second.alive};
    return std::nullopt;
}

std::optional<WindowState> window(Window window) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    auto it = d.windows.find(window);
    if (it == d.windows.end()) return std::nullopt;
    return WindowState{it->first, it->second.class_name, it->second.title, it->second.alive};
}

std::optional<IconState> icon(Window window) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    auto it = d.windows.find(window);
    if (it == d.windows.end()) return std::nullopt;
    // Empty both for an unknown window and for an icon that was never added.
    return it->second.icon;
}

std::vector<MenuItem> menu_items(Menu menu) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    auto it = d.menus.find(menu);
    return it == d.menus.end() ? std::vector<MenuItem>{} : it->second.items;
}

std::vector<Popup> popups(Window owner) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    auto it = d.popups.find(owner);
    return it == d.popups.end() ? std::vector<Popup>{} : it->second;
}

std::vector<Menu> menus_of(Window window) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    std::vector<Menu> out;
    auto w = d.windows.find(window);
    if (w == d.windows.end()) return out;
    for (const auto& [handle, menu] : d.menus)
        if (menu.owner == w->second.owner) out.push_back(handle);
    return out;
}

void set_cursor(Point at) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    // This does not touch() the desktop, so it wakes no waiter.
    d.cursor = at;
}

void add_icon_resource(std::u16string_view name) {
    auto& d = desktop();
    std::lock_guard lock(d.mutex);
    // A name added twice is kept once.
    d.icon_names.emplace(name);
}

bool click_icon(Window window, std::uint32_t mouse_message) {
    std::optional<IconState> state = icon(window);
    if (!state || !state->present) return false;
    // `wparam` is fixed at 1 and `lparam` carries the mouse message; icon() releases the lock
    // before post takes it again.
    return post(window, Message{window, state->callback_message, 1, static_cast<std::intptr_t>(mouse_message)});
}

// Neither the menu nor any popup is checked; the command goes straight to the owner's queue.
bool choose_menu_item(Window owner, std::uintptr_t id) { return post(owner, Message{owner, kWmCommand, id, 0}); }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto& d = desktop();
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(d.mutex);
            // The version is read before the condition runs, so a change made while the condition
            // is being checked ends the next wait at once instead of being missed. The condition
            // runs without the desktop lock, so it may call the inspect functions, which take it.
            seen = d.version;
        }
        if (condition()) return true;
        std::unique_lock lock(d.mutex);
        // Changes that do not touch the desktop (a queue's state, a test's own flags) are caught
        // by the short period.
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        d.changed.wait_until(lock, until, [&] { return d.version != seen; });
        // At the deadline the condition gets one last check after the lock is released. For
        // example, with the default 5 s limit, a condition that never holds costs about 5 s of 10
        // ms waits and then returns false.
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return condition();
        }
    }
}

}  // namespace inspect

}  // namespace platform::tray
