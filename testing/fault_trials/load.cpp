// The load trial: a hundred clients post receipts at once while pollers ask the register's status
// (the device lock, one operation), the update state and the stored-document search (no register).
// Every request must be answered, every receipt registered once, each document's commands must
// reach the register without another's in between, and replies must never stop for long: a
// watchdog records every thread's stack (gdb) and fails the run when they do.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fault_trials/harness.hpp"
#include "percentile.hpp"

namespace fault_trials::detail_load {

constexpr std::size_t kWriters = 100;

// The command ids (code << 8 | class 02) that open and close a document on the drive, and the
// one that carries its blocks.
bool is_start(std::string_view command) {
  static const std::set<std::string_view> starts{"0202", "A202", "0402", "1102", "1302", "1502", "1702", "1802"};
  return starts.contains(command);
}
bool is_finish(std::string_view command) {
  static const std::set<std::string_view> finishes{"0302", "A302", "0502", "1202", "1402", "1602", "1902"};
  return finishes.contains(command);
}

}  // namespace fault_trials::detail_load

namespace fault_trials {

Footprint footprint(pid_t pid) {
  Footprint out;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) out.rss_kb = std::stol(line.substr(6));
  std::error_code ec;
  long count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  if (!ec) out.descriptors = count;
  return out;
}

}  // namespace fault_trials

namespace fault_trials::detail_load {

using test_measures::percentile;


// Every thread's stack of `pid`, by gdb in batch mode, into `file`; whether gdb ran.
bool record_stacks(pid_t pid, const std::filesystem::path& file) {
  auto gdb = Process::spawn({{"/usr/bin/gdb", "-batch", "-nx", "-p", std::to_string(pid), "-ex",
                              "thread apply all bt"},
                             {},
                             file,
                             file,
                             {}});
  if (!gdb) return false;
  return (*gdb)->stop(SIGKILL, 120s) == 0;
}

// The commands of the event stream from `from` on, in order.
std::vector<std::string> requested_commands(EmulatorControl& control, std::size_t from) {
  std::vector<std::string> out;
  for (const auto& event : control.events_since(from)) {
    std::istringstream in(event.text);
    std::string word, command;
    if (in >> word >> command && word == "request") out.push_back(command);
  }
  return out;
}

// Where one document's start, blocks and finish have another command in between.
std::vector<std::string> interleavings(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  bool open = false;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto& c = commands[i];
    if (is_start(c)) {
      if (open) out.push_back("a start " + c + " inside an open document at request " + std::to_string(i));
      open = true;
    } else if (is_finish(c)) {
      open = false;
    } else if (open && c != "0702") {
      out.push_back("command " + c + " inside an open document at request " + std::to_string(i));
    }
  }
  return out;
}

