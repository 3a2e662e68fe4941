#include "backend/fiscal/steps.hpp"

#include <utility>

#include "backend/marking/keys.hpp"
#include "backend/marking/receipt.hpp"
#include "backend/marking/session.hpp"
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

boost::asio::awaitable<Result<marking::KeyUpdateResult>> update_marking_keys(Backend backend) {
  // The update's awaitable is made in its own statement: a defaulted argument inside a co_await
  // expression is destroyed twice by g++ 12.
  marking::keys::KeysOptions options = marking::keys::keys_options(backend);
  auto update = marking::keys::update_keys(std::move(backend), std::move(options));
  co_return co_await std::move(update);
}

// The receipt works on a copy of the confirmed codes: a confirmation running meanwhile does not
// change a receipt whose copy is taken.
kkt_device::ffd4::ItemMarkingEntries marking_entries(const Backend& backend, std::vector<docs_parser::ffd4::Row>& rows) {
  const auto codes = backend.marking_session ? backend.marking_session->checked_codes() : marking::CheckedCodes{};
  return marking::apply_check_results(rows, codes);
}

}  // namespace steps_detail

StepRows standard_steps() {
  StepRows rows;
  // The non-fiscal documents: the opening cash fixation, and the shift's end (closing fixation,
  // automatic encashment, Z report) stored before the drive closes the shift.
  rows.open_shift_cash = steps_detail::open_shift_cash;
  rows.close_shift_documents = steps_detail::close_shift_documents;
  // The marking steps: the drive's code-verification keys are brought up to date before a shift
  // opens, and a receipt's marked items take what their codes gathered in the code session.
  rows.update_marking_keys = steps_detail::update_marking_keys;
  rows.marking_entries = steps_detail::marking_entries;
  return rows;
}

}  // namespace backend::fiscal
