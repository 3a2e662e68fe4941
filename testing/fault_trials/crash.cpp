// Crash trials: receipts written one after another while the service is killed at a seeded point
// (a uniform time, or an outside event plus 0–20 ms: a request the register received or answered,
// the creation of the database's rollback journal); then a restart and the checks. Every eighth
// seed sends SIGTERM instead of SIGKILL: then every request in flight must be answered. A start-up
// killed on a fresh data folder is a trial of its own.

#include <signal.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fault_trials/harness.hpp"

namespace fault_trials::detail_crash {

struct KillPoint {
  std::string name;
  // The event-stream line that triggers it ("" for a uniform time / the journal); `nth` of them.
  std::string event;
  bool journal = false;
};

const std::vector<KillPoint>& kill_points() {
  static const std::vector<KillPoint> table{
      {"uniform time", "", false},
      {"receipt start 1502", "request 1502", false},
      {"k-th block 0702", "request 0702", false},
      {"finish 1602 before answer", "request 1602", false},
      {"finish 1602 after answer", "answered 1602", false},
      {"read-back 5001", "request 5001", false},
      {"read-back 5101", "request 5101", false},
      {"journal created", "", true},
  };
  return table;
}

// Waits until `file` is created in `folder` (or the time runs out); whether it was.
class CreationWatch {
 public:
  CreationWatch(const std::filesystem::path& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
  }
  ~CreationWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool wait(std::string_view name, std::chrono::milliseconds limit, const std::atomic<bool>& give_up) {
    const auto until = Clock::now() + limit;
    alignas(inotify_event) char buffer[4096];
    while (Clock::now() < until && !give_up) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const auto n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name) == name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_ = -1;
};

// The receipts one client writes until the service goes away or `count` are done.
struct Writer {
  std::vector<std::string> markers;
  std::vector<Reply> replies;
  std::vector<Clock::time_point> sent_at;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
};

void write_until_stopped(const Rig& rig, Writer& w, const std::string& prefix, int count, bool print_some) {
  for (int k = 0; k < count && !w.stop; ++k) {
    const auto marker = prefix + "-" + std::to_string(k);
    w.markers.push_back(marker);
    w.sent_at.push_back(Clock::now());
    w.replies.push_back(rig.write_receipt(marker, print_some && k % 2 == 1));
    if (!w.replies.back().response) break;  // the service is gone: the outcome is looked for in the drive
  }
  w.done = true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::int64_t number_or(const std::expected<std::string, std::string>& text, std::int64_t fallback = 0) {
  return text && !text->empty() ? std::stoll(*text) : fallback;
}

std::vector<Outcome> crash(TrialContext& c) {
  Rig& rig = *c.rig;
  auto& random = c.random;
  const auto& point = kill_points()[random() % kill_points().size()];
  const bool terminate = c.seed % 8 == 5;
  Outcome out;
  out.group = point.name + (terminate ? " (SIGTERM)" : "");
  const std::string seed_text = "crash seed " + std::to_string(c.seed);
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + " [" + out.group + "]: " + std::move(text)); };

