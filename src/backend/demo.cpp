/*
 * Answers the demo-mode commands: the three sign commands refuse without touching the session or
 * the database, and is_connected reads the current cash box row.
 */
#include "backend/demo.hpp"

#include <utility>


namespace backend::demo {

boost::asio::awaitable<Result<void>> sign_in(Backend) { co_return std::unexpected(Error::business(kNoDemoMode)); }

boost::asio::awaitable<Result<void>> sign_up(Backend) { co_return std::unexpected(Error::business(kNoDemoMode)); }

boost::asio::awaitable<Result<void>> sign_out(Backend) { co_return std::unexpected(Error::business(kNoDemoMode)); }

boost::asio::awaitable<Result<bool>> is_connected(Backend backend) {
  auto row = co_await helpers::current_cashbox(backend);
  if (!row) co_return std::unexpected(std::move(row.error()));
  // Only the token's presence decides; its text is never inspected.
  co_return row->token.has_value();
}

}  // namespace backend::demo
