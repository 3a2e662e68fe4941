#pragma once
// The stored-document search of the Storage group: POST /Storage/readDocuments.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"
#include "rest_api/storage_routes/search_elements.hpp"
#include "rest_api/storage_routes/search_request.hpp"

namespace rest_api::storage_routes {

// One page of the connected cash box's stored fiscal documents, newest first, with the number of
// all matching ones; the complete reply text (success or error envelope). An unreadable body is
// refused before the cash box is asked for; an offset past the signed 64-bit range is an empty
// page with "docsTotal" 0. Takes no lock.
boost::asio::awaitable<std::string> read_documents(backend::Backend backend, std::string body);

}  // namespace rest_api::storage_routes
