#pragma once
// The drawer balance after a receipt or correction receipt of either format version: the cash
// paid in moves the connected cash box's `cash` by the receipt's "cashTotalSum", in kopecks.
//
//   operationType 1 (Приход), 4 (Возврат расхода)   + cashTotalSum
//   operationType 2 (Возврат прихода), 3 (Расход)   − cashTotalSum
//   any other type, no type, no sum or a sum of 0   no change, no database job
//
// A sum beyond the signed 64-bit range cannot be booked, nor a change that would take the balance
// out of it (the database would keep an inexact number): both are refused and book nothing.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::fiscal {

// The signed change of the drawer; absent when the receipt moves no cash. Fails with a text for
// the log when the sum cannot be a change.
std::expected<std::optional<std::int64_t>, std::string> cash_change(std::optional<std::uint32_t> operation_type,
                                                                    std::optional<std::uint64_t> cash_total_sum);

// Books the change of a receipt into cash box `cashbox_id` (one job on the database thread). No
// change: nothing runs. A refused sum or a failed or refused update is the error; the balance is
// then unchanged.
boost::asio::awaitable<Result<void>> book_receipt_cash(const Backend& backend, std::int64_t cashbox_id,
                                                       std::optional<std::uint32_t> operation_type,
                                                       std::optional<std::uint64_t> cash_total_sum);

}  // namespace backend::fiscal
