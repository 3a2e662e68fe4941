/*
 * Maps each error kind to its reply text and status: transport errors show their own text with
 * 500, the client's faults 400.
 */
#include "shm_server/server_error.hpp"

namespace tessel_service::shared_mem {

std::string ServerError::display() const {
  if (const auto* transport = std::get_if<Transport>(&value_)) return transport->display();
  if (is<UnknownCommand>()) return std::string(kUnknownCommandText);
  return std::string(kBodyParseText);
}

std::uint16_t ServerError::status() const { return is<Transport>() ? 500 : 400; }

}  // namespace tessel_service::shared_mem
