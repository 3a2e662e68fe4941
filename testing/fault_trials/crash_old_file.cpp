// A first start on a database file of an older layout (before the migration list), killed at a
// seeded moment of its migration: a time after the spawn, the backup folder's creation, or the
// creation of the k-th rollback journal (each migration runs in a transaction of its own). The
// next start must open the file, finish migrating it, keep the old file's rows and leave it
// intact; whatever the killed start left in the backup folder stops no later start.

#include <signal.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "fault_trials/harness.hpp"
#include "storage/migrations.hpp"
#include "storage/old_layout_test_support.hpp"

namespace fault_trials::detail_old_file {

// The old file's rows as the migrated file must still show them: each query with its rows.
struct KeptRows {
  std::string sql;
  std::vector<std::vector<std::string>> rows;
};
const std::vector<KeptRows>& kept_rows() {
  static const std::vector<KeptRows> table{
      {"SELECT id, rnm, number, model, inn, code, token FROM cashbox WHERE id <= 2 ORDER BY id",
       {{"1", "R1", "N1", "M", "7700", "c1", "t1"}, {"2", "R2", "N2", "", "", "", ""}}},
      {"SELECT id, firstname, login, code, def, active FROM coworker WHERE id <= 3 ORDER BY id",
       {{"1", "Owner", "owner", "", "1", "1"}, {"2", "Cashier", "c", "1234", "0", "1"}, {"3", "Other", "o", "5678", "0", "0"}}},
      {"SELECT cashbox_id, coworker_id FROM cashbox_coworker WHERE coworker_id IN (2, 3) ORDER BY coworker_id",
       {{"1", "2"}, {"2", "3"}}},
      {"SELECT coworker_id, section_id FROM coworker_section WHERE coworker_id <= 3 ORDER BY id", {{"1", "1"}, {"2", "2"}}},
      {"SELECT cashbox_id, number FROM fiscal_drive WHERE cashbox_id <= 2 ORDER BY cashbox_id",
       {{"1", "FN-1"}, {"2", "FN-2"}}},
      {"SELECT name, unit_id, nds_id FROM good WHERE id = 1", {{"Tea", "11", "2"}}},
      {"SELECT cashbox_id, key, value FROM setting WHERE key = 'storage_x'", {{"1", "storage_x", "v"}}},
  };
  return table;
}

std::expected<void, std::string> write_old_file(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::unexpected("cannot make the old file " + file.string());
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, std::string(storage::test::old_layout).c_str(), nullptr, nullptr, &error);
  std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) return std::unexpected("the old layout: " + text);
  return {};
}

// Waits until an entry named `name` is created in `folder` `nth` times (or the time runs out).
bool wait_created(const std::filesystem::path& folder, std::string_view name, int nth, std::chrono::milliseconds limit,
                  const std::function<bool()>& give_up) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  ::inotify_add_watch(fd, folder.c_str(), IN_CREATE);
  const auto until = Clock::now() + limit;
  int seen = 0;
  alignas(inotify_event) char buffer[4096];
  while (seen < nth && Clock::now() < until && !give_up()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) continue;
    const auto n = ::read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string_view(event->name) == name) ++seen;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(fd);
  return seen >= nth;
}

std::size_t backup_count(const Rig& rig) {
  std::error_code ec;
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rig.data() / "backup", ec)) {
    (void)entry;
    ++n;
  }
  return n;
}

