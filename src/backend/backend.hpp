#pragma once
// Backend: the service object. Every caller of the core (REST routes, 1C handlers, start-up,
// background tasks) holds its own copy; a copy shares every handle with the object it was copied
// from: one register lock, one update lock, one session, one database thread, one register
// device.
//
// SessionStore: the in-memory session (connected cash box and its current fiscal drive, the
// signed-in cashier, the settings caches) behind one plain mutex that is held only while values
// are copied in or out, never across a wait. Nothing of it is stored.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/error.hpp"
#include "backend/firmware/update_state.hpp"
#include "backend/fiscal/steps.hpp"
#include "backend/kkt/local_kkt.hpp"
#include "backend/reports/marking_state.hpp"
#include "backend/reports/state.hpp"
#include "backend/sync/progress.hpp"
#include "kkt_commands/fiscal_document.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_device/fs_state.hpp"
#include "storage/cashbox.hpp"
#include "storage/coworker.hpp"
#include "storage/executor.hpp"
#include "template_engine/registry.hpp"
#include "util/async.hpp"

namespace backend::marking {
class MarkingSession;
}
namespace backend::document {
class MissingDocuments;
}

namespace backend {

// The connected cash box (row id in `cashbox`) and its current fiscal drive (row id in
// `fiscal_drive`).
struct Current {
  std::int64_t cashbox_id = 0;
  std::int64_t fiscal_drive_id = 0;

  friend bool operator==(const Current&, const Current&) = default;
};

class SessionStore {
 public:
  // The connected cash box and drive, read together; NotConnected before the first connect.
  std::expected<Current, SessionError> current() const;
  // The signed-in cashier's coworker id; NotLoggedIn when nobody is signed in.
  std::expected<std::int64_t, SessionError> current_id() const;
  void set_coworker(std::int64_t coworker_id);
  // Signs the cashier out (the sign-out command).
  void clear_coworker();

  // The end of a successful connect: empties the cash-box settings cache, moves to a new
  // generation and makes `current` the connection. A cashier signed in on another cash box is
  // signed out (sign-in would refuse them there); on the same cash box they stay signed in.
  void connect(Current current);
  // Replaces the drive of the connected cash box `cashbox_id` (a document named another drive).
  // False when that cash box is no longer the connected one (none, or a connect to another cash
  // box came in between): its drive must not become another cash box's.
  bool replace_fiscal_drive(std::int64_t cashbox_id, std::int64_t fiscal_drive_id);

  // The cash-box settings cache. A present outer optional is a cached entry (its value may be
  // absent: the key is known to have no value).
  std::optional<std::optional<std::string>> cached_setting(const std::string& key) const;
  // `current` with the generation it belongs to, for a read-then-cache sequence.
  struct Snapshot {
    Current current;
    std::uint64_t generation = 0;
  };
  std::expected<Snapshot, SessionError> snapshot() const;
  // Caches `value` under `key` when no connect has happened since `generation` was read (the
  // cache stands for the current cash box only); returns whether it was cached.
  bool cache_setting(std::uint64_t generation, const std::string& key, std::optional<std::string> value);

  // The global settings cache: never emptied.
  std::optional<std::optional<std::string>> cached_global_setting(const std::string& key) const;
  void cache_global_setting(const std::string& key, std::optional<std::string> value);

  // The demo-mode flag: false, and nothing in the service sets it; operations that refuse demo
  // mode read it.
  bool demo_mode() const;
  void set_demo_mode(bool demo);

 private:
  mutable std::mutex mutex_;
  std::optional<Current> current_;
  std::optional<std::int64_t> coworker_id_;
  bool demo_mode_ = false;
  std::uint64_t generation_ = 0;
  std::map<std::string, std::optional<std::string>, std::less<>> setting_cache_;
  std::map<std::string, std::optional<std::string>, std::less<>> global_setting_cache_;
};

// The result of a connect: whether a cashier can sign in without an access code.
struct Connect {
  bool auto_login = false;

  friend bool operator==(const Connect&, const Connect&) = default;
};

// "Connect { auto_login: true }".
std::string debug_string(const Connect& connect);
// {"autoLogin":true}
void write_json(std::string& out, const Connect& connect);

// The requested format of a fiscal operation: FFD 1.05 or FFD 1.2.
enum class RequestedFfd : std::uint8_t { Ffd105 = 0, Ffd12 = 1 };

struct Backend {
  // Built once at start-up, before any server thread or route starts. The device's session is
  // installed by the caller.
  Backend(std::shared_ptr<const template_engine::Registry> templates, std::shared_ptr<kkt_config::ConfigStore> config,
          kkt_device::Device device, storage::Storage storage);

