// Crash trials: receipts written one after another, through the client road the seed picks from
// the roads of the rig's drive (REST, and the 1C clients' HTTP, shared-memory and add-in roads; an
// FFD 1.2 drive in "crash", an FFD 1.05 one in "crash-105"), while the service is killed at a
// seeded point
// (a uniform time, or an outside event plus 0–20 ms: a request the register received or answered,
// the creation of the database's rollback journal, a step of the operator exchange the service
// runs after each receipt, the fake operator's receipt of a container); then a restart and the
// checks. Every eighth seed sends SIGTERM instead of SIGKILL: then every request in flight must be
// answered. A start-up killed on a fresh data folder is a trial of its own; on an old file, see
// crash_old_file.cpp.

#include <signal.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "fault_trials/harness.hpp"

namespace fault_trials::detail_crash {

struct KillPoint {
  enum class Trigger { uniform, event, journal, operator_container };
  std::string name;
  Trigger trigger = Trigger::uniform;
  // The event-stream lines that trigger it (Trigger::event); the k-th of them, k in 1..`most`.
  std::function<bool(std::string_view)> match;
  int most = 3;
  // The operator exchange is involved: once the next receipt is written, every drive document
  // must be confirmed.
  bool exchange = false;
};

std::function<bool(std::string_view)> starts_with(std::string prefix) {
  return [prefix = std::move(prefix)](std::string_view line) { return line.starts_with(prefix); };
}

// The requests of the exchange with the operator: the message read out (2202 begin, 2302 block,
// 2402 cancel, 2502 end) and the operator's receipt handed to the drive (2602).
bool exchange_request(std::string_view line) {
  for (const std::string_view command : {"2202", "2302", "2402", "2502", "2602"})
    if (line.starts_with("request ") && line.substr(8).starts_with(command)) return true;
  return false;
}

using Trigger = KillPoint::Trigger;

// The kill points of the register's own requests and of the database.
const std::vector<KillPoint>& register_points() {
  static const std::vector<KillPoint> table{
      {"uniform time", Trigger::uniform, {}, 1, false},
      {"receipt start 1502", Trigger::event, starts_with("request 1502"), 3, false},
      {"k-th block 0702", Trigger::event, starts_with("request 0702"), 3, false},
      {"finish 1602 before answer", Trigger::event, starts_with("request 1602"), 3, false},
      {"finish 1602 after answer", Trigger::event, starts_with("answered 1602"), 3, false},
      {"read-back 5001", Trigger::event, starts_with("request 5001"), 3, false},
      {"read-back 5101", Trigger::event, starts_with("request 5101"), 3, false},
      {"journal created", Trigger::journal, {}, 3, false},
  };
  return table;
}

// The kill points of the operator exchange: the k-th of its register requests (one message is
// about four of them), and the fake operator's receipt of a container.
const std::vector<KillPoint>& exchange_points() {
  static const std::vector<KillPoint> table{
      {"operator exchange 2202-2602", Trigger::event, exchange_request, 8, true},
      {"operator received a container", Trigger::operator_container, {}, 3, true},
  };
  return table;
}

// The fake operator's container lines, counted from the watch's start.
class ContainerWatch {
 public:
  explicit ContainerWatch(const Rig& rig) : rig_(rig), base_(count()) {}
  // Waits until the nth new container line (or the time runs out, or `give_up` holds for longer
  // than `grace`); whether it came.
  bool wait(std::size_t nth, std::chrono::milliseconds grace, const std::atomic<bool>& give_up) {
    std::optional<Clock::time_point> given_up;
    for (;;) {
      if (count() >= base_ + nth) return true;
      if (give_up) {
        if (!given_up) given_up = Clock::now();
        if (Clock::now() - *given_up > grace) return false;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  std::size_t count() const {
    const auto lines = rig_.operator_lines();
    return static_cast<std::size_t>(
        std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("container 0 "); }));
  }
  const Rig& rig_;
  std::size_t base_;
};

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

void write_until_stopped(const Rig& rig, Writer& w, const std::string& prefix, int count, const ClientRoad& road) {
  for (int k = 0; k < count && !w.stop; ++k) {
    const auto marker = prefix + "-" + std::to_string(k);
    w.markers.push_back(marker);
    w.sent_at.push_back(Clock::now());
    w.replies.push_back(road.write(rig, marker));
    if (!w.replies.back().response) break;  // the service is gone: the outcome is looked for in the drive
  }
  w.done = true;
}


std::int64_t number_or(const std::expected<std::string, std::string>& text, std::int64_t fallback = 0) {
  return text && !text->empty() ? std::stoll(*text) : fallback;
}

// Waits until every document of the drive is confirmed by the operator (at most `limit`); the
// numbers still unconfirmed.
std::vector<std::uint32_t> wait_confirmed(const Rig& rig, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    std::vector<std::uint32_t> open;
    if (auto documents = rig.drive_documents()) {
      for (const auto& d : *documents)
        if (!d.confirmed) open.push_back(d.number);
    }
    if (open.empty() || Clock::now() > until) return open;
    std::this_thread::sleep_for(50ms);
  }
}

// The drawer change of one receipt the writer sends (every road's cash sale).
constexpr std::int64_t kReceiptCash = kRoadCash;

// The road of a seed: each road of the rig's drive in turn, so that a few seeds cover them all.
const ClientRoad& road_of(const Rig& rig, std::uint64_t seed) {
  const auto roads = roads_for(rig);
  return *roads[seed % roads.size()];
}

// `by_seed`: the point is the seed's turn through the table (each point in a few seeds), not a draw.
std::vector<Outcome> crash_at(TrialContext& c, const std::vector<KillPoint>& points, const std::string& trial_name,
                              bool by_seed = false) {
  Rig& rig = *c.rig;
  auto& random = c.random;
  const auto& point = points[(by_seed ? c.seed : random()) % points.size()];
  const bool terminate = c.seed % 8 == 5;
  const auto& road = road_of(rig, c.seed);
  Outcome out;
  out.group = point.name + (terminate ? " (SIGTERM)" : "");
  out.road = road.name + (terminate ? " (SIGTERM)" : "");
  const std::string seed_text = trial_name + " seed " + std::to_string(c.seed) + " (" + road.name + ")";
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + " [" + out.group + "]: " + std::move(text)); };

  if (!rig.service_running()) {
    if (auto ready = rig.start_service(); !ready) {
      fail(ready.error());
      return {out};
    }
  }
  if (auto login = rig.login(); !login.ok()) fail("login: " + login.text());

  rig.keep_drawer_baseline();
  const std::size_t stored_before = stored_drive_documents(rig);
  std::int64_t cash_before = 0;
  if (auto db = rig.open_database()) cash_before = number_or(db->value("SELECT ifnull(sum(cash), 0) FROM cashbox"));

  // The kill's trigger, armed before the first write.
  const auto events_from = rig.control().event_count();
  std::optional<CreationWatch> journal;
  if (point.trigger == Trigger::journal) journal.emplace(rig.data());
  std::optional<ContainerWatch> containers;
  if (point.trigger == Trigger::operator_container) containers.emplace(rig);
  const int nth = 1 + static_cast<int>(random() % static_cast<std::uint64_t>(point.most));
  const auto uniform = std::chrono::milliseconds(random() % 1500);
  const auto after = std::chrono::milliseconds(random() % 21);
  // The exchange follows the writes: its steps may still come once the client is done.
  const auto grace = point.exchange ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(50);

  Writer writer;
  const std::string prefix = "FT" + std::string(point.exchange ? "X" : "") + std::to_string(c.seed);
  std::thread client([&] { write_until_stopped(rig, writer, prefix, 4, road); });

  bool triggered = false;
  switch (point.trigger) {
    case Trigger::uniform:
      std::this_thread::sleep_for(uniform);
      triggered = true;
      break;
    case Trigger::journal:
      for (int k = 0; k < nth && journal->wait("storage.sqlite-journal", 10s, writer.done); ++k) triggered = k + 1 == nth;
      break;
    case Trigger::operator_container:
      triggered = containers->wait(static_cast<std::size_t>(nth), grace, writer.done);
      break;
    case Trigger::event:
      // The nth matching event, as long as the client still writes (and a grace after).
      triggered = wait_nth_event(rig, events_from, point.match, nth, writer.done, grace);
      break;
  }
  if (triggered) std::this_thread::sleep_for(after);
  writer.stop = true;
  const auto killed_at = Clock::now();
  const int status = rig.kill_service(terminate ? SIGTERM : SIGKILL);
  client.join();
  if (c.verbose)
    note("  kill point " + point.name + " #" + std::to_string(nth) +
         (triggered ? "" : " (not reached: killed at the end)") + ", wait status " + std::to_string(status) + ", " +
         std::to_string(writer.replies.size()) + " request(s)");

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

  // A shared-memory client calling while the service is down, over the mapping the killed one
  // left, gets no reply; its request, still signalled there, must not run once the service is back.
  const std::string stale_marker = prefix + "-down";
  if (road.write_while_down) {
    const auto stale = road.write_while_down(rig, stale_marker);
    if (stale.response) fail("the call made while the service was down was answered: " + stale.text());
    if (c.verbose) note("  the call made while the service was down: " + stale.text());
  }

  // The restart succeeds at once: no stale lock, socket or half-written file stops it.
  if (!restart_and_check(rig, stored_before, out, fail)) return {out};

  // What the drive registered of this trial's markers; an answered write matches the drive.
  std::map<std::uint32_t, std::string> registered;  // drive number → marker, this trial's
  if (auto documents = rig.drive_documents()) {
    for (std::size_t k = 0; k < writer.markers.size(); ++k) {
      std::size_t count = 0;
      for (const auto& d : *documents)
        if (d.marker == writer.markers[k]) ++count, registered[d.number] = d.marker;
      if (k < writer.replies.size() && writer.replies[k].ok() && count != 1)
        fail("write " + writer.markers[k] + " answered ok, in the drive " + std::to_string(count) + " time(s)");
      if (k < writer.replies.size() && writer.replies[k].response && !writer.replies[k].ok() && count != 0)
        fail("write " + writer.markers[k] + " answered as a failure but registered: " + writer.replies[k].text());
    }
    if (std::ranges::any_of(*documents, [&](const DriveDocument& d) { return d.marker == stale_marker; }))
      fail("the call made while the service was down was registered after the restart");
  } else {
    fail("the emulator's state does not load: " + documents.error());
  }
  out.registered = registered.size();

  // Every registered receipt is stored with its item row (a road without goods references stores
  // none), by its own write or by the missing documents' pass from the write's record, and its
  // cash is booked exactly once: a receipt without its item row or its drawer change, a drawer
  // short of a receipt, a receipt booked twice are faults.
  if (auto db = rig.open_database()) {
    const auto passed = documents_stored_by_pass(rig);
    std::size_t own = 0, own_bare = 0, stored = 0;
    if (auto rows = db->rows("SELECT d.fiscal_document_number, (SELECT count(*) FROM document_item i WHERE "
                             "i.document_id = d.id) FROM document d WHERE d.code_id = 3 AND "
                             "d.fiscal_document_number > " +
                             std::to_string(rig.first_number()))) {
      for (const auto& row : *rows) {
        const auto number = static_cast<std::uint32_t>(std::stoul(row[0]));
        if (!registered.contains(number)) continue;
        ++stored;
        if (row[1] == "0" && road.goods_references) ++own_bare;
        if (passed.contains(number)) continue;
        ++own;
      }
    }
    out.stored = stored;
    out.recovered = stored - own;  // stored by the missing-documents pass
    const auto booked = number_or(db->value("SELECT ifnull(sum(cash), 0) FROM cashbox")) - cash_before;
    const auto unbooked = static_cast<std::int64_t>(registered.size()) - booked / kReceiptCash;
    out.drawer_missed = static_cast<std::size_t>(std::max<std::int64_t>(0, unbooked));
    out.without_items = own_bare;
    if (own_bare > 0) fail(std::to_string(own_bare) + " stored receipt(s) without their item row");
    if (unbooked > 0) fail(std::to_string(unbooked) + " registered receipt(s) missing from the drawer");
    if (unbooked < 0) fail(std::to_string(-unbooked) + " receipt(s) booked into the drawer twice");
    if (c.verbose)
      note("  registered " + std::to_string(registered.size()) + ", stored by the write " + std::to_string(own) +
           ", by the pass " + std::to_string(stored - own) + " (" + std::to_string(own_bare) + " without items)" +
           ", drawer booked " + std::to_string(booked) + " kopecks");
  }

  // A document left open blocks nothing: the next receipt registers.
  const auto next = road.write(rig, prefix + "-next");
  if (!next.ok()) fail("the next receipt after the restart: " + next.text());

  // The operator answering, every document the drive holds is confirmed (the next receipt wakes
  // the exchange; a message cut by the kill is offered again).
  if (point.exchange) {
    const auto open = wait_confirmed(rig, 40s);
    for (const auto number : open) fail("drive document " + std::to_string(number) + " is not confirmed");
    if (c.verbose) {
      std::map<std::string, int> answered;  // document → containers answered
      for (const auto& line : rig.operator_lines()) {
        std::istringstream in(line);
        std::string word, kind, connection, drive, document, behaviour;
        in >> word >> kind >> connection >> drive >> document >> behaviour;
        if (word == "container" && kind == "0" && behaviour == "answer") ++answered[document];
      }
      for (const auto& [document, times] : answered)
        if (times > 1) note("  the operator received document " + document + " " + std::to_string(times) + " times");
    }
  }
  return {out};
}

std::vector<Outcome> crash(TrialContext& c) { return crash_at(c, register_points(), "crash"); }
std::vector<Outcome> crash105(TrialContext& c) { return crash_at(c, register_points(), "crash-105"); }
std::vector<Outcome> crash_exchange(TrialContext& c) { return crash_at(c, exchange_points(), "crash-exchange", true); }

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

RigOptions batch_rig(std::uint8_t ffd = 4) {
  RigOptions options;
  options.name = "crash";
  options.ffd = ffd;
  return options;
}

// The short seeds take each road of the FFD 1.2 drive, and on the FFD 1.05 drive the
// shared-memory and add-in roads, at least once.
const bool registered_crash = register_trial({"crash", true, crash, batch_rig(), 6, 320, 40});
const bool registered_crash105 = register_trial({"crash-105", true, crash105, batch_rig(2), 4, 100, 40});
const bool registered_exchange = register_trial({"crash-exchange", true, crash_exchange, batch_rig(), 2, 60, 30});
const bool registered_fresh = register_trial({"fresh-start", true, fresh_start, std::nullopt, 2, 20, 1});

}  // namespace fault_trials::detail_crash
