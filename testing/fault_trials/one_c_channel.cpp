// The v3 channel's word to 1C when the service freezes, dies or stops with calls in flight. The
// clients (shm-peer, and the stand-in 1C host with the add-in) run here as processes of our own,
// their lines read as they come, so that the service can be stopped at the register's event while
// a call waits.
//
//   frozen   the service stopped (SIGSTOP) as the register registers the call's receipt: the call
//            ends as "outcome unknown" (shm-peer's "unknown" line, the add-in's own text), never
//            as "did not run"; once the service goes on (SIGCONT) the receipt stands in the drive
//            once, is stored, and the channel answers the next call.
//   killed   the same with SIGKILL and a restart: the call ends as unknown, the restarted
//            service's pass stores the receipt, registered once.
//   stop     two shm-peer processes sending receipts back to back; SIGTERM (or the stop route that
//            `tessel_service --stop` calls) once some are answered: the service ends with 0
//            within 10 s, each answered receipt is registered once, no refused one, no call is
//            left unknown.
//
// Each seed is one row (seed n: row (n - 1) mod rows); `--long --count 6` runs them all on one rig.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fault_trials/harness.hpp"
#include "fault_trials/one_c_roads.hpp"

namespace fault_trials::detail_one_c_channel {


// The register holds the finish's answer this long after it registered the receipt, so that the
// service is frozen or killed before it can reply, however busy the machine.
constexpr std::string_view kHoldFinish = "fault 1602 delay ms=3000";
// shm-peer's waits while the service is frozen: short, so the row costs seconds.
constexpr auto kShortFirstReply = 3000ms;
constexpr auto kShortStall = 2000ms;
// The longest a client may take: past the production waits (30 s and a 3 s stall) with a loaded
// machine's margin.
constexpr auto kClientLimit = 90s;
// The stop's verdict.
constexpr auto kStopLimit = 10s;
// Each traffic client's calls: back to back they would go on for a minute or two (a receipt takes
// some 150 ms here), far past the stop's limit; once the service is gone the rest fail at once.
constexpr int kTrafficCalls = 400;
// Calls each traffic client has had answered before the stop.
constexpr std::size_t kAnsweredBeforeStop = 2;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::strtol(std::string(hex.substr(i, 2)).c_str(), nullptr, 16));
  return out;
}

// A client program run by PID with the rig's namespace, its standard output in a file of the rig's
// folder, read as it grows. Killed (by its PID) and its files removed when it goes.
class Client {
 public:
  static std::expected<std::unique_ptr<Client>, std::string> start(
      const Rig& rig, std::vector<std::string> args, const std::string& input = {},
      std::vector<std::pair<std::string, std::string>> env = {}) {
    static unsigned counter = 0;
    const auto folder = rig.root() / "channel-clients";
    std::filesystem::create_directories(folder);
    const auto base = folder / std::to_string(counter++);
    std::unique_ptr<Client> client(new Client(base));
    if (!input.empty()) std::ofstream(client->in_, std::ios::binary) << input;
    env.emplace_back("TESSEL_NAMESPACE", rig.name_space());
    auto started = Process::spawn({std::move(args), rig.root(), client->out_, client->err_, std::move(env),
                                   input.empty() ? std::filesystem::path() : client->in_});
    if (!started) return std::unexpected(started.error());
    client->process_ = std::move(*started);
    client->started_ = Clock::now();
    return client;
  }
  ~Client() {
    process_.reset();
    std::error_code ignored;
    for (const auto& file : {out_, in_, err_}) std::filesystem::remove(file, ignored);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Its complete output lines so far.
  std::vector<std::string> lines() const {
    std::istringstream in(read_text(out_));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (!in.eof()) out.push_back(line);
    return out;
  }
  // Waits at most `limit` for its end; whether it ended (its end time kept).
  bool wait(std::chrono::milliseconds limit) {
    if (ended_) return true;
    if (!process_->wait(limit)) return false;
    ended_ = Clock::now();
    return true;
  }
  void kill() {
    process_->stop(SIGKILL);
    if (!ended_) ended_ = Clock::now();
  }
  Clock::time_point started() const { return started_; }
  std::optional<Clock::time_point> ended() const { return ended_; }
  std::string errors() const { return read_text(err_); }

 private:
  explicit Client(const std::filesystem::path& base)
      : out_(base.string() + ".out"), in_(base.string() + ".in"), err_(base.string() + ".err") {}
  std::unique_ptr<Process> process_;
  std::filesystem::path out_, in_, err_;
  Clock::time_point started_{};
  std::optional<Clock::time_point> ended_;
};

// ---------------------------------------------------------------------------------------------
// What a call ended with, as its client told.

enum class Kind {
  answered,  // a reply whose envelope says ok
  failed,    // a reply the service gave with an error of its own (the receipt did not register)
  never_ran, // the channel refused or lost it before the service took it ("error", "Ошибка связи")
  unknown,   // taken by the service, no whole reply ("unknown", the add-in's unknown text)
  none,      // the client printed nothing of it
};

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::answered: return "answered";
    case Kind::failed: return "failed by the service";
    case Kind::never_ran: return "never ran";
    case Kind::unknown: return "unknown";
    case Kind::none: return "nothing";
  }
  return "?";
}

