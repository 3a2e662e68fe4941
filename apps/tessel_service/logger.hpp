#pragma once
// The service's logging set-up: the table "logger" of the configuration decides the levels, and
// every record goes to <data folder>/logs/ormix_kkt.log (rolled over into ten gzip archives).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kkt_config/config_store.hpp"
#include "util/log.hpp"

namespace tessel_service {

// A level word of the table "logger" ("off" … "trace", any case); absent or unknown: info.
util::log::Level parse_log_level(const std::optional<std::string>& word);

namespace logger {

// Reads "log_level" and "http_client_log_level" (an unreadable table counts as both absent),
// opens the log file under `data_folder` and installs the failure hook. On an error (the folder
// or the file cannot be created or opened) nothing is installed and the error names the cause.
std::expected<void, std::string> init(const kkt_config::ConfigStore& config, std::string_view data_folder);

}  // namespace logger

}  // namespace tessel_service
