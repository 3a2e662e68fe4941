/*
 * Builds the service's tray: icon resource 1, an optional entry that launches the registration
 * utility, and a switch-off entry that cancels the token shared with the service. The utility file
 * is checked once when the menu is made and again each time its entry is chosen.
 */
#include "service_control/tray_menu.hpp"

#include <sys/stat.h>

#include "platform/spawn.hpp"

namespace service_control {

bool registration_utility_present(const std::filesystem::path& file) {
  struct stat st {};
  // Any stat failure counts as absent, not only a missing file.
  return ::stat(file.c_str(), &st) == 0;
}

void start_registration_utility(const std::filesystem::path& file) {
  if (!registration_utility_present(file)) return;
  (void)platform::spawn_detached(file.filename().string());
}

wna::TrayBuilder service_tray(util::CancellationToken token, const std::filesystem::path& utility_file) {
  wna::TrayBuilder builder;
  builder.icon = wna::Icon::ResourceId{1};
  if (registration_utility_present(utility_file)) {
    builder.menu.emplace_back(wna::MenuEntry::Item{
        "Утилита регистрации", [utility_file](wna::Tray&) { start_registration_utility(utility_file); }});
    builder.menu.emplace_back(wna::MenuEntry::Separator{});
  }
  // A second choice finds the token cancelled already and changes nothing.
  builder.menu.emplace_back(wna::MenuEntry::Item{"Выключить", [token](wna::Tray&) mutable { token.cancel(); }});
  return builder;
}

}  // namespace service_control
