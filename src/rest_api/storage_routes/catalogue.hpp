#pragma once
// Commands of the "Storage" group over the goods catalogue, the cashier list and the reference
// numbers of stored documents. Each gives the whole reply text: its success envelope or the error
// envelope of backend::response::reply.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"
#include "rest_api/storage_routes/frame.hpp"

namespace rest_api::storage_routes {

// GET readGoodMeasures, readGoodTypes (the goods kinds), readNDS, readSNO, readAgentTypes: the
// active rows of each dictionary as {"id","value","title"[,"fractional"]} (units: the short form
// as a text and "fractional" true only for 1; the others: the numeric value). No cash box needed.
boost::asio::awaitable<GetAnswer> read_good_measures(backend::Backend backend, std::string arguments);
boost::asio::awaitable<GetAnswer> read_good_types(backend::Backend backend, std::string arguments);
boost::asio::awaitable<GetAnswer> read_nds(backend::Backend backend, std::string arguments);
boost::asio::awaitable<GetAnswer> read_sno(backend::Backend backend, std::string arguments);
boost::asio::awaitable<GetAnswer> read_agent_types(backend::Backend backend, std::string arguments);

// GET readGoods: the connected cash box's goods tree (backend/good/tree.hpp).
boost::asio::awaitable<GetAnswer> read_goods(backend::Backend backend, std::string arguments);

// GET readCoworkers: the connected cash box's cashiers, {"id","firstName","lastName","middleName"}.
boost::asio::awaitable<GetAnswer> read_coworkers(backend::Backend backend, std::string arguments);

// GET documentGetReferenceNumber/<drive number>/<document number>: {"status":"ok","response":…}
// with the reference number or null. Malformed arguments (reference_arguments.hpp) are answered
// with status 400 and an empty body, after a debug line of their own.
boost::asio::awaitable<GetAnswer> document_get_reference_number(backend::Backend backend, std::string arguments);

// POST createGood, updateGood (body: a good), deleteGood (body: {"id"}), createGoodGroup,
// updateGoodGroup (body: a group), deleteGoodGroup (body: {"id"}): {"status":"ok","response":true}.
// An unreadable body is refused with code 20 before anything is looked up.
boost::asio::awaitable<std::string> create_good(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> update_good(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> delete_good(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> create_good_group(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> update_good_group(backend::Backend backend, std::string body);
boost::asio::awaitable<std::string> delete_good_group(backend::Backend backend, std::string body);

}  // namespace rest_api::storage_routes
