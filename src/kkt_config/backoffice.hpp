#pragma once
// The back-office addresses of the configuration.

#include <string>

#include "kkt_config/config_store.hpp"
#include "kkt_config/records.hpp"

namespace kkt_config {

// The built-in addresses: https and wss on one neutral host; plain http or ws only when a
// configuration file says so.
BackofficeConfig default_backoffice_config();

// The "backoffice" section, or the built-in addresses as a whole when the section is absent or
// cannot be read (which is logged). Never fails.
BackofficeConfig read_backoffice_config(const ConfigStore& store);

// The base address of the back-office API: `lk` + "api/" + `api` of the demonstration back
// office when `demo` is set, of the production one otherwise.
std::string backoffice_api_address(const ConfigStore& store, bool demo);

}  // namespace kkt_config