struct Ending {
  Kind kind = Kind::none;
  std::string text;  // the line as printed
};

// shm-peer's exchanges, in order: "ok <size> <digest>" with "reply <hex>" after it (--print),
// "unknown <text>", "error <text>".
std::vector<Ending> shm_peer_endings(const std::vector<std::string>& lines) {
  std::vector<Ending> out;
  for (const auto& line : lines) {
    if (line.starts_with("ok ")) {
      out.push_back({Kind::answered, line});
    } else if (line.starts_with("reply ") && !out.empty() && out.back().text.starts_with("ok ")) {
      const auto body = from_hex(std::string_view(line).substr(6));
      out.back().text = body;
      if (!body.starts_with(R"({"status":"ok")")) out.back().kind = Kind::failed;
    } else if (line.starts_with("unknown ")) {
      out.push_back({Kind::unknown, line});
    } else if (line.starts_with("error ")) {
      out.push_back({Kind::never_ran, line});
    }
  }
  return out;
}

// The host's line of the call: "ProcessCheck call=true result=… error=<last error> code=N".
Ending addin_ending(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (!line.starts_with("ProcessCheck call=")) continue;
    if (line.find(" result=true") != std::string::npos) return {Kind::answered, line};
    const auto at = line.find(" error=");
    std::string error = at == std::string::npos ? std::string() : line.substr(at + 7);
    if (const auto code = error.rfind(" code="); code != std::string::npos) error.erase(code);
    if (error == one_c::kAddinOutcomeUnknown) return {Kind::unknown, error};
    if (error == one_c::kAddinNeverRan) return {Kind::never_ran, error};
    return {Kind::failed, line};
  }
  return {};
}

std::string receipt_request(const std::string& device, const std::string& marker) {
  return one_c::command("processReceipt", device,
                        R"(,"no_print":false,"receipt_data_xml":)" + one_c::json_string(one_c::package_v3004(marker)));
}

std::vector<std::string> shm_peer_args(const std::string& request, int count,
                                       std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> waits) {
  std::vector<std::string> args{programs().shm_peer.string(), "exchange", "--name", std::string(one_c::kV3004Channel),
                                "--text", request, "--print", "--count", std::to_string(count)};
  if (waits)
    args.insert(args.end(), {"--first-reply-ms", std::to_string(waits->first.count()), "--stall-ms",
                             std::to_string(waits->second.count())});
  return args;
}

// The markers: a call in flight, and each traffic client's (all its receipts share it).
std::string call_marker(std::uint64_t seed) { return "FCF" + std::to_string(seed); }
constexpr std::string_view kTrafficMarker = "FCS";

// A traffic client's marker in several drive documents is its count (the stop rows' verdict),
// not a duplicate: `fail` for the rig's checks with those left out, counted in `repeats`.
std::function<void(std::string)> but_traffic_repeats(const std::function<void(std::string)>& fail,
                                                     std::size_t& repeats) {
  return [&fail, &repeats](std::string violation) {
    if (violation.starts_with("marker " + std::string(kTrafficMarker)) &&
        violation.ends_with(" is in two drive documents")) {
      ++repeats;
      return;
    }
    fail(std::move(violation));
  };
}

