#pragma once
// The add-in's start-up: run once per process by whichever export comes first. It reads the level
// from config.toml in the data folder and sends every record to the rolling file
// <data folder>/logs/ormix_tessel_ext.log. Until that file is open, and for good when it cannot
// be, records go nowhere: nothing of the add-in ever reaches the host's standard streams.

#include <optional>
#include <string>
#include <string_view>

#include "util/log.hpp"

namespace ormix_tessel_ext {

// Runs logger::init once; concurrent first callers wait for it.
void init_once();

namespace logger {

// The level of a config.toml text: the exact words "off" "error" "warn" "info" "debug" "trace";
// any other word, a missing or non-text key, or a text that is not TOML: debug.
util::log::Level level_of_config(std::string_view toml_text);

void init();

}  // namespace logger
}  // namespace ormix_tessel_ext
