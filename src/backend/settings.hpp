#pragma once
// Settings: key-value pairs in the table `setting`, of the connected cash box or global (no
// cash box), answered from the session's caches, then the database, then (cash-box settings
// only) the built-in defaults. Keys are exact (case-sensitive, untrimmed).

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::settings {

// The built-in defaults of cash-box settings, in their table order.
std::span<const std::pair<std::string_view, std::string_view>> defaults();

// The value of a cash-box setting of the connected cash box; absent when neither a row, a value
// nor a default exists. A cached key answers without a session; an uncached one needs a
// connected cash box (NotConnected).
boost::asio::awaitable<Result<std::optional<std::string>>> get_setting(Backend backend, std::string key);
// The value of a global setting; no defaults, no session needed.
boost::asio::awaitable<Result<std::optional<std::string>>> get_global_setting(Backend backend, std::string key);
// Writes a cash-box setting of the connected cash box (NotConnected: nothing written); the cache
// takes the written value once the database has it.
boost::asio::awaitable<Result<void>> set_setting(Backend backend, std::string key, std::optional<std::string> value);
// Writes a global setting.
boost::asio::awaitable<Result<void>> set_global_setting(Backend backend, std::string key,
                                                        std::optional<std::string> value);

// `storage_goods_sync_current_version` as a number; absent on any failure or any other text.
boost::asio::awaitable<std::optional<std::uint64_t>> goods_sync_current_version(Backend backend);

// An unsigned 64-bit decimal: digits only with an optional leading "+", at least one digit, no
// blanks, within range; otherwise absent.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// A stored setting read as a flag: exactly "true" or "false"; any other text, no value and a
// failed read (dropped unlogged) give absent.
std::optional<bool> setting_as_bool(const Result<std::optional<std::string>>& setting);
// A stored setting read as an unsigned number by parse_unsigned_decimal; no value and a failed
// read (dropped unlogged) give absent.
std::optional<std::uint64_t> setting_as_u64(const Result<std::optional<std::string>>& setting);

}  // namespace backend::settings
