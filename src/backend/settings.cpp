#include "backend/settings.hpp"

#include <array>
#include <charconv>
#include <system_error>

#include "storage/queries/setting.hpp"

namespace backend::settings {

std::span<const std::pair<std::string_view, std::string_view>> defaults() {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kDefaults{{
      {"storage_goods_sync_changed", "false"},
      {"storage_goods_sync_interval", "3600"},
      {"storage_goods_sync_last_sync", "0"},
      {"storage_goods_sync_last_version", "0"},
      {"storage_goods_sync_current_version", "0"},
      {"storage_coworkers_sync_interval", "28800"},
      {"storage_coworkers_sync_last_sync", "0"},
      {"storage_documents_auto_encashment", "false"},
      {"storage_documents_auto_encashment_keep", "0"},
      {"storage_documents_auto_z_report", "true"},
  }};
  return kDefaults;
}

namespace detail {

// The built-in default of a cash-box key, compared byte for byte: "Storage_goods_sync_interval"
// has none.
std::optional<std::string> settings_default_for(std::string_view key) {
  for (const auto& [default_key, value] : defaults()) {
    if (default_key == key) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace detail

boost::asio::awaitable<Result<std::optional<std::string>>> get_setting(Backend backend, std::string key) {
  // A cached entry answers even with no cash box connected: the cache was filled for the cash
  // box the session holds and is emptied by every connect.
  if (auto cached = backend.session->cached_setting(key)) co_return std::move(*cached);

  auto snapshot = backend.session->snapshot();
  if (!snapshot) co_return std::unexpected(Error(snapshot.error()));

  auto stored = co_await storage::setting::get(backend.storage, snapshot->current.cashbox_id, key);
  if (!stored) co_return std::unexpected(Error(std::move(stored.error())));

  std::optional<std::string> value = std::move(*stored);
  if (!value) value = detail::settings_default_for(key);
  // A connect that landed while the database was read has moved the session to a new
  // generation: the value belongs to the previous cash box, so the caller gets it but the cache
  // (which stands for the new cash box) does not.
  backend.session->cache_setting(snapshot->generation, key, value);
  co_return value;
}

boost::asio::awaitable<Result<std::optional<std::string>>> get_global_setting(Backend backend, std::string key) {
  if (auto cached = backend.session->cached_global_setting(key)) co_return std::move(*cached);

  auto stored = co_await storage::setting::get(backend.storage, std::nullopt, key);
  if (!stored) co_return std::unexpected(Error(std::move(stored.error())));

  // Absent results are cached too: a key without a row costs one database read per run.
  backend.session->cache_global_setting(key, *stored);
  co_return std::move(*stored);
}

boost::asio::awaitable<Result<void>> set_setting(Backend backend, std::string key, std::optional<std::string> value) {
  auto snapshot = backend.session->snapshot();
  if (!snapshot) co_return std::unexpected(Error(snapshot.error()));

  auto written = co_await storage::setting::set(backend.storage, snapshot->current.cashbox_id, key, value);
  if (!written) co_return std::unexpected(Error(std::move(written.error())));

  // The row written is the one of the cash box read above; after a connect in between the
  // cache stands for another cash box and must not take it.
  backend.session->cache_setting(snapshot->generation, key, std::move(value));
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> set_global_setting(Backend backend, std::string key,
                                                        std::optional<std::string> value) {
  auto written = co_await storage::setting::set(backend.storage, std::nullopt, key, value);
  if (!written) co_return std::unexpected(Error(std::move(written.error())));

  backend.session->cache_global_setting(key, std::move(value));
  co_return Result<void>{};
}

boost::asio::awaitable<std::optional<std::uint64_t>> goods_sync_current_version(Backend backend) {
  // Every failure (no cash box, the database, an unreadable text) means "no known version";
  // none of them is logged here.
  co_return setting_as_u64(co_await get_setting(std::move(backend), "storage_goods_sync_current_version"));
}

std::optional<bool> setting_as_bool(const Result<std::optional<std::string>>& setting) {
  if (!setting || !*setting) return std::nullopt;
  if (**setting == "true") return true;
  if (**setting == "false") return false;
  return std::nullopt;
}

std::optional<std::uint64_t> setting_as_u64(const Result<std::optional<std::string>>& setting) {
  if (!setting || !*setting) return std::nullopt;
  return parse_unsigned_decimal(**setting);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // For an unsigned type from_chars takes ASCII digits only (no sign, no blanks); it stops at
  // the first other character, so the whole text must have been taken.
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace backend::settings
