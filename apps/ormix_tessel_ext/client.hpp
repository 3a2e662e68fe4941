#pragma once
// The one request exchange with the service: take the process-wide exchange lock, open the
// channel "ormix_tessel_ext_shared_mem_v3" anew, send the request, wait for the reply, close, read
// the reply. Two requests of the process never overlap on the channel, whichever thread or
// component object makes them. The transport's own time limits bound every wait: a request the
// service has not taken within its chunk wait is withdrawn (it never runs), one it has taken is
// waited for while the service keeps working on it, up to ten minutes; meanwhile every other
// call of the process waits here, behind the exchange lock.
//
// The request and reply texts are logged at debug level with the customer data hidden (the log
// is debug by default); what goes over the channel keeps the values.

#include <expected>
#include <mutex>
#include <string>

#include "ormix_tessel_ext/client_error.hpp"
#include "ormix_tessel_ext/command.hpp"
#include "ormix_tessel_ext/reply.hpp"
#include "shared_memory/channel.hpp"

namespace ormix_tessel_ext::client_3_4 {

// The process's exchange lock, made on first use; guards nothing but the exchange.
std::mutex& EXCHANGE_LOCK();

// The client's waits; tests shorten them. Not to be changed while an exchange runs.
void set_client_timings(tessel_shared_memory::ClientTimings timings);

namespace detail {
// Steps up to the reply text (lock held by the caller): open, write, send, check UTF-8 and
// emptiness.
std::expected<std::string, ClientError> exchange(const CommandV3004& command, const CommandV3004* logged);
// Maps a reader's failure: logs the cause at info level.
ClientError parse_error(const std::string& cause);
}  // namespace detail

// Sends `command` and reads its reply's payload (Unit for a null "response", std::string for the
// text of "test", or the command's record). Blocks until the reply is read or the exchange fails.
// `logged`, when given, is the same command with each text masked already (a method that logged
// its texts masked has them): the request line is written from it, so a large text is not masked
// a second time; without it the request text is masked for its line.
template <class Payload>
std::expected<Payload, ClientError> call(CommandV3004 command, const CommandV3004* logged = nullptr) {
  std::lock_guard lock(EXCHANGE_LOCK());
  auto text = detail::exchange(command, logged);
  if (!text) return std::unexpected(std::move(text.error()));
  auto reply = read_reply<Payload>(*text);
  if (!reply) return std::unexpected(detail::parse_error(reply.error()));
  if (auto* error = std::get_if<typename Response<Payload>::Error>(&reply->form))
    return std::unexpected(ClientError{ClientError::ServiceError, std::move(error->reason)});
  return std::move(std::get<typename Response<Payload>::Ok>(reply->form).response);
}

}  // namespace ormix_tessel_ext::client_3_4
