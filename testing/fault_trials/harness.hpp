#pragma once
// The core of the fault trials: the service program and its peers as real processes in a scratch
// folder of their own, requests to the service, and looks at what the peers and the database
// really hold — never through the service under test.
//
//   fault_trials::Rig rig(options);             // folder, fake operator, emulator (with --control)
//   rig.start_service();                         // tessel_service as scripts/run starts it
//   auto reply = rig.write_receipt(marker);      // a fresh connection, never resent
//   rig.kill_service(SIGKILL);
//   auto state = rig.register_state();           // the emulator's state file
//   auto rows = rig.database().rows("SELECT …"); // own read-only SQLite connection
//
// Every process a Rig starts is stopped by its PID and the folder removed when the Rig goes
// (kept when `keep_folder` is set, for a failing trial's post-mortem).
//
// Trials are rows of a table (`trials()`), each a function of a Rig-less context and a seed, so
// that the program runs them by name and `--seed N` replays one alone. Three seams other road and
// audit owners extend: `client_roads()` (ways a client writes a receipt carrying a marker; the
// crash trials take theirs from it by seed), `audit_secrets()` (distinctive values that must never
// reach a log) and `audit_day_steps()` (further steps of the audit's day that meet them).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kkt_emulator/state.hpp"
#include "service_fixture/http_client.hpp"

struct sqlite3;

namespace fault_trials {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Where the programs are; defaults from the build, overridable on the command line.
struct Programs {
  std::filesystem::path service;
  std::filesystem::path emulator;
  std::filesystem::path fake_operator;
  std::filesystem::path shm_peer;      // the shared-memory client program of the channel roads
  std::filesystem::path fake_1c_host;  // the stand-in 1C host program of the add-in road
  std::filesystem::path addin;         // the add-in library it loads
  std::filesystem::path source_dir;  // the checkout (its resources/ is linked into each folder)
  static Programs from_build();
};
Programs& programs();

// A child process started by PID with posix_spawn: its working folder, its standard output and
// error appended to files. Killed (SIGKILL) and reaped when it goes unless already reaped.
class Process {
 public:
  struct Launch {
    std::vector<std::string> args;  // args[0]: the program
    std::filesystem::path folder;   // working folder ("": the current one)
    std::filesystem::path out;      // standard output file ("": /dev/null)
    std::filesystem::path err;      // standard error file ("": /dev/null)
    std::vector<std::pair<std::string, std::string>> env;  // set over the harness's environment
    std::filesystem::path in;       // standard input file ("": /dev/null)
  };
  static std::expected<std::unique_ptr<Process>, std::string> spawn(const Launch& launch);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number) const;
  // Waits at most `limit` for it to end: its raw wait status, nothing when it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Sends `number` and waits for its end (SIGKILL after `limit`): its raw wait status.
  int stop(int number, std::chrono::milliseconds limit = 30s);

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A read-only connection of our own to the service's database.
class Database {
 public:
  static std::expected<Database, std::string> open(const std::filesystem::path& file);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  ~Database();
  // Every row, each value as text ("" for NULL).
  std::expected<std::vector<std::vector<std::string>>, std::string> rows(const std::string& sql);
  // The first value of the first row.
  std::expected<std::string, std::string> value(const std::string& sql);

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// The emulator's control socket: requests answered "ok" / "error …", and an event stream
// collected on a thread of its own (kept from subscription on, with arrival times).
class EmulatorControl {
 public:
  struct EventLine {
    Clock::time_point at;
    std::string text;  // "request 1602 0007", "registered 12", "answered …", "vanished", "back"
  };
  static std::expected<std::unique_ptr<EmulatorControl>, std::string> connect(const std::filesystem::path& socket);
  ~EmulatorControl();
  EmulatorControl(const EmulatorControl&) = delete;
  EmulatorControl& operator=(const EmulatorControl&) = delete;

  // One request line ("fault 1602 lost_answer"): ok or the error text.
  std::expected<void, std::string> request(const std::string& line);
  // Waits at most `limit` for an event line, received after position `from`, that `match`
  // accepts; its position in the stream.
  std::optional<std::size_t> wait_event(std::size_t from, const std::function<bool(std::string_view)>& match,
                                        std::chrono::milliseconds limit);
  std::size_t event_count() const;
  std::vector<EventLine> events_since(std::size_t from) const;

