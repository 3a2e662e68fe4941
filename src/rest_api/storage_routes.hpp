#pragma once
// The Storage group's routes that answer with a reply text built by the service's core.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"

namespace rest_api::storage_routes {

// POST /Storage/documentWrite4 (print false) and documentWriteAndPrint4 (print true): the FFD 1.2
// document write. Takes the register lock before the body is read and keeps it until the reply
// text is complete, so concurrent writes are registered and answered one after the other.
boost::asio::awaitable<std::string> write_document_v4(backend::Backend backend, std::string body, bool print);

}  // namespace rest_api::storage_routes
