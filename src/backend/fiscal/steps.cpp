#include "backend/fiscal/steps.hpp"

#include <utility>

#include "backend/not_fiscal/operations.hpp"

namespace backend::fiscal {

namespace steps_detail {

boost::asio::awaitable<Result<void>> open_shift_cash(Backend backend) {
  auto stored = co_await not_fiscal::open_shift_cash(std::move(backend));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> close_shift_documents(Backend backend, bool print) {
  co_return co_await not_fiscal::close_shift(std::move(backend), print);
}

}  // namespace steps_detail

StepRows standard_steps() {
  StepRows rows;
  // The non-fiscal documents: the opening cash fixation, and the shift's end (closing fixation,
  // automatic encashment, Z report) stored before the drive closes the shift.
  rows.open_shift_cash = steps_detail::open_shift_cash;
  rows.close_shift_documents = steps_detail::close_shift_documents;
  // The marking steps (key update, marking entries) fill their rows here.
  return rows;
}

}  // namespace backend::fiscal
