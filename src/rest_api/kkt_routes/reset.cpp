/*
 * Runs the fiscal drive reset under the register lock and turns the register's answer into the
 * reply body before the lock is released.
 */
#include "rest_api/kkt_routes/reset.hpp"

#include <utility>

#include "backend/response.hpp"

namespace rest_api::kkt_routes {

boost::asio::awaitable<std::string> reset_fiscal_storage(backend::Backend backend) {
  auto guard = co_await backend.lock_kkt();
  auto reset = co_await backend.kkt.reset_fiscal_storage();
  // Success is the ok envelope with no message and an empty response; a failure becomes the error
  // envelope of reply.
  std::string body = reset ? backend::response::reply_json(backend::response::Ok<backend::response::Empty>{
                                 std::nullopt, backend::response::Empty{}})
                           : backend::response::reply(std::move(reset.error()));
  guard.unlock();
  co_return body;
}

}  // namespace rest_api::kkt_routes
