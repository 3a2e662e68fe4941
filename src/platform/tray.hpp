#pragma once
// The desktop calls a notification-area icon needs: window classes, hidden windows with their
// message queues, popup menus, icons and the notification icon itself.
//
// This backend is headless: there is no desktop to draw on, so every object lives in a
// process-wide table that the `inspect` functions below read. The rules a tray relies on still
// hold:
// - Window classes are registered once per process; a second registration of a name fails.
// - Each thread has one message queue. A window belongs to the thread that created it; messages
//   posted to it go to that thread's queue, and get_message() reads the calling thread's queue.
//   When the thread ends its windows are gone and posting to them fails.
// - post_quit_message() makes get_message() return 0 once the messages posted before it are read.
// - A failing call returns false / a null handle and sets the calling thread's last_error().
// - A chosen menu item comes back as kWmCommand with the item's id, posted to the menu's owner
//   window; a click on the notification icon comes as the icon's callback message with the
//   mouse message in `lparam`. Tests post both through `inspect`.
// Every call can be made to fail from a test (inspect::fail).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::tray {

using Handle = std::uintptr_t;  // 0: none
using Window = Handle;
using Menu = Handle;
using IconHandle = Handle;
using Cursor = Handle;
using Module = Handle;

// Message numbers.
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmQuit = 0x0012;
inline constexpr std::uint32_t kWmCommand = 0x0111;
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonDown = 0x0201;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uint32_t kWmRButtonDown = 0x0204;
inline constexpr std::uint32_t kWmRButtonUp = 0x0205;
inline constexpr std::uint32_t kWmMButtonUp = 0x0208;
inline constexpr std::uint32_t kWmUser = 0x0400;

// Error codes of last_error().
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr std::uint32_t kErrorInvalidMenuHandle = 1401;
inline constexpr std::uint32_t kErrorClassNotFound = 1407;
inline constexpr std::uint32_t kErrorClassAlreadyExists = 1410;
inline constexpr std::uint32_t kErrorResourceNameNotFound = 1814;

// The window procedure a class dispatches to.
using WindowProc = std::intptr_t (*)(Window window, std::uint32_t message, std::uintptr_t wparam,
                                     std::intptr_t lparam);

struct Message {
    Window window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct MenuItem {
    std::uint32_t id = 0;
    std::u16string label;  // empty for a separator
    bool separator = false;
    bool operator==(const MenuItem&) const = default;
};

// The last error of the calling thread.
std::uint32_t last_error();

// Starts a thread running `body`; fails with the system's description of the error.
std::expected<std::thread, std::string> start_thread(std::function<void()> body);

// The system's application icon and arrow cursor.
IconHandle load_application_icon();
Cursor load_arrow_cursor();

bool register_class(std::u16string_view class_name, WindowProc proc, IconHandle icon, Cursor cursor);
// A hidden top-level window of the class, owned by the calling thread.
Window create_window(std::u16string_view class_name, std::u16string_view title);

Menu create_popup_menu();
// Makes the menu report a chosen item as kWmCommand with the item's id.
bool set_menu_command_style(Menu menu);
// Appends an item; ids must be unique within the menu.
bool insert_menu_item(Menu menu, const MenuItem& item);

// The running program's own module (its icon resources).
Module current_module();
IconHandle load_icon_file(std::u16string_view path);
IconHandle load_icon_resource(Module module, std::u16string_view name);
IconHandle load_icon_resource(Module module, std::uint16_t id);

// The window's notification icon: added without image or tooltip, its image and tooltip set,
// deleted. `callback_message` is what a click on it posts to the window.
bool notify_add(Window window, std::uint32_t callback_message);
bool notify_set_icon(Window window, IconHandle icon);
// `tip` is shown as it is given (callers cut it to the shown length).
bool notify_set_tip(Window window, std::u16string_view tip);
bool notify_delete(Window window);

// Waits for the next message of the calling thread's queue: 1 with a message, 0 after
// post_quit_message, -1 on an error.
int get_message(Message& message);
// Hands `message` to its window's class procedure; returns what it returned (0 for a message
// without a live window).
std::intptr_t dispatch_message(const Message& message);
// What a procedure returns for a message it does not handle.
std::intptr_t default_window_proc(Window window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
bool post_message(Window window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
void post_quit_message(int exit_code);

bool cursor_position(Point& at);
bool set_foreground_window(Window window);
// Opens the popup menu at `at` for `owner`; a choice arrives later as kWmCommand.
bool track_popup_menu(Menu menu, Point at, Window owner);

// ---- For tests ---------------------------------------------------------------------------
namespace inspect {

enum class Call {
    StartThread,
    LoadApplicationIcon,
    LoadArrowCursor,
    RegisterClass,
    CreateWindow,
    CreatePopupMenu,
    SetMenuCommandStyle,
    InsertMenuItem,
    CurrentModule,
    LoadIconFile,
    LoadIconResource,
    NotifyAdd,
    NotifySetIcon,
    NotifySetTip,
    NotifyDelete,
    GetMessage,
    PostMessage,
    CursorPosition,
    SetForegroundWindow,
    TrackPopupMenu,
};

// A code for fail() that makes the call throw std::runtime_error instead of failing: the way a
// thread dies before it can answer.
inline constexpr std::uint32_t kThrow = 0xFFFFFFFF;

// The call after `skip` further calls of `call`, from any thread, fails with `code` (for
// StartThread: an errno value).
void fail(Call call, std::uint32_t code, unsigned skip = 0);
// Forgets the failures not yet used.
void clear_failures();

struct WindowState {
    Window window = 0;
    std::u16string class_name;
    std::u16string title;
    bool alive = false;  // false once its thread has ended
};

struct IconState {
    bool present = false;  // added and not deleted
    std::uint32_t callback_message = 0;
    std::optional<std::string> image;  // where the image came from: "file:<path>", "resource:<name>", "resource:#<id>"
    std::optional<std::u16string> tip;
};

struct Popup {
    Menu menu = 0;
    Point at;
    Window owner = 0;
};

// The newest window of the class.
std::optional<WindowState> find_window(std::u16string_view class_name);
std::optional<WindowState> window(Window window);
// The window's notification icon as it is now (absent when never added).
std::optional<IconState> icon(Window window);
// The items of the window's popup menus (every menu the window's thread created), in order.
std::vector<MenuItem> menu_items(Menu menu);
std::vector<Popup> popups(Window owner);
// The menus created by the thread that owns `window`.
std::vector<Menu> menus_of(Window window);
// Where the cursor is said to be.
void set_cursor(Point at);
// Icon resources of the program, by name or id; id 1 is there from the start.
void add_icon_resource(std::u16string_view name);
// A click on the window's notification icon: its callback message with `mouse_message`.
bool click_icon(Window window, std::uint32_t mouse_message);
// The menu choice `id`, as the menu reports it to its owner.
bool choose_menu_item(Window owner, std::uintptr_t id);
// Whether `condition` holds, rechecked whenever the backend's state changes, within `limit`.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace inspect

}  // namespace platform::tray
