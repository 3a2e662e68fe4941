#include "backend/fiscal/shift_cash.hpp"

#include <utility>

#include "backend/fiscal/operation.hpp"
#include "util/log.hpp"

namespace backend::fiscal {

boost::asio::awaitable<void> store_opening_cash(Backend backend) {
  const auto steps = backend.steps;
  if (!steps || !steps->open_shift_cash) co_return;
  if (auto stored = co_await steps->open_shift_cash(backend); !stored) {
    util::log::get(kLogTarget).warn("{}", stored.error().text());
  }
}

boost::asio::awaitable<Result<void>> store_closing_documents(Backend backend, bool print) {
  const auto steps = backend.steps;
  if (!steps || !steps->close_shift_documents) co_return Result<void>{};
  co_return co_await steps->close_shift_documents(std::move(backend), print);
}

}  // namespace backend::fiscal
