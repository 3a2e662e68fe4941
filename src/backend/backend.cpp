/*
 * Holds the shared session state and the service object's lock and cash-box helpers. Every
 * SessionStore method takes the one mutex only for a copy in or out, so the connection, cashier,
 * generation and both caches are read and written consistently. A connect clears the cash-box
 * settings cache and bumps a generation counter. A caller caches a setting by first taking a
 * snapshot, then reading, then calling cache_setting with the snapshot's generation, which refuses
 * the write if a connect came in between. The constructor gives each lock, progress cell and the
 * session its own shared_ptr, which every copy of Backend then shares.
 */
#include "backend/backend.hpp"

#include <utility>

#include "backend/document/missing.hpp"
#include "backend/marking/session.hpp"
#include "storage/queries/cashbox.hpp"

namespace backend {

// Returns a copy, so no reference into the store outlives the lock.
std::expected<Current, SessionError> SessionStore::current() const {
  std::lock_guard lock(mutex_);
  if (!current_) return std::unexpected(SessionError::NotConnected);
  return *current_;
}

std::expected<std::int64_t, SessionError> SessionStore::current_id() const {
  std::lock_guard lock(mutex_);
  if (!coworker_id_) return std::unexpected(SessionError::NotLoggedIn);
  return *coworker_id_;
}

void SessionStore::set_coworker(std::int64_t coworker_id) {
  std::lock_guard lock(mutex_);
  coworker_id_ = coworker_id;
}

bool SessionStore::demo_mode() const {
  std::lock_guard lock(mutex_);
  return demo_mode_;
}

void SessionStore::set_demo_mode(bool demo) {
  std::lock_guard lock(mutex_);
  demo_mode_ = demo;
}

void SessionStore::clear_coworker() {
  std::lock_guard lock(mutex_);
  coworker_id_.reset();
}

// Clearing the cache and bumping the generation under the same lock means no cache_setting can
// slip between them with an old generation accepted.
void SessionStore::connect(Current current) {
  std::lock_guard lock(mutex_);
  setting_cache_.clear();
  ++generation_;
  // The cashier is dropped only when a different cash box replaces a present one. {1,10} then
  // {1,11} keeps the cashier, while {1,10} then {2,20} clears it. On the very first connect
  // current_ is empty, so a cashier set earlier stays.
  if (current_ && current_->cashbox_id != current.cashbox_id) coworker_id_.reset();
  current_ = current;
}

// Compares the cash box id under the same lock as the write, so a connect to another cash box
// cannot interleave between the check and the assignment.
bool SessionStore::replace_fiscal_drive(std::int64_t cashbox_id, std::int64_t fiscal_drive_id) {
  std::lock_guard lock(mutex_);
  if (!current_ || current_->cashbox_id != cashbox_id) return false;
  current_->fiscal_drive_id = fiscal_drive_id;
  return true;
}

// An outer nullopt means the key was never cached. A present outer holding an inner nullopt means
// the key is known to have no value.
std::optional<std::optional<std::string>> SessionStore::cached_setting(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = setting_cache_.find(key);
  if (found == setting_cache_.end()) return std::nullopt;
  return found->second;
}

std::expected<SessionStore::Snapshot, SessionError> SessionStore::snapshot() const {
  std::lock_guard lock(mutex_);
  if (!current_) return std::unexpected(SessionError::NotConnected);
  return Snapshot{*current_, generation_};
}

// Example: snapshot() gives generation 1, then a connect makes it 2. cache_setting(1, ...) returns
// false and stores nothing.
bool SessionStore::cache_setting(std::uint64_t generation, const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return false;
  setting_cache_.insert_or_assign(key, std::move(value));
  return true;
}

std::optional<std::optional<std::string>> SessionStore::cached_global_setting(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = global_setting_cache_.find(key);
  if (found == global_setting_cache_.end()) return std::nullopt;
  return found->second;
}

// This cache carries no generation check and nothing here clears it, so an entry outlives every
// connect.
void SessionStore::cache_global_setting(const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  global_setting_cache_.insert_or_assign(key, std::move(value));
}

// Each make_shared creates the single instance that all copies of this Backend share. The executor
// member is default-constructed and stays empty here.
Backend::Backend(std::shared_ptr<const template_engine::Registry> templates,
                 std::shared_ptr<kkt_config::ConfigStore> config_store, kkt_device::Device device,
                 storage::Storage storage_handle)
    : config(std::move(config_store)),
      kkt_lock(std::make_shared<util::AsyncMutex>()),
      kkt(std::move(device), std::move(templates)),
      storage(std::move(storage_handle)),
      session(std::make_shared<SessionStore>()),
      update_lock(std::make_shared<util::AsyncMutex>()),
      firmware_update(std::make_shared<firmware::FirmwareUpdateCell>()),
      steps(std::make_shared<const fiscal::StepRows>(fiscal::standard_steps())),
      report_lock(std::make_shared<util::AsyncMutex>()),
      archive_report(std::make_shared<reports::ArchiveReportCell>()),
      marking_report(std::make_shared<reports::ReportProgressCell>()),
      marking_session(std::make_shared<marking::MarkingSession>()),
      goods_sync_lock(std::make_shared<util::AsyncMutex>()),
      goods_sync_progress(std::make_shared<sync::SyncProgress>()),
      coworkers_sync_lock(std::make_shared<util::AsyncMutex>()),
      coworkers_sync_progress(std::make_shared<sync::SyncProgress>()),
      missing_documents(std::make_shared<document::MissingDocuments>()) {}

boost::asio::awaitable<util::AsyncMutex::Guard> Backend::lock_kkt() const {
  // The copy of the handle keeps the mutex alive while this coroutine waits.
  auto mutex = kkt_lock;
  co_return co_await mutex->lock();
}

void Backend::logout() const { session->clear_coworker(); }

// The row is read again on every call, so a deleted row yields a storage error rather than a stale
// balance.
boost::asio::awaitable<Result<std::int64_t>> Backend::current_cashbox() const {
  auto cashbox = co_await helpers::current_cashbox(*this);
  if (!cashbox) co_return std::unexpected(std::move(cashbox.error()));
  co_return cashbox->cash;
}

namespace lock {

boost::asio::awaitable<util::AsyncMutex::Guard> acquire(const Backend& backend) {
  auto mutex = backend.update_lock;
  co_return co_await mutex->lock();
}

}  // namespace lock

namespace helpers {

// A session failure (not connected) and a database failure are both wrapped into Error. The query
// runs with the cash box id copied out of the session, so no session lock is held during the wait.
boost::asio::awaitable<Result<storage::cashbox::Cashbox>> current_cashbox(const Backend& backend) {
  auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  auto row = co_await storage::cashbox::queries::get_cashbox(backend.storage, current->cashbox_id);
  if (!row) co_return std::unexpected(Error(std::move(row.error())));
  co_return std::move(*row);
}

}  // namespace helpers

}  // namespace backend
