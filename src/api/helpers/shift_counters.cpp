/*
 * Turns the single row of the shift counters query into the four counter groups 1C receives, and
 * puts them into an output record. kGroups ties each group index to the row's columns by member
 * pointer, in the order in, in-return, out, out-return. counter_groups reads each group through
 * those pointers. shift_counters first takes the current cash box and drive from the session, runs
 * the query for them, and writes the groups only after both steps have succeeded.
 */
#include "api/helpers/shift_counters.hpp"

namespace tessel_service::api::helpers {

namespace {

using storage::counters::queries::ShiftCounters;

// The query's columns of one operation type.
struct GroupColumns {
  std::optional<std::uint32_t> ShiftCounters::*check_count;
  std::optional<std::int64_t> ShiftCounters::*check_total;
  std::optional<std::uint32_t> ShiftCounters::*self_corrections;
  std::optional<std::uint32_t> ShiftCounters::*ordered_corrections;
  std::optional<std::int64_t> ShiftCounters::*correction_total;
};

// Index i here is index i of the record's counters. In the test, operation type 1 lands in group
// 0, type 2 in group 1 and type 3 in group 2.
constexpr GroupColumns kGroups[4] = {
    {&ShiftCounters::rec_in_receipt_count, &ShiftCounters::rec_in_total_sum,
     &ShiftCounters::cor_in_self_correction_count, &ShiftCounters::cor_in_order_correction_count,
     &ShiftCounters::cor_in_total_sum},
    {&ShiftCounters::rec_in_ret_receipt_count, &ShiftCounters::rec_in_ret_total_sum,
     &ShiftCounters::cor_in_ret_self_correction_count, &ShiftCounters::cor_in_ret_order_correction_count,
     &ShiftCounters::cor_in_ret_total_sum},
    {&ShiftCounters::rec_out_receipt_count, &ShiftCounters::rec_out_total_sum,
     &ShiftCounters::cor_out_self_correction_count, &ShiftCounters::cor_out_order_correction_count,
     &ShiftCounters::cor_out_total_sum},
    {&ShiftCounters::rec_out_ret_receipt_count, &ShiftCounters::rec_out_ret_total_sum,
     &ShiftCounters::cor_out_ret_self_correction_count, &ShiftCounters::cor_out_ret_order_correction_count,
     &ShiftCounters::cor_out_ret_total_sum},
};

// Kopecks as roubles: the multiplication by 0.01 1C's figures are made with, not a division.
double roubles(std::optional<std::int64_t> kopecks) { return static_cast<double>(kopecks.value_or(0)) * 0.01; }

}  // namespace

std::array<data::common::OperationCounters, 4> counter_groups(const ShiftCounters& row) {
  std::array<data::common::OperationCounters, 4> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& columns = kGroups[i];
    auto& group = groups[i];
    // An absent total counts as 0.0. Two receipts of 10050 kopecks total 20100, which gives 201.
    group.total_checks_amount = roubles(row.*columns.check_total);
    group.total_correction_checks_amount = roubles(row.*columns.correction_total);
    group.check_count = (row.*columns.check_count).value_or(0);
    // Self-made and ordered corrections add up: one of each gives a correction_check_count of 2.
    group.correction_check_count =
        (row.*columns.self_corrections).value_or(0) + (row.*columns.ordered_corrections).value_or(0);
  }
  return groups;
}

boost::asio::awaitable<ApiResult<void>> shift_counters(const backend::Backend& backend,
                                                       data::common::OutputParametersRecord& record,
                                                       std::uint32_t shift_number) {
  const auto current = backend.session->current();
  // With no current connection the session's error becomes a backend error, and no query is run.
  if (!current) co_return std::unexpected(ApiError(backend::Error(current.error())));
  auto row = co_await storage::counters::queries::shift_counters(backend.storage, current->cashbox_id,
                                                                 current->fiscal_drive_id, shift_number);
  if (!row) co_return std::unexpected(ApiError(backend::Error(std::move(row.error()))));
  const auto groups = counter_groups(*row);
  // Each of the four optional groups is assigned, so after a success none of them is left empty.
  for (std::size_t i = 0; i < groups.size(); ++i) record.counters[i] = groups[i];
  co_return ApiResult<void>{};
}

}  // namespace tessel_service::api::helpers
