#pragma once
// The cashiers of the connected cash box as the front-end lists them: id and the three name
// parts.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::coworker {

struct CoworkerName {
  std::int64_t id = 0;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> middle_name;

  friend bool operator==(const CoworkerName&, const CoworkerName&) = default;
};

// Every cashier linked to the connected cash box, inactive ones and every role included, in the
// database's order: NotConnected (and no query), or StorageError.
boost::asio::awaitable<Result<std::vector<CoworkerName>>> get_coworkers(Backend backend);

// A JSON array of {"id","firstName","lastName","middleName"} (absent names as null), appended to
// `out`.
void write_json(std::string& out, const std::vector<CoworkerName>& coworkers);

}  // namespace backend::coworker
