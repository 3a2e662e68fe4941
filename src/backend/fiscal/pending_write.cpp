#include "backend/fiscal/pending_write.hpp"

#include <utility>

#include "backend/document/missing.hpp"
#include "backend/document/pending.hpp"
#include "backend/fiscal/operation.hpp"
#include "util/log.hpp"

namespace backend::fiscal {

boost::asio::awaitable<std::optional<std::int64_t>> open_pending(const Backend& backend, std::int32_t code_id,
                                                                 std::int64_t cash_change,
                                                                 std::optional<document::GoodsReferences> goods,
                                                                 std::optional<std::string> reference_number) {
  const auto current = backend.session->current();
  const auto coworker = backend.session->current_id();
  if (!current || !coworker) co_return std::nullopt;
  // The status read fails as the write's own start would: the write goes on and answers that.
  auto status = co_await backend.kkt.fs_get_status();
  if (!status) co_return std::nullopt;
  // Filled field by field and handed over in statements of their own: g++ 12 destroys the
  // temporaries of a co_await expression twice.
  document::PendingWrite record;
  record.cashbox_id = current->cashbox_id;
  record.fiscal_drive_id = current->fiscal_drive_id;
  record.last_document_number = status->last_document_number;
  record.code_id = code_id;
  record.cash_change = cash_change;
  record.goods = std::move(goods);
  record.reference_number = std::move(reference_number);
  record.coworker_id = *coworker;
  auto job = [record = std::move(record)](storage::Connection& c) { return document::insert_pending(c, record); };
  auto written = co_await backend.storage.execute(std::move(job));
  if (!written) {
    util::log::get(kLogTarget).warn("cannot keep the pending write's record: {}", Error(std::move(written.error())).text());
    co_return std::nullopt;
  }
  co_return *written;
}

boost::asio::awaitable<void> close_refused(const Backend& backend, std::optional<std::int64_t> pending,
                                           const Error& error) {
  if (!pending || document::is_link_error(error)) co_return;
  // A record left behind is dropped by the pass all the same; this only saves it the look.
  auto job = [id = *pending](storage::Connection& c) { return document::remove_pending(c, id); };
  (void)co_await backend.storage.execute(std::move(job));
}

}  // namespace backend::fiscal
