/*
 * Supplies the back-office addresses, built-in or from the configuration's "backoffice" section,
 * and joins the API base address from them.
 */
#include "kkt_config/backoffice.hpp"

namespace kkt_config {

BackofficeConfig default_backoffice_config() {
  return BackofficeConfig{
      .prod = {.lk = "https://backoffice.example/lk/", .api = "v1", .ws = "wss://backoffice.example/ws/"},
      .demo = {.lk = "https://backoffice.example/demo/", .api = "v1", .ws = "wss://backoffice.example/demo/"},
  };
}

BackofficeConfig read_backoffice_config(const ConfigStore& store) {
  auto section = store.read_section<BackofficeConfig>(kBackofficeSection);
  // Only a read that succeeded and found the section is used; an absent section and a failed read
  // both fall back to the whole built-in record.
  if (section && *section) return std::move(**section);
  return default_backoffice_config();
}

// The result is `lk` + "api/" + `api`; the built-in production values join to ".../lk/api/v1".
std::string backoffice_api_address(const ConfigStore& store, bool demo) {
  const BackofficeConfig config = read_backoffice_config(store);
  const BackofficeModeConfig& mode = demo ? config.demo : config.prod;
  return mode.lk + "api/" + mode.api;
}

}  // namespace kkt_config
