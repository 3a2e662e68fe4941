/*
 * Turns a receipt's operation type and cash sum into a signed drawer change and books it.
 * book_receipt_cash calls cash_change first and reaches the database only when there is a nonzero
 * change, so an absent or refused change never runs a job.
 */
#include "backend/fiscal/drawer.hpp"

#include <limits>

#include "storage/queries/cashbox.hpp"

namespace backend::fiscal {

std::expected<std::optional<std::int64_t>, std::string> cash_change(std::optional<std::uint32_t> operation_type,
                                                                    std::optional<std::uint64_t> cash_total_sum) {
  // A missing or zero sum, or a missing type, means no cash moved: an empty optional, not an
  // error.
  if (!cash_total_sum || *cash_total_sum == 0 || !operation_type) return std::nullopt;
  int sign = 0;
  switch (*operation_type) {
    case 1:
    case 4: sign = 1; break;
    case 2:
    case 3: sign = -1; break;
    default: return std::nullopt;
  }
  // The sum must fit in int64 so the negation below is exact: the int64 maximum itself passes, one
  // more fails.
  if (*cash_total_sum > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected("cash sum " + std::to_string(*cash_total_sum) + " is out of range");
  }
  const auto sum = static_cast<std::int64_t>(*cash_total_sum);
  return sign > 0 ? sum : -sum;
}

boost::asio::awaitable<Result<void>> book_receipt_cash(const Backend& backend, std::int64_t cashbox_id,
                                                       std::optional<std::uint32_t> operation_type,
                                                       std::optional<std::uint64_t> cash_total_sum) {
  auto change = cash_change(operation_type, cash_total_sum);
  if (!change) co_return std::unexpected(Error::business2(std::move(change.error())));
  if (!*change) co_return Result<void>{};
  auto added = co_await storage::cashbox::queries::add_cash(backend.storage, cashbox_id, **change);
  if (!added) co_return std::unexpected(std::move(added.error()));
  co_return Result<void>{};
}

}  // namespace backend::fiscal
