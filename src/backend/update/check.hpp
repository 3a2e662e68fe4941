#pragma once
// One update check with the back office: the running build is reported by its checksum, the
// signed answer is proved and recorded in the caller's state (current version, offered releases
// with the user's postponements carried over by id), and the newest release is downloaded.
//
// The caller (loop.hpp) holds the update lock, loads the state before and saves it after; a
// failure is sorted into Critical (something in the service or the answer is wrong) and Transport
// (the exchange or the download failed) and kept in the state by its kind.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/update/options.hpp"
#include "backend/update/structures.hpp"
#include "kkt_config/config_store.hpp"

namespace backend::update {

struct UpdateCheckError {
  enum class Kind : std::uint8_t { Critical, Transport };

  Kind kind;
  std::string_view message;  // one of the fixed texts of the check
  Error cause;

  // The message, a space and the cause's display text in parentheses.
  std::string text() const;
};

boost::asio::awaitable<std::expected<void, UpdateCheckError>> do_check(Backend backend, UpdateState& state,
                                                                       UpdateOptions options = {});

// The salt of the update exchange: the key "update_salt" of the section "security", else the
// built-in one. A secret: never log it.
Result<std::string> update_salt(const kkt_config::ConfigStore& config);

}  // namespace backend::update
