#include "rest_api/storage_routes.hpp"

#include <utility>

#include "backend/fiscal/write.hpp"

namespace rest_api::storage_routes {

boost::asio::awaitable<std::string> write_document_v4(backend::Backend backend, std::string body, bool print) {
  // Even an unreadable body waits for the register: writes are answered in their arrival order.
  auto guard = co_await backend.lock_kkt();
  auto result = co_await backend::fiscal::write_document4(backend, std::move(body), print);
  std::string reply = backend::fiscal::reply_text(std::move(result));
  co_return reply;
}

}  // namespace rest_api::storage_routes
