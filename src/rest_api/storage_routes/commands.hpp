#pragma once
// Commands of the "Storage" group: the session (connect, sign-in, sign-out), the settings, the
// document writes and the agent and supplier reads. Each gives the whole reply text: its success
// envelope or the error envelope of backend::response::reply.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"
#include "rest_api/storage_routes/frame.hpp"

namespace rest_api::storage_routes {

// POST connect (body ignored): binds the service to the attached register;
// {"status":"ok","response":{"autoLogin":true|false}}.
boost::asio::awaitable<std::string> post_connect(backend::Backend backend, std::string body);
// POST login: the body without Unicode white space at its ends is the access code ("" asks for
// the sign-in without a code); the signed-in cashier as backend::write_json writes it.
boost::asio::awaitable<std::string> post_login(backend::Backend backend, std::string body);
// POST logout (body ignored): signs the cashier out; {"status":"ok","response":null}.
boost::asio::awaitable<std::string> post_logout(backend::Backend backend, std::string body);

// POST settingsGetCurrent / settingsGetGlobal: the whole body is the key (untrimmed);
// {"status":"ok","response":"value"} or "response":null when there is no value.
boost::asio::awaitable<std::string> settings_get_current(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> settings_get_global(backend::Backend backend, std::string body);
// POST settingsSetCurrent / settingsSetGlobal: the body is a Pair {"key","value"} (a missing or
// null "value" stores no value); {"status":"ok","response":null}. An unreadable body writes
// nothing.
boost::asio::awaitable<std::string> settings_set_current(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> settings_set_global(backend::Backend backend, std::string body);

// POST documentWrite[AndPrint]: the FFD 1.05 write; documentWrite[AndPrint]4: the FFD 1.2 write
// (both under the register lock, inside the operation); documentWrite[AndPrint]Nfd: the
// non-fiscal cash documents. The body goes to the operation unread.
boost::asio::awaitable<std::string> document_write(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> document_write_and_print(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> document_write4(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> document_write_and_print4(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> document_write_nfd(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> document_write_and_print_nfd(backend::Backend backend, std::string body);

// GET readAgents / readProviders: {"status":"ok","response":[…]} with the agents or suppliers
// of the connected cash box (backend/good/agents.hpp).
boost::asio::awaitable<GetAnswer> read_agents(backend::Backend backend, std::string arguments);
boost::asio::awaitable<GetAnswer> read_providers(backend::Backend backend, std::string arguments);

}  // namespace rest_api::storage_routes