std::vector<Outcome> run(TrialContext& context) {
  Outcome outcome;
  outcome.group = "load";
  const auto fail = [&](std::string text) {
    outcome.failures.push_back("load seed " + std::to_string(context.seed) + ": " + std::move(text));
  };
  RigOptions options;
  options.name = "load";
  options.baud = 115200;
  options.log_level = "info";
  auto made = Rig::create(options);
  if (!made) {
    fail(made.error());
    return {outcome};
  }
  auto& rig = **made;
  if (auto ready = rig.start_service(); !ready) {
    fail(ready.error());
    return {outcome};
  }
  if (const auto login = rig.login(); !login.ok()) fail("login: " + login.text());

  // One receipt alone: the expected time of a register operation.
  const std::string prefix = "load-" + std::to_string(context.seed) + "-";
  const auto warm = rig.write_receipt(prefix + "warm");
  if (!warm.ok()) {
    fail("the first receipt: " + warm.text());
    return {outcome};
  }
  const auto receipt_time = warm.took;
  const Footprint idle = footprint(rig.service_pid());
  const auto events_from = rig.control().event_count();

  std::atomic<std::int64_t> last_reply{Clock::now().time_since_epoch().count()};
  std::atomic<bool> writing{true};
  std::atomic<bool> stopped{false};
  std::vector<Reply> writes(kWriters);
  std::mutex latencies_mutex;
  std::map<std::string, std::vector<double>> latencies;
  std::map<std::string, std::size_t> poll_failures;

  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      writes[i] = rig.write_receipt(prefix + std::to_string(i), false, 100 + i);
      last_reply = Clock::now().time_since_epoch().count();
    });
  }
  struct Poll {
    std::string name;
    std::string method;
    std::string target;
    std::string body;
  };
  const std::vector<Poll> polls{{"fsGetStatus", "GET", "/Kkt/fsGetStatus", ""},
                                {"getUpdateFirmwareState", "GET", "/Kkt/getUpdateFirmwareState", ""},
                                {"readDocuments", "POST", "/Storage/readDocuments", R"({"itemsOnPage":5})"}};
  for (const auto& poll : polls) {
    threads.emplace_back([&, poll] {
      while (writing && !stopped) {
        const auto reply = rig.request(poll.method, poll.target, poll.body);
        last_reply = Clock::now().time_since_epoch().count();
        std::lock_guard lock(latencies_mutex);
        if (!reply.response || reply.response->status != 200) ++poll_failures[poll.name];
        else latencies[poll.name].push_back(ms(reply.took));
      }
    });
  }

  // The watchdog: replies come at least once per register operation; twice the expected gap
  // without one is a stall.
  const auto expected_gap = receipt_time + 1s;
  bool stalled = false;
  std::thread watchdog([&] {
    while (writing) {
      std::this_thread::sleep_for(50ms);
      const auto since = Clock::now() - Clock::time_point(Clock::duration(last_reply.load()));
      if (since > 2 * expected_gap) {
        stalled = true;
        const auto file = rig.root() / "stacks.txt";
        const bool recorded = record_stacks(rig.service_pid(), file);
        std::ifstream in(file);
        std::stringstream stacks;
        stacks << in.rdbuf();
        note("load: no reply for " + std::to_string(static_cast<long>(ms(since))) + " ms; the service's threads" +
             (recorded ? ":\n" + stacks.str() : " (gdb did not run)"));
        stopped = true;
        rig.kill_service(SIGKILL);
        return;
      }
    }
  });
  for (std::size_t i = 0; i < kWriters; ++i) threads[i].join();
  const auto writers_done = Clock::now() - started;
  writing = false;
  for (std::size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
  watchdog.join();
  if (stalled) fail("replies stopped for twice the expected time (stacks in the notes above)");

  // Every request answered, every receipt registered once.
  std::size_t answered = 0;
  for (std::size_t i = 0; i < kWriters; ++i) {
    if (writes[i].ok()) ++answered;
    else if (!writes[i].response) ++outcome.unknown;
    else fail("receipt " + std::to_string(i) + ": " + writes[i].text());
  }
  if (outcome.unknown) fail(std::to_string(outcome.unknown) + " receipts got no reply");
  for (const auto& [name, count] : poll_failures) fail(std::to_string(count) + " " + name + " requests failed");
  auto documents = rig.drive_documents();
  if (!documents) {
    fail(documents.error());
    return {outcome};
  }
  std::map<std::string, int> markers;
  for (const auto& d : *documents)
    if (d.marker.starts_with(prefix)) ++markers[d.marker];
  for (std::size_t i = 0; i < kWriters; ++i) {
    const auto count = markers[prefix + std::to_string(i)];
    if (count > 0) ++outcome.registered;
    if (count > 1) ++outcome.duplicated;
    if (count != 1 && writes[i].ok()) fail("receipt " + std::to_string(i) + " is in the drive " + std::to_string(count) + " times");
  }
  for (const auto& problem : interleavings(requested_commands(rig.control(), events_from))) fail(problem);
  if (!stalled) {
    const auto invariants = check_after_restart(rig, 30s, 0);
    outcome.stored = stored_drive_documents(rig);
    outcome.lost = invariants.lost.size();
    outcome.duplicated += invariants.duplicated;
    outcome.without_items = invariants.without_items;
    for (const auto& v : invariants.violations) fail(v);
    for (const auto n : invariants.lost) fail("document " + std::to_string(n) + " has no row");
  }

  // Figures: throughput against the receipts' own time, the pollers' p99.
  const double per_receipt = ms(writers_done) / static_cast<double>(kWriters);
  const double p99_status = percentile(latencies["fsGetStatus"], 0.99);
  const double p99_update = percentile(latencies["getUpdateFirmwareState"], 0.99);
  const double p99_search = percentile(latencies["readDocuments"], 0.99);
  char line[400];
  std::snprintf(line, sizeof line,
                "load figures: %zu receipts in %.0f ms (%.1f ms each; one alone %.1f ms); p99 fsGetStatus %.1f ms "
                "(%zu), getUpdateFirmwareState %.1f ms (%zu), readDocuments %.1f ms (%zu)",
                kWriters, ms(writers_done), per_receipt, ms(receipt_time), p99_status,
                latencies["fsGetStatus"].size(), p99_update, latencies["getUpdateFirmwareState"].size(), p99_search,
                latencies["readDocuments"].size());
  note(line);
#if !defined(__SANITIZE_ADDRESS__)
  // The bounds hold for an optimised build; a sanitised one reports its figures only.
  if (p99_update > 50) fail("p99 of getUpdateFirmwareState over 50 ms: " + std::to_string(p99_update));
  if (p99_search > 50) fail("p99 of readDocuments over 50 ms: " + std::to_string(p99_search));
  // A status request waits for the receipt holding the register: under this load one holds it
  // for the load's time per receipt (the searches share the database thread with the receipts'
  // stores), longer than a receipt alone.
  if (p99_status > std::max(ms(receipt_time), per_receipt) + 50)
    fail("p99 of fsGetStatus over one receipt's time under the load + 50 ms: " + std::to_string(p99_status));
#endif

  // Back to idle: the clients' connections closed, no descriptor kept.
  if (!stalled) {
    Footprint after = footprint(rig.service_pid());
    for (int i = 0; i < 50 && after.descriptors > idle.descriptors; ++i) {
      std::this_thread::sleep_for(100ms);
      after = footprint(rig.service_pid());
    }
    std::snprintf(line, sizeof line, "load footprint: idle %ld kB / %ld fds, after %ld kB / %ld fds", idle.rss_kb,
                  idle.descriptors, after.rss_kb, after.descriptors);
    note(line);
    if (after.descriptors > idle.descriptors)
      fail("open descriptors not back to idle: " + std::to_string(idle.descriptors) + " -> " +
           std::to_string(after.descriptors));
  }
  rig.kill_service(SIGTERM);
  return {outcome};
}

const bool registered = register_trial([] {
  Trial trial;
  trial.name = "load";
  trial.in_short = false;
  trial.run = run;
  trial.long_seeds = 3;
  trial.batch = 1;
  return trial;
}());

}  // namespace fault_trials::detail_load