  if (!rig.service_running()) {
    if (auto ready = rig.start_service(); !ready) {
      fail(ready.error());
      return {out};
    }
  }
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());

  const std::size_t stored_before = stored_drive_documents(rig);
  std::int64_t cash_before = 0, last_row = 0;
  if (auto db = rig.open_database()) {
    cash_before = number_or(db->value("SELECT ifnull(sum(cash), 0) FROM cashbox"));
    last_row = number_or(db->value("SELECT ifnull(max(id), 0) FROM document"));
  }

  // The kill's trigger, armed before the first write.
  const auto events_from = rig.control().event_count();
  std::optional<CreationWatch> journal;
  if (point.journal) journal.emplace(rig.data());
  const int nth = 1 + static_cast<int>(random() % 3);  // the k-th matching event
  const auto uniform = std::chrono::milliseconds(random() % 1500);
  const auto after = std::chrono::milliseconds(random() % 21);

  Writer writer;
  const std::string prefix = "FT" + std::to_string(c.seed);
  std::thread client(
      [&] { write_until_stopped(rig, writer, prefix, 4, /*print_some=*/(c.seed % 3) == 0); });

  bool triggered = false;
  if (point.event.empty() && !point.journal) {
    std::this_thread::sleep_for(uniform);
    triggered = true;
  } else if (point.journal) {
    for (int k = 0; k < nth && journal->wait("storage.sqlite-journal", 10s, writer.done); ++k) triggered = k + 1 == nth;
  } else {
    // The nth matching event, as long as the client still writes.
    std::size_t from = events_from;
    for (int k = 0; k < nth;) {
      auto at = rig.control().wait_event(
          from, [&](std::string_view line) { return line.starts_with(point.event); }, 50ms);
      if (!at) {
        if (writer.done) break;
        continue;
      }
      from = *at + 1;
      triggered = ++k == nth;
    }
  }
  if (triggered) std::this_thread::sleep_for(after);
  writer.stop = true;
  const auto killed_at = Clock::now();
  const int status = rig.kill_service(terminate ? SIGTERM : SIGKILL);
  client.join();
  if (c.verbose)
    note("  kill point " + point.name + (triggered ? "" : " (not reached: killed at the end)") + ", wait status " +
         std::to_string(status) + ", " + std::to_string(writer.replies.size()) + " request(s)");

  // SIGTERM: the drain answers every request in flight.
  for (std::size_t k = 0; k < writer.replies.size(); ++k) {
    const auto& reply = writer.replies[k];
    if (!reply.response) {
      ++out.unknown;
      if (terminate && writer.sent_at[k] < killed_at)
        fail("request " + writer.markers[k] + " in flight at SIGTERM got no reply: " + reply.failure);
    }
  }
  if (terminate && status != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    fail("SIGTERM ended the service with wait status " + std::to_string(status));

  // The restart succeeds at once: no stale lock, socket or half-written file stops it.
  auto ready = rig.start_service(60s);
  if (!ready) {
    fail("restart: " + ready.error());
    return {out};
  }
  out.ready_ms.push_back(ms(*ready));
  if (auto login = rig.login(); !login.ok()) fail("login after the restart: " + login.text());

  auto checked = check_after_restart(rig, 30s, stored_before);
  out.pass_ms.push_back(ms(*ready) + ms(checked.pass_end));
  for (const auto& v : checked.violations) fail(v);
  for (const auto number : checked.lost) {
    if (rig.reported_lost.insert(number).second) {
      ++out.lost;
      fail("drive document " + std::to_string(number) + " has no row once the pass ended");
    }
  }
  out.duplicated = checked.duplicated;
  out.recovered = checked.recovered;

  // What the drive registered of this trial's markers; an answered write matches the drive.
  auto documents = rig.drive_documents();
  if (documents) {
    for (std::size_t k = 0; k < writer.markers.size(); ++k) {
      const auto count = std::ranges::count_if(*documents, [&](const auto& d) { return d.marker == writer.markers[k]; });
      if (count > 0) ++out.registered;
      if (k < writer.replies.size() && writer.replies[k].ok() && count != 1)
        fail("write " + writer.markers[k] + " answered ok, in the drive " + std::to_string(count) + " time(s)");
      if (k < writer.replies.size() && writer.replies[k].response && !writer.replies[k].ok() && count != 0)
        fail("write " + writer.markers[k] + " answered as a failure but registered: " + writer.replies[k].text());
    }
  }
  if (auto db = rig.open_database()) {
    out.stored = static_cast<std::size_t>(
        number_or(db->value("SELECT count(*) FROM document WHERE code_id = 3 AND id > " + std::to_string(last_row))));
    out.without_items = static_cast<std::size_t>(number_or(db->value(
        "SELECT count(*) FROM document d WHERE d.code_id = 3 AND d.id > " + std::to_string(last_row) +
        " AND NOT EXISTS (SELECT 1 FROM document_item i WHERE i.document_id = d.id)")));
    const auto booked = number_or(db->value("SELECT ifnull(sum(cash), 0) FROM cashbox")) - cash_before;
    const auto expected = number_or(db->value(
        "SELECT ifnull(sum(amount_cash), 0) FROM document WHERE code_id = 3 AND id > " + std::to_string(last_row)));
    if (expected > booked) out.drawer_missed = static_cast<std::size_t>((expected - booked + 149) / 150);
  }

  // A document left open blocks nothing: the next receipt registers.
  const auto next = rig.write_receipt(prefix + "-next");
  if (!next.ok()) fail("the next receipt after the restart: " + next.text());
  return {out};
}

// A first start killed on a fresh data folder, then a start that must open the database and
// serve a receipt.
std::vector<Outcome> fresh_start(TrialContext& c) {
  Outcome out;
  out.group = "start-up on a fresh folder";
  const std::string seed_text = "fresh-start seed " + std::to_string(c.seed);
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + ": " + std::move(text)); };
  RigOptions options;
  options.name = "fresh";
  auto made = Rig::create(options);
  if (!made) {
    fail(made.error());
    return {out};
  }
  Rig& rig = **made;
  if (auto spawned = rig.spawn_service(); !spawned) {
    fail(spawned.error());
    return {out};
  }
  // A kill somewhere in the first start: schema, seed rows, connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(c.random() % 600));
  const auto killed_at = Clock::now();
  rig.kill_service(SIGKILL);
  auto ready = rig.start_service(60s);
  if (!ready) {
    fail("the start after a killed first start: " + ready.error());
    return {out};
  }
  out.ready_ms.push_back(ms(Clock::now() - killed_at));
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());
  auto checked = check_after_restart(rig, 5s, 0);
  for (const auto& v : checked.violations) fail(v);
  const auto next = rig.write_receipt("FTF" + std::to_string(c.seed));
  if (!next.ok()) fail("the first receipt: " + next.text());
  else ++out.registered, ++out.stored;
  return {out};
}

RigOptions batch_rig() {
  RigOptions options;
  options.name = "crash";
  return options;
}

const bool registered_crash = register_trial({"crash", true, crash, batch_rig(), 6, 320, 40});
const bool registered_fresh = register_trial({"fresh-start", true, fresh_start, std::nullopt, 2, 20, 1});

}  // namespace fault_trials::detail_crash
