#pragma once
// The service's configuration file: the shared store, its sections and their records.

#include "kkt_config/backoffice.hpp"
#include "kkt_config/config_error.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_config/connection_media.hpp"
#include "kkt_config/records.hpp"
#include "kkt_config/toml_fields.hpp"