// Drive documents the missing-documents pass stored since `before` was read.
std::size_t recovered_since(const Rig& rig, const std::set<std::uint32_t>& before) {
  return static_cast<std::size_t>(
      std::ranges::count_if(documents_stored_by_pass(rig), [&](std::uint32_t n) { return !before.contains(n); }));
}

std::size_t drive_count(const std::vector<DriveDocument>& documents, const std::string& marker) {
  return static_cast<std::size_t>(std::ranges::count(documents, marker, &DriveDocument::marker));
}

// ---------------------------------------------------------------------------------------------
// The rows.

enum class Fault { freeze, kill, terminate, stop_route };
enum class Road { shm_peer, addin };

struct Row {
  std::string name;
  Fault fault;
  Road road;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {"frozen at registered: shm-peer", Fault::freeze, Road::shm_peer},
      {"frozen at registered: add-in", Fault::freeze, Road::addin},
      {"killed at registered, restarted: shm-peer", Fault::kill, Road::shm_peer},
      {"killed at registered, restarted: add-in", Fault::kill, Road::addin},
      {"stop under traffic: SIGTERM", Fault::terminate, Road::shm_peer},
      {"stop under traffic: the stop route", Fault::stop_route, Road::shm_peer},
  };
  return table;
}

// Sends SIGCONT to the frozen service when it goes, whatever the trial found meanwhile.
class Frozen {
 public:
  explicit Frozen(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Frozen() { thaw(); }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// A call in flight when the service is frozen or killed at the register's `registered` event.
void in_flight(Rig& rig, const Row& row, std::uint64_t seed, Outcome& out, const std::function<void(std::string)>& fail) {
  const auto interface = row.road == Road::addin ? one_c::Interface::addin : one_c::Interface::v3004;
  const auto device = one_c::device(rig, interface);
  if (!device) return fail("no device: " + device.error());
  const std::size_t stored_before = stored_drive_documents(rig);
  const auto passed_before = documents_stored_by_pass(rig);
  const std::string marker = call_marker(seed);
  rig.note_without_goods(marker);  // a 1C road sends no goods references

  (void)rig.control().request("clear");
  if (auto held = rig.control().request(std::string(kHoldFinish)); !held)
    return fail("the emulator refused \"" + std::string(kHoldFinish) + "\": " + held.error());
  const auto events_from = rig.control().event_count();
  const bool frozen = row.fault == Fault::freeze;
  auto client =
      row.road == Road::addin
          ? Client::start(rig, {programs().fake_1c_host.string(), programs().addin.string()},
                          "ProcessCheck\ts:" + *device + "\tb:false\ts:" + one_c::package_v3004(marker) + "\te\n",
                          {{"XDG_DATA_HOME", rig.addin_data_home().string()}})
          : Client::start(rig, shm_peer_args(receipt_request(*device, marker), 1,
                                             frozen ? std::optional(std::pair{kShortFirstReply, kShortStall})
                                                    : std::nullopt));
  if (!client) return fail("the client did not start: " + client.error());

  const auto registered = rig.control().wait_event(
      events_from, [](std::string_view line) { return line.starts_with("registered "); }, 60s);
  if (!registered) {
    (void)rig.control().request("clear");
    return fail("the register registered nothing within 60 s; the client printed: " + [&] {
      (*client)->kill();
      std::string text;
      for (const auto& line : (*client)->lines()) text += line + " | ";
      return text;
    }());
  }
  const auto caught = Clock::now();

  std::size_t repeats = 0;
  const auto check_fail = but_traffic_repeats(fail, repeats);
  std::optional<Frozen> freeze;
  bool client_ended = false;
  if (frozen) {
    freeze.emplace(rig.service_pid());
    client_ended = (*client)->wait(kClientLimit);
  } else {
    // The client is watched while the service restarts: it learns of the restart as it happens.
    std::thread watch([&] { client_ended = (*client)->wait(kClientLimit); });
    rig.kill_service(SIGKILL);
    (void)restart_and_check(rig, stored_before, out, check_fail);
    out.duplicated -= std::min(out.duplicated, repeats);
    watch.join();
  }
  if (!client_ended) {
    (*client)->kill();
    fail("the client did not end within " + std::to_string(kClientLimit.count()) + " s of its call");
  }
  const auto ended = (*client)->ended().value_or(Clock::now());
  note("  the client ended " + std::to_string(static_cast<long>(ms(ended - caught))) + " ms after the " +
       (frozen ? "freeze" : "kill") + " (" + std::to_string(static_cast<long>(ms(ended - (*client)->started()))) +
       " ms after its call)");
  if (freeze) freeze->thaw();
  (void)rig.control().request("clear");

  const auto lines = (*client)->lines();
  const Ending ending = row.road == Road::addin
                            ? addin_ending(lines)
                            : [&] {
                                const auto all = shm_peer_endings(lines);
                                return all.size() == 1 ? all.front() : Ending{};
                              }();
  if (ending.kind != Kind::answered) ++out.unknown;
  if (ending.kind != Kind::unknown) {
    std::string printed = ending.text;
    if (ending.kind == Kind::none)
      for (const auto& line : lines) printed += (printed.empty() ? "" : " | ") + line;
    fail("the call ended as " + std::string(kind_name(ending.kind)) + ", not as unknown: " +
         (printed.empty() ? "(no line) " + (*client)->errors() : printed));
  }

  if (frozen) {
    // The service goes on: what it registered is stored, and the channel serves the next call.
    const auto checked = check_after_restart(rig, 30s, stored_before);
    for (const auto& v : checked.violations) check_fail(v);
    for (const auto number : checked.lost)
      if (rig.reported_lost.insert(number).second) {
        ++out.lost;
        fail("drive document " + std::to_string(number) + " has no row once the service went on");
      }
    out.duplicated = checked.duplicated - std::min(checked.duplicated, repeats);
    out.pass_ms.push_back(ms(checked.pass_end));
    Reply next;
    for (const auto until = Clock::now() + 45s; Clock::now() < until;) {
      next = one_c::exchange(rig, one_c::Interface::v3004, R"({"version":"v3004","command":"getVersion"})", 5000ms);
      if (next.ok()) break;
      std::this_thread::sleep_for(100ms);
    }
    if (!next.ok()) fail("the channel does not answer after the service went on: " + next.text());
  }

  if (auto documents = rig.drive_documents()) {
    const auto count = drive_count(*documents, marker);
    out.registered = count;
    out.stored = count > 0 && out.lost == 0 ? 1 : 0;
    out.recovered = recovered_since(rig, passed_before);
    if (count != 1) fail("the receipt is in the drive " + std::to_string(count) + " time(s), expected once");
  } else {
    fail("the emulator's state does not load: " + documents.error());
  }
}

// Two processes sending receipts back to back, the service stopped once each had some answered.
void stop_under_traffic(Rig& rig, const Row& row, std::uint64_t seed, Outcome& out,
                        const std::function<void(std::string)>& fail) {
  const auto device = one_c::device(rig, one_c::Interface::v3004);
  if (!device) return fail("no device: " + device.error());
  const std::size_t stored_before = stored_drive_documents(rig);
  const auto passed_before = documents_stored_by_pass(rig);
  (void)rig.control().request("clear");

  const std::string prefix = std::string(kTrafficMarker) + std::to_string(seed);
  const std::vector<std::string> markers{prefix + "a", prefix + "b"};
  std::vector<std::unique_ptr<Client>> clients;
  for (const auto& marker : markers) {
    rig.note_without_goods(marker);
    auto client = Client::start(rig, shm_peer_args(receipt_request(*device, marker), kTrafficCalls, std::nullopt));
    if (!client) return fail("a client did not start: " + client.error());
    clients.push_back(std::move(*client));
  }
  auto answered = [&](const Client& client) {
    return static_cast<std::size_t>(std::ranges::count(shm_peer_endings(client.lines()), Kind::answered, &Ending::kind));
  };
  bool traffic = false;
  for (const auto until = Clock::now() + 120s; Clock::now() < until && !traffic;) {
    traffic = std::ranges::all_of(clients, [&](const auto& client) { return answered(*client) >= kAnsweredBeforeStop; });
    if (!traffic) std::this_thread::sleep_for(20ms);
  }
  if (!traffic) fail("the clients did not get " + std::to_string(kAnsweredBeforeStop) + " receipts each answered");

  // The stop, under the calls.
  const auto stop_at = Clock::now();
  int status = -1;
  if (row.fault == Fault::terminate) {
    status = rig.kill_service(SIGTERM, kStopLimit);
  } else {
    const auto stopped = rig.request("POST", "/stop", "", kStopLimit);
    if (!stopped.response || stopped.response->status != 200) fail("the stop route: " + stopped.text());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit - (Clock::now() - stop_at));
    // Signal 0 sends nothing: the wait for the end alone, SIGKILL past the limit.
    status = rig.kill_service(0, std::max(left, 0ms));
  }
  const auto took = Clock::now() - stop_at;
  const bool ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  note("  the service ended " + std::to_string(static_cast<long>(ms(took))) + " ms after the stop (wait status " +
       std::to_string(status) + ")");
  if (!ended_well)
    fail("the service did not end with 0 within " + std::to_string(kStopLimit.count()) + " s of the stop (wait status " +
         std::to_string(status) + ", " + std::to_string(static_cast<long>(ms(took))) + " ms)");

  // With the service gone every later call fails at once; the clients are not waited for long.
  for (auto& client : clients)
    if (!client->wait(5s)) {
      note("  a client still calls 5 s after the service ended: killed");
      client->kill();
    }

  auto documents = rig.drive_documents();
  if (!documents) return fail("the emulator's state does not load: " + documents.error());
  for (std::size_t k = 0; k < clients.size(); ++k) {
    const auto endings = shm_peer_endings(clients[k]->lines());
    std::size_t counts[5] = {};
    for (const auto& e : endings) ++counts[static_cast<int>(e.kind)];
    const auto ok = counts[static_cast<int>(Kind::answered)];
    const auto in_drive = drive_count(*documents, markers[k]);
    out.registered += in_drive;
    out.unknown += counts[static_cast<int>(Kind::unknown)];
    note("  client " + markers[k] + ": " + std::to_string(ok) + " answered, " +
         std::to_string(counts[static_cast<int>(Kind::failed)]) + " failed by the service, " +
         std::to_string(counts[static_cast<int>(Kind::never_ran)]) + " never ran, " +
         std::to_string(counts[static_cast<int>(Kind::unknown)]) + " unknown; " + std::to_string(in_drive) +
         " in the drive");
    if (in_drive != ok)
      fail("client " + markers[k] + ": " + std::to_string(ok) + " receipt(s) answered, " + std::to_string(in_drive) +
           " in the drive");
    for (const auto& e : endings)
      if (e.kind == Kind::unknown) fail("client " + markers[k] + " was left without an outcome: " + e.text);
  }

  // Back up: what the drive holds is stored, no document twice.
  std::size_t repeats = 0;
  if (const auto checked = restart_and_check(rig, stored_before, out, but_traffic_repeats(fail, repeats))) {
    out.duplicated -= std::min(out.duplicated, repeats);
    out.recovered = recovered_since(rig, passed_before);
    out.stored = out.registered - std::min(out.registered, checked->lost.size());
  }
}

std::vector<Outcome> one_c_channel(TrialContext& c) {
  Rig& rig = *c.rig;
  const auto& row = rows()[(c.seed - 1) % rows().size()];
  Outcome out;
  out.group = "1c channel: " + row.name;
  const std::string seed_text = "one-c-channel seed " + std::to_string(c.seed);
  auto fail = [&](std::string text) { out.failures.push_back(seed_text + " [" + row.name + "]: " + std::move(text)); };
  if (!rig.service_running()) {
    if (auto ready = rig.start_service(); !ready) {
      fail(ready.error());
      return {out};
    }
  }
  note("  " + row.name);
  if (row.fault == Fault::freeze || row.fault == Fault::kill) in_flight(rig, row, c.seed, out, fail);
  else stop_under_traffic(rig, row, c.seed, out, fail);
  return {out};
}

RigOptions channel_rig() {
  RigOptions options;
  options.name = "one-c-channel";
  return options;
}

const bool registered_channel = register_trial(
    {"one-c-channel", false, one_c_channel, channel_rig(), rows().size(), rows().size(), rows().size()});

}  // namespace fault_trials::detail_one_c_channel
