/*
 * Decides whether sign-in at the connected cash box can skip the access code by reading the
 * session's cash box, then the owner role id, then that box's active coworkers.
 */
#include "backend/coworker.hpp"

#include <utility>

#include "storage/queries/coworker.hpp"

namespace backend::coworker {

boost::asio::awaitable<Result<bool>> is_owner_only_coworker(Backend backend) {
  auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));

  auto owner_role = co_await storage::coworker::role::owner_role_id(backend.storage);
  if (!owner_role) co_return std::unexpected(Error(std::move(owner_role.error())));
  auto active = co_await storage::coworker::queries::active_coworkers(backend.storage, current->cashbox_id);
  if (!active) co_return std::unexpected(Error(std::move(active.error())));

  // An empty list gives false before front() is reached, and two or more active coworkers give
  // false whatever their roles.
  co_return active->size() == 1 && active->front().role_id == *owner_role;
}

}  // namespace backend::coworker