  std::shared_ptr<kkt_config::ConfigStore> config;
  // The register lock: whoever holds its guard has the register for a whole operation.
  std::shared_ptr<util::AsyncMutex> kkt_lock;
  kkt::local::LocalKkt kkt;
  storage::Storage storage;
  std::shared_ptr<SessionStore> session;
  // The update lock: serialises the update check with the update commands.
  std::shared_ptr<util::AsyncMutex> update_lock;
  // The progress of the register firmware update.
  std::shared_ptr<firmware::FirmwareUpdateCell> firmware_update;
  // The steps other parts of the service contribute to the fiscal operations.
  std::shared_ptr<const fiscal::StepRows> steps;
  // The report lock: one report (fiscal-drive reading or marked goods) is built at a time. The
  // commands that start a build take it with try_lock and hand the guard to the build task.
  std::shared_ptr<util::AsyncMutex> report_lock;
  // The progress of the fiscal-drive reading report; done until the first build starts.
  std::shared_ptr<reports::ArchiveReportCell> archive_report;
  // The progress of the marked-goods sales report; done until the first build starts.
  std::shared_ptr<reports::ReportProgressCell> marking_report;
  // The code registration session; closed and empty at start-up.
  std::shared_ptr<marking::MarkingSession> marking_session;
  // The goods and coworker synchronisations with the back office: one run of each kind at a time
  // (the start commands only try the lock and hand the guard to the run), and the progress of
  // each, absent at start-up.
  std::shared_ptr<util::AsyncMutex> goods_sync_lock;
  std::shared_ptr<sync::SyncProgress> goods_sync_progress;
  std::shared_ptr<util::AsyncMutex> coworkers_sync_lock;
  std::shared_ptr<sync::SyncProgress> coworkers_sync_progress;
  // Whether the drive may hold registered documents the database lacks, and the one task that
  // stores them (document/missing.hpp); raised at start-up.
  std::shared_ptr<document::MissingDocuments> missing_documents;
  // Where the service's own tasks (the session timer, online checks started without waiting) run:
  // the service's runtime. Empty: the executor of the coroutine that starts them.
  boost::asio::any_io_executor executor;

  // Waits (FIFO, no time limit) for the register lock; the guard may move between tasks.
  boost::asio::awaitable<util::AsyncMutex::Guard> lock_kkt() const;

  // The cash balance (kopecks) of the connected cash box.
  boost::asio::awaitable<Result<std::int64_t>> current_cashbox() const;

  // Asks the drive for its format versions and checks them against the requested format:
  // WrongFiscalStorageFfd when they do not fit; a register failure passes unchanged.
  boost::asio::awaitable<Result<std::optional<kkt_device::FfdVersions>>> check_fiscal_storage_ffd(
      RequestedFfd requested) const;

  // Binds the service to the attached register (cash box and drive rows, the session).
  boost::asio::awaitable<Result<Connect>> connect() const;
  // Signs a cashier in with an access code (the owner code, a coworker's code, or none).
  boost::asio::awaitable<Result<storage::coworker::CoworkerR>> login(std::string code) const;
  // The sign-in of start-up and of the 1C interfaces, without a code: the owner, else the
  // coworker holding the owner code.
  boost::asio::awaitable<Result<void>> system_login() const;
  // Signs the cashier out.
  void logout() const;

  // The fiscal document `number` of the connected cash box and its current drive: the stored copy
  // (the newest row), else the register's, which is then stored; none when the register lacks it.
  boost::asio::awaitable<Result<std::optional<kkt_commands::FiscalDocument>>> document_by_number(
      std::uint32_t number) const;
};

// The pure rule behind check_fiscal_storage_ffd: whether a drive reporting `versions` (absent:
// the drive gave no version code) may register a document of the requested format.
bool ffd_fits(const std::optional<kkt_device::FfdVersions>& versions, RequestedFfd requested);

namespace lock {
// Waits (FIFO, no time limit) for the update lock of `backend`.
boost::asio::awaitable<util::AsyncMutex::Guard> acquire(const Backend& backend);
}  // namespace lock

namespace helpers {
// The row of the connected cash box: NotConnected, or StorageError when it cannot be read.
boost::asio::awaitable<Result<storage::cashbox::Cashbox>> current_cashbox(const Backend& backend);
}  // namespace helpers

}  // namespace backend
