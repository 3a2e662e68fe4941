#pragma once
// The add-in's start-up: run once per process by whichever export comes first. It reads the level
// from config.toml in the data folder and sends every record to the rolling file
// <data folder>/logs/ormix_tessel_ext.log. Until that file is open, and for good when it cannot
// be, records go nowhere: nothing of the add-in ever reaches the host's standard streams.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/log.hpp"

namespace ormix_tessel_ext {

// Runs logger::init once; concurrent first callers wait for it.
void init_once();

// Undoes the start-up: flushes and destroys the add-in's loggers and sinks and closes the log file.
// Run when the library is unloaded (unload.cpp), when nothing of the add-in runs any more; an
// export called afterwards starts up again.
void release();

namespace logger {

// The level of a config.toml text: the exact words "off" "error" "warn" "info" "debug" "trace";
// any other word, a missing or non-text key, or a text that is not TOML: debug.
util::log::Level level_of_config(std::string_view toml_text);

void init();

// Sends every record at `level` and above to <logs>/ormix_tessel_ext.log, rolled into
// <logs>/ormix_tessel_ext.{0..9}.gz past `max_size` bytes; records go nowhere when the file cannot
// be opened. Whether the file is open.
bool start_file(const std::string& logs, util::log::Level level, std::uint64_t max_size);

}  // namespace logger
}  // namespace ormix_tessel_ext
