/*
 * Connects the register's cash box to the back office under a sync code, reads the stored code
 * back, and reports the goods-changed setting. set_sync_code reads the register's common
 * information, finds or creates the cash-box row from it, then hands over to connect_cashbox.
 * connect_cashbox asks the back office for a token and stores the code and the token in that row
 * through a storage job. Each step returns on its first failure, so the row is written only after
 * a token arrives. sync_get_code and sync_is_goods_changed only read: the current cash box's row
 * and one setting.
 */
#include "backend/sync/code.hpp"

#include <utility>

#include "backend/cashbox.hpp"
#include "backend/settings.hpp"
#include "storage/connection.hpp"
#include "util/log.hpp"

namespace backend::sync {

namespace detail_code {

spdlog::logger& log() { return util::log::get("backend::sync"); }

// Writes only the two columns: the rest of the row (the cash balance above all) may have changed
// since it was read, and must not be put back.
auto store_job(std::int64_t cashbox_id, std::string code, std::string token) {
  // Captures the id and moved strings by value, so the job owns everything it writes while storage
  // runs it later.
  return [cashbox_id, code = std::move(code), token = std::move(token)](storage::Connection& c) -> storage::DbResult<void> {
    auto written = c.execute("UPDATE cashbox SET code = :code, token = :token WHERE id = :id",
                             {{":code", code}, {":token", token}, {":id", cashbox_id}});
    // The execute result's value is dropped; only its failure is passed on, as the storage error.
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
  };
}

}  // namespace detail_code

boost::asio::awaitable<Result<void>> set_sync_code(Backend backend, std::string code,
                                                   backoffice::ClientOptions options) {
  auto info = co_await backend.kkt.get_common_info();
  if (!info) {
    // The register's own error text reaches only the info log; the caller gets the fixed business
    // text.
    detail_code::log().info("{}: {}", kNoCommonInfo, info.error().text());
    co_return std::unexpected(Error::business(kNoCommonInfo));
  }
  auto found = co_await backend::cashbox::find_or_create_cashbox(backend.storage, std::move(*info));
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return co_await connect_cashbox(std::move(backend), std::move(*found), std::move(code), std::move(options));
}

boost::asio::awaitable<Result<void>> connect_cashbox(Backend backend, storage::cashbox::Cashbox row, std::string code,
                                                     backoffice::ClientOptions options) {
  // The row's demo flag picks the endpoints (1 for demo), and the row's stored token is passed as
  // it is.
  const auto client = backoffice::BackofficeClient::create(*backend.config, row.demo == 1, row.token, std::move(options));
  // Absent columns are sent as empty strings rather than left out of the request.
  std::string number = row.number.value_or("");
  std::string model = row.model.value_or("");
  std::string inn = row.inn.value_or("");
  // A copy is sent so that `code` itself is still there to be stored once the token comes back.
  std::string sent = code;
  auto token = co_await client.connect(std::move(sent), std::move(number), std::move(model), std::move(inn));
  if (!token) {
    // The back office's detail goes to the error log only; the caller receives
    // kBackofficeConnectFailed.
    detail_code::log().error("{}", token.error().text());
    co_return std::unexpected(Error::business(kBackofficeConnectFailed));
  }

  auto job = detail_code::store_job(row.id.value_or(0), std::move(code), std::move(*token));
  auto saved = co_await backend.storage.run(std::move(job));
  if (!saved) co_return std::unexpected(Error(std::move(saved.error())));
  co_return Result<void>{};
}

boost::asio::awaitable<Result<std::optional<std::string>>> sync_get_code(Backend backend) {
  auto row = co_await helpers::current_cashbox(backend);
  if (!row) co_return std::unexpected(std::move(row.error()));
  // An empty optional when the row has no code; the string is moved out of the local row.
  co_return std::move(row->code);
}

boost::asio::awaitable<bool> sync_is_goods_changed(Backend backend) {
  const auto setting = co_await settings::is_goods_sync_changed(std::move(backend));
  // A failed read and any value that setting_as_bool cannot turn into a boolean both fall back to
  // false, which is why this never fails.
  co_return settings::setting_as_bool(setting).value_or(false);
}

}  // namespace backend::sync

namespace backend::settings {

boost::asio::awaitable<Result<std::optional<std::string>>> is_goods_sync_changed(Backend backend) {
  co_return co_await get_setting(std::move(backend), "storage_goods_sync_changed");
}

}  // namespace backend::settings
