#pragma once
// The service's tray icon: its own icon (resource 1) and a menu of at most two commands:
// "Утилита регистрации" (shown when the registration utility's file is in the working folder
// when the menu is made) starts that separate program; "Выключить" cancels the service's
// cancellation token, which shuts the service down.
//
//   auto tray = wna::Tray::build(service_control::service_tray(token));
//   if (!tray) { log.error("Cannot create systray window."); log.error("{}", tray.error()); }

#include <filesystem>
#include <string_view>

#include "util/async.hpp"
#include "wna/wna.hpp"

namespace service_control {

// The registration utility, looked for in the working folder.
inline constexpr std::string_view kRegistrationUtility = "ORMIX_onlineregistration.exe";

// Whether `file` exists: its metadata can be read (any failure counts as absent).
bool registration_utility_present(const std::filesystem::path& file = kRegistrationUtility);

// When `file` exists, starts the program of that file's name, found through the program search
// (our own folder, then PATH; never the working folder), without arguments and without waiting
// for it. A failure is ignored: nothing is shown or logged.
void start_registration_utility(const std::filesystem::path& file = kRegistrationUtility);

// The tray as the service shows it: no class name (the library's default), icon resource 1,
// no tooltip, and the menu [utility, separator, "Выключить"] (ids 0, 1, 2) when `utility_file`
// exists now, else ["Выключить"] (id 0). The menu does not change afterwards.
wna::TrayBuilder service_tray(util::CancellationToken token,
                              const std::filesystem::path& utility_file = kRegistrationUtility);

}  // namespace service_control