std::vector<Outcome> old_file_start(TrialContext& c) {
  enum class Moment { uniform, backup, journal };
  const auto moment = static_cast<Moment>(c.seed % 3);
  Outcome out;
  out.group = "start-up on an old file";
  const std::string seed_text = "old-file seed " + std::to_string(c.seed);
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + ": " + std::move(text)); };
  RigOptions options;
  options.name = "oldfile";
  auto made = Rig::create(options);
  if (!made) {
    fail(made.error());
    return {out};
  }
  Rig& rig = **made;
  if (auto written = write_old_file(rig.database_file()); !written) {
    fail(written.error());
    return {out};
  }

  // The first start, killed somewhere in its migration: the backup, the k-th migration's
  // transaction, or a time after the spawn (schema checks, backup, migrations, connect).
  const int nth = 1 + static_cast<int>(c.random() % static_cast<std::uint64_t>(storage::migrations::migration_count));
  // A debug build reaches the migration some 700 ms after the spawn and ends it within a second.
  const auto uniform = std::chrono::milliseconds(300 + c.random() % 2000);
  const auto after = std::chrono::milliseconds(c.random() % 21);
  if (auto spawned = rig.spawn_service(); !spawned) {
    fail(spawned.error());
    return {out};
  }
  bool reached = true;
  auto gone = [&] { return !rig.service_running(); };
  switch (moment) {
    case Moment::uniform: std::this_thread::sleep_for(uniform); break;
    case Moment::backup: reached = wait_created(rig.data(), "backup", 1, 20s, gone); break;
    case Moment::journal: reached = wait_created(rig.data(), "storage.sqlite-journal", nth, 20s, gone); break;
  }
  if (reached) std::this_thread::sleep_for(after);
  const bool ran = rig.service_running();
  rig.kill_service(SIGKILL);
  const auto killed_at = Clock::now();
  const auto backups_after_kill = backup_count(rig);
  if (c.verbose)
    note(std::string("  killed at ") +
         (moment == Moment::uniform ? std::to_string(uniform.count()) + " ms"
          : moment == Moment::backup ? "the backup folder"
                                     : "journal #" + std::to_string(nth)) +
         (reached ? "" : " (not reached)") + (ran ? "" : " (the service had ended by itself)") + ", " +
         std::to_string(backups_after_kill) + " backup file(s)");
  if (!ran) fail("the first start on the old file ended by itself (see " + rig.service_stderr().string() + ")");

  // The next start opens the file and finishes the migration.
  auto ready = rig.start_service(60s);
  if (!ready) {
    fail("the start after a killed migration: " + ready.error());
    return {out};
  }
  out.ready_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - killed_at).count());
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());
  auto checked = check_after_restart(rig, 5s, 0);
  for (const auto& v : checked.violations) fail(v);

  if (auto db = rig.open_database()) {
    auto pending = db->value("SELECT count(*) FROM migrations WHERE applied_at IS NULL");
    auto applied = db->value("SELECT count(*) FROM migrations WHERE applied_at IS NOT NULL");
    if (!pending || *pending != "0" || !applied || *applied != std::to_string(storage::migrations::migration_count))
      fail("migrations pending " + (pending ? *pending : pending.error()) + ", applied " +
           (applied ? *applied : applied.error()));
    for (const auto& kept : kept_rows()) {
      auto rows = db->rows(kept.sql);
      if (!rows) fail(rows.error());
      else if (*rows != kept.rows) {
        std::string got;
        for (const auto& row : *rows) {
          got += got.empty() ? "" : "; ";
          for (std::size_t i = 0; i < row.size(); ++i) got += (i ? "|" : "") + row[i];
        }
        fail("the old rows changed: " + kept.sql + " gives " + got);
      }
    }
    if (auto keys = db->rows("PRAGMA foreign_key_check"); !keys || !keys->empty())
      fail("foreign key check: " + (keys ? std::to_string(keys->size()) + " row(s)" : keys.error()));
  } else {
    fail(db.error());
  }

  const auto next = rig.write_receipt("FTM" + std::to_string(c.seed));
  if (!next.ok()) fail("the first receipt on the migrated file: " + next.text());
  else ++out.registered, ++out.stored;

  // Once more: nothing pending, so no backup; nothing the killed start left stops it.
  const auto backups = backup_count(rig);
  rig.kill_service(SIGTERM);
  if (auto again = rig.start_service(60s); !again) fail("the start after the migrated one: " + again.error());
  else if (backup_count(rig) != backups) fail("the start after the migrated one took a backup: migrations were pending");
  return {out};
}

const bool registered_old_file = register_trial({"old-file-start", true, old_file_start, std::nullopt, 1, 24, 1});
}  // namespace fault_trials::detail_old_file