 private:
  EmulatorControl() = default;
  void read_events();
  int request_fd_ = -1;
  int event_fd_ = -1;
  std::string request_buffer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EventLine> events_;
  std::thread reader_;
};

struct RigOptions {
  std::uint8_t ffd = 4;           // 4: FFD 1.2 drive, 2: FFD 1.05
  bool shift_open = true;
  std::uint32_t baud = 0;         // 0: no pacing
  // false: the emulator writes its state file only when it ends (register_state() and
  // drive_documents() then tell the state at the start), for days of thousands of documents
  bool state_every_change = true;
  std::string operator_faults;    // fake-operator --faults (e.g. "drop=0.2,stall=0.1")
  std::uint64_t operator_seed = 1;
  bool operator_answering = true;  // false: the register's operator address points nowhere
  bool marking_peers = false;      // also the fake marking system and key server, named to the register
  std::function<void(kkt_emulator::State&)> adjust_state;  // last changes to the register's first state
  std::string log_level = "debug";
  std::string extra_config;        // further TOML for data/config.toml
  bool keep_folder = false;
  std::string name = "trial";      // prefix of the folder and the namespace
};

// What one request got: a reply (status and body), or no reply at all (its outcome unknown).
struct Reply {
  std::optional<service_fixture::Response> response;
  std::string failure;  // why there is no reply
  Clock::duration took{};
  bool ok() const { return response && response->body.starts_with(R"({"status":"ok")"); }
  std::string text() const { return response ? response->body : "no reply: " + failure; }
};

// One document the fiscal drive registered, as the emulator's state file tells.
struct DriveDocument {
  std::uint32_t number = 0;
  std::uint8_t type = 0;
  std::string marker;  // the first item's name of a receipt ("" otherwise)
  bool confirmed = false;
};

class Rig {
 public:
  // Makes the folder, starts the fake operator and the emulator on its pty (a registered drive
  // with documents up to 10, shift open unless told) with its control socket; not the service.
  static std::expected<std::unique_ptr<Rig>, std::string> create(RigOptions options = {});
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const RigOptions& options() const { return options_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path database_file() const { return data() / "storage.sqlite"; }
  std::filesystem::path config_file() const { return data() / "config.toml"; }
  std::filesystem::path log_file() const { return data() / "logs" / "ormix_kkt.log"; }
  std::filesystem::path state_file() const { return root_ / "kkt-emulator.state"; }
  std::filesystem::path link() const { return root_ / "kkt-emulator.tty"; }
  std::filesystem::path control_socket() const { return root_ / "kkt-emulator.control"; }
  std::filesystem::path operator_events() const { return root_ / "fake-operator.out"; }
  std::filesystem::path service_stdout() const { return root_ / "service.out"; }
  std::filesystem::path service_stderr() const { return root_ / "service.err"; }
  const std::string& name_space() const { return namespace_; }
  // The add-in's data folder (XDG_DATA_HOME of the host program) and its log folder.
  std::filesystem::path addin_data_home() const { return root_ / "addin"; }
  std::filesystem::path addin_logs() const { return addin_data_home() / "ORMIX_KKT" / "1c_ext" / "logs"; }
  std::uint16_t port() const { return port_; }
  std::uint16_t operator_port() const { return operator_port_; }
  std::uint16_t marking_port() const { return marking_port_; }  // 0 without marking peers

  // Starts tessel_service in the folder and waits until its REST interface answers (at most
  // `limit`); the time that took.
  std::expected<Clock::duration, std::string> start_service(std::chrono::milliseconds limit = 60s);
  // Starts it without waiting (for kills during start-up).
  std::expected<void, std::string> spawn_service();
  // Waits until the REST interface answers; the time since the spawn.
  std::expected<Clock::duration, std::string> wait_service_ready(std::chrono::milliseconds limit = 60s);
  bool service_running();
  pid_t service_pid() const;
  // The service's starts so far: device ids the 1C interfaces hand out die with each start.
  std::uint64_t service_epoch() const { return epoch_.load(); }
  // Set at each start, cleared once kill_service ended the service: a client whose call is in
  // flight then gives up on its reply.
  bool service_up() const { return up_.load(); }
  // Sends `signal` and waits for the end (SIGKILL after `limit`); the raw wait status.
  int kill_service(int signal, std::chrono::milliseconds limit = 60s);

  // The emulator: its control (present once created) and its state file.
  EmulatorControl& control() { return *control_; }
  std::expected<kkt_emulator::State, std::string> register_state() const;
  std::expected<std::vector<DriveDocument>, std::string> drive_documents() const;
  // The last document number of the drive when the rig was made (trials look above it).
  std::uint32_t first_number() const { return first_number_; }
  // Restarts the emulator program on the same state and link (SIGTERM, then a new one).
  std::expected<void, std::string> restart_emulator();

  Database database() const;  // aborts the trial's check when it does not open: see open_database
  std::expected<Database, std::string> open_database() const { return Database::open(database_file()); }

  // Requests on a fresh connection each (a write is never resent by the client).
  Reply request(std::string_view method, std::string_view target, std::string body = {},
                std::chrono::milliseconds timeout = 60s) const;
  Reply login() const { return request("POST", "/Storage/login", ""); }
  // A documentWrite4 (or documentWriteAndPrint4) receipt of `total` kopecks in cash whose first
  // item's name is `marker`.
  Reply write_receipt(const std::string& marker, bool print = false, std::uint64_t total = 150) const;

  // The fake operator's event lines so far.
  std::vector<std::string> operator_lines() const;

  // Markers of receipts written by roads that send no goods references: no item row is stored
  // for them, and the item-row counts skip them.
  void note_without_goods(const std::string& marker) const;
  bool without_goods(const std::string& marker) const;

  // Drive documents already counted lost by an earlier trial of this rig (counted once).
  std::set<std::uint32_t> reported_lost;

  // The drawer's ledger: the cash box's balance less the cash every stored document moved
  // (receipts and correction receipts by their operation, deposits, withdrawals, encashments).
  // Absent when the database cannot be read or holds a cash correction (which sets the balance).
  std::optional<std::int64_t> drawer_gap();
  // The gap when the rig's trials began: every restart must find it unchanged (no receipt's cash
  // booked twice or missed).
  std::optional<std::int64_t> drawer_baseline;
  void keep_drawer_baseline() {
    if (!drawer_baseline) drawer_baseline = drawer_gap();
  }

 private:
  Rig(RigOptions options, std::filesystem::path root);
  std::expected<void, std::string> start_peers();
  std::expected<void, std::string> start_emulator();
  void write_config() const;

  RigOptions options_;
  std::filesystem::path root_;
  std::string namespace_;
  std::uint16_t port_ = 0;
  std::uint16_t operator_port_ = 0;
  std::uint16_t marking_port_ = 0;
  std::uint16_t keys_port_ = 0;
  std::uint32_t first_number_ = 10;
  std::unique_ptr<Process> operator_;
  std::unique_ptr<Process> emulator_;
  std::unique_ptr<Process> service_;
  Clock::time_point service_started_{};
  std::unique_ptr<EmulatorControl> control_;
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<bool> up_{false};
  mutable std::mutex bare_mutex_;
  mutable std::set<std::string> bare_markers_;
};

// The receipt body (documentWrite4) whose first item is named `marker`, for the drive `ffd`.
std::string receipt_body(const std::string& marker, std::uint64_t total = 150);

// The FFD 1.2 shift closing (or, with `open`, opening) body (documentWrite4) of the rig's shop.
std::string shift_body(bool open);

// What a process holds now: resident memory (kB) and open descriptors; -1 where unreadable.
struct Footprint {
  long rss_kb = -1;
  long descriptors = -1;
};
Footprint footprint(pid_t pid);

// A free TCP port on 127.0.0.1 (bound and released).
std::uint16_t free_port();

// ---------------------------------------------------------------------------------------------
// Checks after a restart.

struct Invariants {
  std::vector<std::string> violations;  // empty: all hold
  std::vector<std::uint32_t> lost;      // drive documents with no row once the pass ended
  std::size_t duplicated = 0;           // markers in two drive documents + numbers in two rows
  std::size_t without_items = 0;        // receipts stored by their write with no item row
  std::size_t recovered = 0;            // drive documents stored after the restart
  Clock::duration pass_end{};           // from the check's start to every document stored
};

// Waits at most `pass_limit` for every drive document above the rig's first number to have its
// row, then checks: the database opens and its integrity check is ok, config.toml and the emulator
// state parse, no marker in two drive documents, no number in two rows of the drive.
// `stored_before`: how many drive documents had rows before the restart (to count recovered ones).
Invariants check_after_restart(Rig& rig, std::chrono::milliseconds pass_limit, std::size_t stored_before);

// The drive documents above the first number that have a row in `document`.
std::size_t stored_drive_documents(Rig& rig);

// The numbers the service's missing-documents pass read back and stored, from its warning lines
// in the current log file.
std::set<std::uint32_t> documents_stored_by_pass(const Rig& rig);

// Milliseconds of a duration, for the figures.
inline double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Waits for the `nth` event matching `match` from event index `from` on, while the client writes
// and for `grace` after it is `done`; whether the nth came.
bool wait_nth_event(Rig& rig, std::size_t from, const std::function<bool(std::string_view)>& match, int nth,
                    const std::atomic<bool>& done, std::chrono::milliseconds grace);

struct Outcome;

// After a kill: restarts the service (no stale lock, socket or half-written file may stop it),
// signs in and checks the invariants, recording the ready and pass times, every violation, and
// each lost document once per rig into `out` (violations through `fail`). Absent when the restart
// failed.
std::optional<Invariants> restart_and_check(Rig& rig, std::size_t stored_before, Outcome& out,
                                            const std::function<void(std::string)>& fail);

// ---------------------------------------------------------------------------------------------
// Trials, results and figures.

// What one trial observed, summed over trials into the figures table by `group`.
struct Outcome {
  std::string group;  // e.g. the kill point's name
  std::string road;   // the client road that wrote (crash trials), summed in a table of its own
  std::size_t trials = 1;
  std::size_t registered = 0;
  std::size_t stored = 0;
  std::size_t recovered = 0;
  std::size_t lost = 0;
  std::size_t duplicated = 0;
  std::size_t unknown = 0;        // requests without a reply
  // Faults, each also a failure: receipts stored (by their write or by the pass) without their
  // item rows; registered receipts whose drawer change is missing; shift closings that stored a
  // second Z report for their shift.
  std::size_t without_items = 0;
  std::size_t drawer_missed = 0;
  std::size_t repeated_z_reports = 0;
  std::vector<double> ready_ms;   // restart to REST answering
  std::vector<double> pass_ms;    // restart to the pass's end
  std::vector<std::string> failures;  // invariant violations, with the seed
};

struct TrialContext {
  std::uint64_t seed = 0;
  std::mt19937_64 random;
  Rig* rig = nullptr;  // the batch's rig (trials that need a fresh one make their own)
  bool verbose = false;
};

struct Trial {
  std::string name;   // "crash", "link", "operator", …
  bool in_short = true;  // part of fault_trials_short
  // Runs one trial with the context's seed; its outcome(s).
  std::function<std::vector<Outcome>(TrialContext&)> run;
  // Trials in one batch share a rig made with these options; none: the trial makes its own.
  std::optional<RigOptions> rig;
  std::size_t short_seeds = 3;  // seeds 1..n in --short
  std::size_t long_seeds = 50;  // seeds 1001.. in --long
  std::size_t batch = 25;       // seeds per fresh rig in --long (the drive grows)
};

// The table of trials: each file adds its rows at static initialisation via `register_trial`.
std::vector<Trial>& trials();
bool register_trial(Trial trial);

// The seam of client roads: ways to write a receipt that carries `marker`. The REST roads are
// built here; the 1C roads (one_c_roads.cpp) add theirs. Every road writes a cash sale of
// `kRoadCash` kopecks (the crash trial counts the drawer by it). Its reply is told as the REST
// interface's envelope: a body starting {"status":"ok" for a success, no response when the
// outcome is unknown (the service went away, the channel failed).
inline constexpr std::int64_t kRoadCash = 150;
struct ClientRoad {
  std::string name;
  std::function<Reply(const Rig&, const std::string& marker)> write;
  // false: a 1C road. It opens a device once after every start of the service (ids die with it)
  // and sends the sale without goods references, so the service stores no item row for it; the
  // road notes its markers with Rig::note_without_goods.
  bool goods_references = true;
  // The drives (RigOptions::ffd) it writes for: interfaces 2 and 3 register on an FFD 1.05 drive
  // only, the REST roads' bodies are FFD 1.2 documents.
  std::vector<std::uint8_t> drives{4};
  // The shared-memory roads: the same write sent while the service is down, with the device id
  // of the start that ended, over the channel mapping the killed service left. It must fail
  // without a reply, and the restarted service must never run it.
  std::function<Reply(const Rig&, const std::string& marker)> write_while_down;
};
std::vector<ClientRoad>& client_roads();
// The roads that write for the rig's drive, in the table's order.
std::vector<const ClientRoad*> roads_for(const Rig& rig);

// The seam of the log audit: values that must never appear in a log, each with how a trial makes
// the service meet it.
struct Secret {
  std::string name;
  std::string value;
  bool phone = false;  // also searched in its digit forms
};
std::vector<Secret>& audit_secrets();

// The buyer's values of the audit's table, for the day steps that send them.
struct AuditBuyer {
  std::string name, inn, birthday, document, address, email, phone;
};
const AuditBuyer& audit_buyer();

// The seam of the audit's day: further steps run on the day's rig after its own receipts, each
// making the service or the add-in meet the buyer's values. `marker` names the step's receipts
// (the audit looks for it in the logs, so that the search means something); `fail` records a
// step that did not do its work.
struct AuditStep {
  std::string name;
  std::function<void(Rig&, const std::string& marker, const std::function<void(std::string)>& fail)> run;
  bool addin = false;  // runs the add-in: its log folder must hold the step's request and reply
};
std::vector<AuditStep>& audit_day_steps();

// Prints a line on standard error, prefixed with the time since the program started.
void note(const std::string& text);

// "p50/max" in milliseconds.
std::string median_and_worst(std::vector<double> values);

}  // namespace fault_trials
