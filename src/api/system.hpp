#pragma once
// The system connect: brings the service into its working state, doing only what is still
// missing. Once it has succeeded:
//   - the register has answered an identification request;
//   - the service object has found or created its cash-box and fiscal-drive rows and holds them
//     in its session (`connected`);
//   - a cashier is signed in without typing anything: the cash box's active owner, else the
//     active coworker holding the code derived from the register's factory number (`logged_in`).
// After a full success every later call returns at once, touching neither register nor
// database, for the rest of the run.
//
// Callers: the server future once before the HTTP server listens (try_init), the 1C channels
// and the HTTP 1C route before each operation that needs the service object. Concurrent calls
// from any thread are serialised by the SystemState lock, held across every wait of the step; a
// caller that waited finds the work done and returns at once. Lock order: the SystemState lock,
// then the register device's (inside the identification request, for that one command), then
// the session's (briefly, inside the service object's steps); never the reverse.
//
// Failures are one and the same to the caller; the cause is written only to the debug log under
// "tessel_service::system".

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "api/service_context.hpp"

namespace tessel_service::system {

inline constexpr std::string_view kLogTarget = "tessel_service::system";

// The service could not be brought into its working state.
struct InitError {
  friend bool operator==(const InitError&, const InitError&) = default;
};

using ConnectResult = std::expected<void, InitError>;

// "Ok" or "Err(InitError)".
std::string debug_string(const ConnectResult& result);

// Steps, each logged at debug level when it starts ("Подключение к ККТ", "Подключение к
// хранилищу", "Вход в систему"):
//   1. both flags true: success, nothing else happens (no record either);
//   2. the identification request; a failure leaves the flags as they are;
//   3. unless `connected`: Backend::connect, which sets `connected` to its outcome;
//   4. Backend::system_login, which sets `logged_in` to its outcome.
// A failure stops the step with "cannot get kkt info: ", "cannot connect: " or "cannot login: "
// and the error's display text. Any later call retries what is still missing.
boost::asio::awaitable<ConnectResult> connect(const ServiceContext& context);

// The server future's initial connect: connect once, log its outcome at trace level as
// "Результат try_init: " + its debug form, and go on whatever it was.
boost::asio::awaitable<void> try_init(const ServiceContext& context);

}  // namespace tessel_service::system
