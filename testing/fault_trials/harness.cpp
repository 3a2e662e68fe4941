/*
 * Runs the service under test, a register emulator and a fake operator as real child processes in
 * a scratch folder, then inspects the emulator's state file and the service's SQLite database
 * directly. Rig::create saves a fiscalised register state, picks the REST port, writes the config,
 * starts the fake operator (reading the ports it prints) and then the emulator, and connects to
 * the emulator's control socket; the service itself starts only through spawn_service or
 * start_service. After a kill, restart_and_check restarts the service, signs in and runs
 * check_after_restart. That check polls the database until every drive document above first_number
 * has a row, then looks for duplicates, receipts without item rows and drawer drift. The trial,
 * client-road and audit tables are function-local statics that other files fill at static
 * initialisation.
 */
#include "fault_trials/harness.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <span>
#include <sstream>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_device/report_test_support.hpp"
#include "platform/test_namespace.hpp"
#include "transform/ffd105_reader.hpp"
#include "transform/ffd12_reader.hpp"
#include "transform/registration_data.hpp"
#include "util/time.hpp"

namespace fault_trials {

namespace detail_harness {

// Steady-clock instant taken when this file's statics initialise; note() prints elapsed time from
// it.
const Clock::time_point program_start = Clock::now();
// Sequence number for rigs made in this process, folded into each rig's namespace; being atomic,
// concurrent creates each take a distinct value.
std::atomic<unsigned> rig_counter{0};

// The whole file as raw bytes; a file that cannot be opened yields an empty string, so pollers
// simply see nothing yet.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Truncates first and writes in binary, so the file holds exactly `text`.
void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The lines of a file that start with `prefix`.
std::vector<std::string> lines_starting(const std::filesystem::path& path, std::string_view prefix) {
  // Rereads the whole file on every call, so pollers see lines appended since the last call; a
  // missing file yields no lines.
  std::istringstream in(read_text(path));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

// The registered shop the drive starts with: its registration parameters as the register keeps
// them, so that the connect finds a fiscalised register.
transform::RegistrationData shop() {
  // These values must match what receipt_body and with_drive_registration put into documents, or
  // the register's data and the receipts disagree.
  transform::RegistrationData r;
  r.kktRegId = std::string(kkt_device::testing::kFittingRegId);
  r.userInn = "7707083893";
  r.user = "Shop";
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.autoMode = false;
  r.internetSign = false;
  r.offlineMode = false;
  r.taxationTypes = {0};
  r.markingSign = true;
  return r;
}

// The marker of a receipt or a correction receipt the drive holds: its first item's name; an
// FFD 1.05 correction without items carries it as its base document's number instead.
template <class Item, class Record>
std::string first_item_name(const Record& record) {
  // Empty when there are no items or the first item holds another variant alternative; an item
  // without a name also gives "".
  if (!record.items || record.items->empty()) return {};
  const auto* item = std::get_if<Item>(&record.items->front());
  return item ? item->name.value_or("") : std::string();
}

// Empty for TLV that does not parse or for a document that is neither a receipt nor a correction
// receipt.
std::string marker_ffd12(std::span<const std::uint8_t> tlv) {
  namespace d4 = docs_parser::ffd4;
  auto parsed = transform::parse_document_ffd12(tlv);
  if (!parsed) return {};
  if (const auto* receipt = std::get_if<d4::Receipt>(&*parsed)) return first_item_name<d4::Item>(*receipt);
  if (const auto* correction = std::get_if<d4::ReceiptCorrection>(&*parsed)) return first_item_name<d4::Item>(*correction);
  return {};
}

// Same as marker_ffd12 for FFD 1.05, except that a correction whose first item has no name falls
// back to its base document number.
std::string marker_ffd105(std::span<const std::uint8_t> tlv) {
  namespace d2 = docs_parser::ffd2;
  auto parsed = transform::parse_document_ffd105(tlv);
  if (!parsed) return {};
  if (const auto* receipt = std::get_if<d2::Receipt>(&*parsed)) return first_item_name<d2::Item>(*receipt);
  if (const auto* correction = std::get_if<d2::ReceiptCorrection>(&*parsed)) {
    if (auto name = first_item_name<d2::Item>(*correction); !name.empty()) return name;
    if (correction->correctionBase) return correction->correctionBase->correctionDocumentNumber.value_or("");
  }
  return {};
}

}  // namespace detail_harness

using detail_harness::read_text;

// Elapsed milliseconds shown as seconds with one decimal, e.g. 12345 ms since start prints "[
// 12.3s] text".
void note(const std::string& text) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - detail_harness::program_start);
  std::fprintf(stderr, "[%7.1fs] %s\n", static_cast<double>(ms.count()) / 1000.0, text.c_str());
}

// Taken by value so sorting leaves the caller's vector alone. With an even count it picks the
// upper middle: {10,40,20,30} sorts to 10,20,30,40, index 2, giving "30 / 40"; an empty vector
// gives "-".
std::string median_and_worst(std::vector<double> values) {
  if (values.empty()) return "-";
  std::ranges::sort(values);
  char text[64];
  std::snprintf(text, sizeof text, "%.0f / %.0f", values[values.size() / 2], values.back());
  return text;
}

// ---------------------------------------------------------------------------------------------

Programs Programs::from_build() {
  // Each path defaults to a macro defined at build time; a path whose macro is undefined stays
  // empty.
  Programs p;
#ifdef TESSEL_SERVICE_PROGRAM
  p.service = TESSEL_SERVICE_PROGRAM;
#endif
#ifdef KKT_EMULATOR_PROGRAM
  p.emulator = KKT_EMULATOR_PROGRAM;
#endif
#ifdef FAKE_OPERATOR_PROGRAM
  p.fake_operator = FAKE_OPERATOR_PROGRAM;
#endif
#ifdef SHM_PEER_PROGRAM
  p.shm_peer = SHM_PEER_PROGRAM;
#endif
#ifdef FAKE_1C_HOST_PROGRAM
  p.fake_1c_host = FAKE_1C_HOST_PROGRAM;
#endif
#ifdef ORMIX_TESSEL_EXT_SO
  p.addin = ORMIX_TESSEL_EXT_SO;
#endif
#ifdef TESSEL_SOURCE_DIR
  p.source_dir = TESSEL_SOURCE_DIR;
#endif
  // The environment variable wins over the build's source folder.
  if (const char* dir = std::getenv("TESSEL_SOURCE_DIR")) p.source_dir = dir;
  return p;
}

// Built once on first use; function-local static initialisation is thread-safe, and later edits
// through the reference persist for every caller.
Programs& programs() {
  static Programs p = Programs::from_build();
  return p;
}

// ---------------------------------------------------------------------------------------------

std::uint16_t free_port() {
  // Binding to port 0 makes the kernel choose; the port is read back and the socket closed.
  // Returns 0 when socket, bind or getsockname fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// An FFD 1.2 cash sale of `total` kopecks with one goods item named `marker`, wrapped as
// {"document":…,"items":[null]}.
std::string receipt_body(const std::string& marker, std::uint64_t total) {
  namespace d4 = docs_parser::ffd4;
  auto receipt = kkt_device::testing::cash_sale<d4::Receipt>(total, {kkt_device::testing::goods(marker, total)});
  // Set to the shop's INN and registration number so the printed forms find them.
  receipt.userInn = "7707083893";
  receipt.kktRegId = std::string(kkt_device::testing::kFittingRegId);
  receipt.operatorInn = "500100732259";
  receipt.fnsSiteUrl = "www.nalog.gov.ru";
  std::string out = "{\"document\":";
  d4::Document(receipt).serialize(out);
  // One goods reference (no catalogue good) for the one item: the item row job runs, so a
  // stored receipt without its item row tells of a write cut between its jobs.
  return out + ",\"items\":[null]}";
}

// Only stores the options and folder; create does all the setup, so a Rig always comes from
// create.
Rig::Rig(RigOptions options, std::filesystem::path root) : options_(std::move(options)), root_(std::move(root)) {}

std::expected<std::unique_ptr<Rig>, std::string> Rig::create(RigOptions options) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("fault_trials." + options.name + ".XXXXXX")).string();
  // mkdtemp rewrites the XXXXXX in place inside `pattern`'s buffer, so afterwards `pattern` names
  // the created folder.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected("cannot make a scratch folder");
  std::unique_ptr<Rig> rig(new Rig(std::move(options), pattern));
  // E.g. process 4242 making its third rig gives "fault_trials.4242.2."; the service gets it as
  // TESSEL_NAMESPACE and the destructor removes mappings by it.
  rig->namespace_ = "fault_trials." + std::to_string(::getpid()) + "." +
                    std::to_string(detail_harness::rig_counter++) + ".";
  std::filesystem::create_directories(rig->data());
  // Only linked when the source folder and its resources/ exist; otherwise the folder has no
  // resources.
  if (!programs().source_dir.empty() && std::filesystem::exists(programs().source_dir / "resources"))
    std::filesystem::create_directory_symlink(programs().source_dir / "resources", rig->root_ / "resources");

  // The drive: registered, documents up to 10, FFD as told.
  auto state = kkt_device::testing::fiscal_state(rig->options_.ffd, rig->options_.shift_open, 3,
                                                 detail_harness::shop(), rig->first_number_);
  // The shift's opening time is the current wall-clock Unix time, not the steady clock.
  state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix());
  // A register of interface 3.4, so that the 1C roads of that interface open a device on it.
  state.kkt.identification_version = "002";
  // Later documents carry the user's INN and the registration number, as the printed forms need.
  state = kkt_device::testing::with_drive_registration(std::move(state), *detail_harness::shop().userInn,
                                                       *detail_harness::shop().kktRegId);
  // Runs after every default, including the registration overlay, so a trial's changes win.
  if (rig->options_.adjust_state) rig->options_.adjust_state(state);
  // The state must be on disk before the emulator starts, because it loads it through --state.
  if (auto saved = kkt_emulator::save_state(state, rig->state_file()); !saved) return std::unexpected(saved.error());

  // Chosen before write_config, which writes this port into the service's config.
  rig->port_ = free_port();
  rig->write_config();
  // On failure the partly built rig goes out of scope, and its destructor stops any peer already
  // started and removes the folder.
  if (auto started = rig->start_peers(); !started) return std::unexpected(started.error());
  return rig;
}

// Order matters: the service is killed first, the control connection closed before the emulator
// gets SIGTERM, then the operator; the shared-memory mappings go by namespace even if the service
// never started.
Rig::~Rig() {
  if (service_) service_->stop(SIGKILL);
  control_.reset();
  if (emulator_) emulator_->stop(SIGTERM, 10s);
  if (operator_) operator_->stop(SIGTERM, 10s);
  // A killed service leaves its channels' mappings behind.
  platform::testing::remove_mappings(namespace_);
  if (!options_.keep_folder) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  } else {
    note("kept " + root_.string());
  }
}

// TOML with the REST port, the log level and a wired register on the emulator's pty; extra_config
// is appended verbatim, so a trial can add whole sections.
void Rig::write_config() const {
  std::string text = "[1c-service]\nport = " + std::to_string(port_) + "\n\n[logger]\nlog_level = \"" +
                     options_.log_level + "\"\n\n[kkt]\nmedia = \"WIRE\"\nwiredSerialName = \"" + link().string() +
                     "\"\n\n" + options_.extra_config;
  detail_harness::write_text(config_file(), text);
}

// The fake operator prints "ready K PORT" lines to operator_events(): kind 0 is the operator, 1
// the marking system, any other kind the key server. E.g. "ready 1 40123" sets marking_port_ to
// 40123.
std::expected<void, std::string> Rig::start_peers() {
  if (options_.operator_answering) {
    std::vector<std::string> args{programs().fake_operator.string(), "--kinds", options_.marking_peers ? "0,1,2" : "0"};
    if (!options_.operator_faults.empty()) {
      args.insert(args.end(), {"--faults", options_.operator_faults, "--seed", std::to_string(options_.operator_seed)});
    }
    auto started = Process::spawn({args, root_, operator_events(), root_ / "fake-operator.err", {}});
    if (!started) return std::unexpected(started.error());
    operator_ = std::move(*started);
    // Polls every 10 ms for at most 20 s; fails early, with its stderr, if the process ends.
    const auto until = Clock::now() + 20s;
    while (operator_port_ == 0) {
      for (const auto& line : detail_harness::lines_starting(operator_events(), "ready ")) {
        const auto port = static_cast<std::uint16_t>(std::stoul(line.substr(8)));
        (line[6] == '0' ? operator_port_ : line[6] == '1' ? marking_port_ : keys_port_) = port;
      }
      // Without marking peers only the operator's port is needed; with them all three ports must
      // be known.
      if (operator_port_ != 0 && (!options_.marking_peers || (marking_port_ != 0 && keys_port_ != 0))) break;
      if (!operator_->running() || Clock::now() > until)
        return std::unexpected("the fake operator did not start: " + read_text(root_ / "fake-operator.err"));
      std::this_thread::sleep_for(10ms);
    }
  } else {
    // The register's operator address then points at a port nothing listens on, so its operator
    // exchanges fail.
    operator_port_ = free_port();  // nobody listens there
  }
  return start_emulator();
}

// The emulator gets the pty link, state file, control socket and operator address; the marking and
// key addresses are added only when the fake operator reported a marking port.
std::expected<void, std::string> Rig::start_emulator() {
  std::vector<std::string> args{programs().emulator.string(), "--link",  link().string(),
                                "--state",                    state_file().string(), "--control",
                                control_socket().string(),    "--ofd-address",
                                "127.0.0.1:" + std::to_string(operator_port_)};
  if (options_.baud != 0) args.insert(args.end(), {"--baud", std::to_string(options_.baud)});
  // Without this flag the emulator rewrites the state file on every change.
  if (!options_.state_every_change) args.push_back("--state-at-exit");
  if (marking_port_ != 0)
    args.insert(args.end(), {"--ism-address", "127.0.0.1:" + std::to_string(marking_port_), "--keys-address",
                             "127.0.0.1:" + std::to_string(keys_port_)});
  const auto out = root_ / "kkt-emulator.out";
  // The output file is appended across restarts, so readiness means one more "ready " line than
  // before the spawn, not an old one.
  const auto before = detail_harness::lines_starting(out, "ready ").size();
  auto started = Process::spawn({args, root_, out, root_ / "kkt-emulator.err", {}});
  if (!started) return std::unexpected(started.error());
  emulator_ = std::move(*started);
  const auto until = Clock::now() + 20s;
  while (detail_harness::lines_starting(out, "ready ").size() == before) {
    if (!emulator_->running() || Clock::now() > until)
      return std::unexpected("the emulator did not start: " + read_text(root_ / "kkt-emulator.err"));
    std::this_thread::sleep_for(10ms);
  }
  // Connects only after the ready line, once the emulator has its control socket open.
  auto control = EmulatorControl::connect(control_socket());
  if (!control) return std::unexpected(control.error());
  control_ = std::move(*control);
  return {};
}

// Reuses the same arguments, so the new emulator loads the state file the old one left and serves
// the same link; the control connection is dropped before the SIGTERM.
std::expected<void, std::string> Rig::restart_emulator() {
  control_.reset();
  if (emulator_) emulator_->stop(SIGTERM, 10s);
  emulator_.reset();
  return start_emulator();
}

// Refuses while a service still runs; a finished one is discarded. Each start gets the rig's
// namespace and the Europe/Moscow time zone, bumps the epoch and sets up_.
std::expected<void, std::string> Rig::spawn_service() {
  if (service_ && service_->running()) return std::unexpected("the service still runs");
  service_.reset();
  auto started = Process::spawn({{programs().service.string()},
                                 root_,
                                 service_stdout(),
                                 service_stderr(),
                                 {{"TESSEL_NAMESPACE", namespace_}, {"TZ", "Europe/Moscow"}}});
  if (!started) return std::unexpected(started.error());
  service_ = std::move(*started);
  service_started_ = Clock::now();
  ++epoch_;
  up_ = true;
  return {};
}

// Polls GET /WebSocket/isSwitchedOn every 5 ms on a fresh client with a 2 s timeout; any reply
// counts. The returned time counts from the spawn, not from this call.
std::expected<Clock::duration, std::string> Rig::wait_service_ready(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (!service_ || !service_->running()) {
      // If the process already ended, its wait status is reported; -1 when none is available. Only
      // the last 3000 bytes of the log are kept in the message.
      const auto status = service_ ? service_->wait(0ms).value_or(-1) : -1;
      auto log = read_text(log_file());
      if (log.size() > 3000) log = log.substr(log.size() - 3000);
      return std::unexpected("the service ended (wait status " + std::to_string(status) + "); its log ends:\n" + log +
                             "\nstderr: " + read_text(service_stderr()));
    }
    service_fixture::HttpClient client(port_, 2s);
    if (auto reply = client.get("/WebSocket/isSwitchedOn"); reply) return Clock::now() - service_started_;
    if (Clock::now() >= until) return std::unexpected("the service's REST interface did not answer in time");
    std::this_thread::sleep_for(5ms);
  }
}

std::expected<Clock::duration, std::string> Rig::start_service(std::chrono::milliseconds limit) {
  if (auto spawned = spawn_service(); !spawned) return std::unexpected(spawned.error());
  return wait_service_ready(limit);
}

bool Rig::service_running() { return service_ && service_->running(); }
pid_t Rig::service_pid() const { return service_ ? service_->pid() : -1; }

// -1 when no service was ever spawned. up_ is cleared only after the process ended; the Process
// object stays, so service_pid still gives the old PID until the next spawn.
int Rig::kill_service(int signal, std::chrono::milliseconds limit) {
  if (!service_) return -1;
  const int status = service_->stop(signal, limit);
  up_ = false;
  return status;
}

std::expected<kkt_emulator::State, std::string> Rig::register_state() const {
  return kkt_emulator::load_state(state_file());
}

// ffd_current 4 chooses the FFD 1.2 parser, any other value FFD 1.05. Only documents of types 3
// and 31 get markers, and output follows the archive's iteration order.
std::expected<std::vector<DriveDocument>, std::string> Rig::drive_documents() const {
  auto state = register_state();
  if (!state) return std::unexpected(state.error());
  std::vector<DriveDocument> out;
  const bool ffd12 = state->fs_docs.ffd_current == 4;
  for (const auto& [number, stored] : state->archive.documents) {
    DriveDocument d{number, stored.type, {}, stored.confirmed};
    if (stored.type == 3 || stored.type == 31)
      d.marker = ffd12 ? detail_harness::marker_ffd12(stored.tlv) : detail_harness::marker_ffd105(stored.tlv);
    out.push_back(std::move(d));
  }
  return out;
}

// Notes the error and aborts the whole program when the database does not open; open_database lets
// callers handle it instead.
Database Rig::database() const {
  auto db = open_database();
  if (!db) {
    note(db.error());
    std::abort();
  }
  return std::move(*db);
}

// Each call opens its own client, so a timed-out write is never resent. `took` is measured even
// when no reply came, and exactly one of response and failure is filled.
Reply Rig::request(std::string_view method, std::string_view target, std::string body,
                   std::chrono::milliseconds timeout) const {
  Reply reply;
  const auto start = Clock::now();
  service_fixture::HttpClient client(port_, timeout);
  auto got = client.request(method, target, std::move(body));
  reply.took = Clock::now() - start;
  if (got) reply.response = std::move(*got);
  else reply.failure = got.error();
  return reply;
}

// The print flag only picks the target; both targets get the same body.
Reply Rig::write_receipt(const std::string& marker, bool print, std::uint64_t total) const {
  return request("POST", print ? "/Storage/documentWriteAndPrint4" : "/Storage/documentWrite4",
                 receipt_body(marker, total));
}

// Every line of the fake operator's output except its "ready " port announcements.
std::vector<std::string> Rig::operator_lines() const {
  std::istringstream in(read_text(operator_events()));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("ready ")) out.push_back(line);
  return out;
}

// The set is mutable behind a mutex, so code holding a const Rig, such as a road's write, can
// record markers from any thread.
void Rig::note_without_goods(const std::string& marker) const {
  std::lock_guard lock(bare_mutex_);
  bare_markers_.insert(marker);
}

bool Rig::without_goods(const std::string& marker) const {
  std::lock_guard lock(bare_mutex_);
  return bare_markers_.contains(marker);
}

// ---------------------------------------------------------------------------------------------

std::set<std::uint32_t> documents_stored_by_pass(const Rig& rig) {
  // "fiscal document N of drive D was registered but missing from the database: read back and stored"
  static constexpr std::string_view head = "fiscal document ";
  static constexpr std::string_view tail = "was registered but missing from the database: read back and stored";
  std::set<std::uint32_t> out;
  std::istringstream in(read_text(rig.log_file()));
  for (std::string line; std::getline(in, line);) {
    // Lines count only when they carry the tail text. from_chars reads the digits right after the
    // head and stops at the following space, so " of drive D" does not matter; lines where no
    // number parses are skipped.
    if (line.find(tail) == std::string::npos) continue;
    const auto at = line.find(head);
    if (at == std::string::npos) continue;
    const char* first = line.data() + at + head.size();
    std::uint32_t number = 0;
    if (auto [end, ec] = std::from_chars(first, line.data() + line.size(), number); ec == std::errc()) out.insert(number);
  }
  return out;
}

// Each attempt waits 50 ms. While the client is not done, misses are ignored forever; after done,
// a quiet spell longer than `grace` gives false. Each match resets the quiet timer and moves
// `from` past itself, so nth=2 needs two distinct events.
bool wait_nth_event(Rig& rig, std::size_t from, const std::function<bool(std::string_view)>& match, int nth,
                    const std::atomic<bool>& done, std::chrono::milliseconds grace) {
  std::optional<Clock::time_point> quiet_since;
  for (int k = 0; k < nth;) {
    auto at = rig.control().wait_event(from, match, 50ms);
    if (!at) {
      if (!done) continue;
      if (!quiet_since) quiet_since = Clock::now();
      if (Clock::now() - *quiet_since > grace) return false;
      continue;
    }
    quiet_since.reset();
    from = *at + 1;
    ++k;
  }
  return true;
}

// A failed login is reported but the checks still run. Lost documents are counted only the first
// time for this rig (reported_lost), and `duplicated` is overwritten rather than added to.
std::optional<Invariants> restart_and_check(Rig& rig, std::size_t stored_before, Outcome& out,
                                            const std::function<void(std::string)>& fail) {
  auto ready = rig.start_service(60s);
  if (!ready) {
    fail("restart: " + ready.error());
    return std::nullopt;
  }
  out.ready_ms.push_back(ms(*ready));
  if (auto login = rig.login(); !login.ok()) fail("login after the restart: " + login.text());

  auto checked = check_after_restart(rig, 30s, stored_before);
  // The pass time counts from the spawn: the ready time plus the check's own wait.
  out.pass_ms.push_back(ms(*ready) + ms(checked.pass_end));
  for (const auto& v : checked.violations) fail(v);
  for (const auto number : checked.lost) {
    if (rig.reported_lost.insert(number).second) {
      ++out.lost;
      fail("drive document " + std::to_string(number) + " has no row once the pass ended");
    }
  }
  out.duplicated = checked.duplicated;
  // The drawer after the pass: every stored receipt's cash booked once, nothing else moved.
  if (rig.drawer_baseline) {
    if (const auto gap = rig.drawer_gap(); gap && *gap != *rig.drawer_baseline)
      fail("the drawer balance is off its stored documents by " + std::to_string(*gap - *rig.drawer_baseline) +
           " kopecks");
  }
  return checked;
}

// Gives nothing if any code_id -1 row exists. Otherwise the cashbox sum less the signed cash of
// documents: codes 3, 4, 31, 41 add cash for operations 1 and 4 and subtract it for 2 and 3; -4
// adds; -5 and -6 subtract. E.g. cashbox 300, an operation-1 receipt of 150 and a -5 document of
// 50 give 300 − (150 − 50) = 200.
std::optional<std::int64_t> Rig::drawer_gap() {
  auto db = open_database();
  if (!db) return std::nullopt;
  auto corrections = db->value("SELECT count(*) FROM document WHERE code_id = -1");
  if (!corrections || *corrections != "0") return std::nullopt;
  auto gap = db->value(
      "SELECT (SELECT ifnull(sum(cash), 0) FROM cashbox) - ifnull((SELECT sum(CASE"
      " WHEN code_id IN (3, 4, 31, 41) THEN CASE WHEN operation_type_id IN (1, 4) THEN amount_cash"
      "   WHEN operation_type_id IN (2, 3) THEN -amount_cash ELSE 0 END"
      " WHEN code_id = -4 THEN amount_cash WHEN code_id IN (-5, -6) THEN -amount_cash ELSE 0 END) FROM document), 0)");
  if (!gap || gap->empty()) return std::nullopt;
  return std::stoll(*gap);
}

// 0 when the database does not open or the query gives nothing; counts distinct numbers with
// code_id above 0 and above the rig's first number.
std::size_t stored_drive_documents(Rig& rig) {
  auto db = rig.open_database();
  if (!db) return 0;
  auto count = db->value("SELECT count(DISTINCT fiscal_document_number) FROM document WHERE code_id > 0 AND "
                         "fiscal_document_number > " +
                         std::to_string(rig.first_number()));
  return count && !count->empty() ? std::stoul(*count) : 0;
}

// Violations collect in `out`; a state file that does not load or a database that does not open
// ends the checks early with what was found so far.
Invariants check_after_restart(Rig& rig, std::chrono::milliseconds pass_limit, std::size_t stored_before) {
  Invariants out;
  const auto start = Clock::now();
  auto add = [&](std::string text) { out.violations.push_back(std::move(text)); };

  // The peers' files parse.
  try {
    (void)toml::parse_file(rig.config_file().string());
  } catch (const std::exception& e) {
    add(std::string("config.toml does not parse: ") + e.what());
  }
  auto documents = rig.drive_documents();
  if (!documents) {
    add("the emulator's state does not load: " + documents.error());
    return out;
  }

  // No marker in two drive documents.
  std::map<std::string, int> markers;
  // Counted once per marker, at its second sighting: three documents with one marker add 1.
  for (const auto& d : *documents)
    if (!d.marker.empty() && ++markers[d.marker] == 2) {
      ++out.duplicated;
      add("marker " + d.marker + " is in two drive documents");
    }

  // Every registered document gets its row within the pass.
  std::set<std::uint32_t> registered;
  // Documents an earlier trial already counted lost are not waited for again.
  for (const auto& d : *documents)
    if (d.number > rig.first_number() && !rig.reported_lost.contains(d.number)) registered.insert(d.number);
  std::set<std::uint32_t> stored;
  // Polls every 20 ms until every awaited number has a row or pass_limit runs out; a round where
  // the database does not open counts nothing as stored.
  for (;;) {
    stored.clear();
    if (auto db = rig.open_database()) {
      if (auto rows = db->rows("SELECT DISTINCT fiscal_document_number FROM document WHERE code_id > 0 AND "
                               "fiscal_document_number > " +
                               std::to_string(rig.first_number()))) {
        for (const auto& row : *rows)
          if (!row[0].empty()) stored.insert(static_cast<std::uint32_t>(std::stoul(row[0])));
      }
    }
    if (std::ranges::includes(stored, registered) || Clock::now() - start > pass_limit) break;
    std::this_thread::sleep_for(20ms);
  }
  out.pass_end = Clock::now() - start;
  for (const auto number : registered)
    if (!stored.contains(number)) out.lost.push_back(number);
  const auto now_stored = registered.size() - out.lost.size();
  // E.g. 12 awaited, 1 lost: 11 stored now; with stored_before 9, recovered is 2. Never below 0.
  out.recovered = now_stored > stored_before ? now_stored - stored_before : 0;

  auto db = rig.open_database();
  if (!db) {
    add(db.error());
    return out;
  }
  // A failed query reports its error text instead of the check's result.
  if (auto integrity = db->value("PRAGMA integrity_check"); !integrity || *integrity != "ok")
    add("integrity check: " + (integrity ? *integrity : integrity.error()));
  // Groups by drive row and number, so the same number on two drives is not a duplicate.
  if (auto twice = db->rows("SELECT fiscal_drive_id, fiscal_document_number, count(*) FROM document WHERE code_id > 0 "
                            "AND fiscal_document_number IS NOT NULL GROUP BY 1, 2 HAVING count(*) > 1")) {
    for (const auto& row : *twice) {
      ++out.duplicated;
      add("document " + row[1] + " of drive row " + row[0] + " is stored " + row[2] + " times");
    }
  } else {
    add(twice.error());
  }
  // Receipts stored by their own write without their item row (those the missing-documents pass
  // stored carry no goods references by design, and so do those of the 1C roads: neither is
  // counted here).
  std::set<std::uint32_t> sent_bare;
  // Numbers of drive documents whose markers a road noted as sent without goods references.
  for (const auto& d : *documents)
    if (!d.marker.empty() && rig.without_goods(d.marker)) sent_bare.insert(d.number);
  // Receipts (code 3) with no document_item row count as faults only if neither the
  // missing-documents pass nor a road without goods references stored them; a failed query adds
  // nothing.
  if (auto bare = db->rows("SELECT d.fiscal_document_number FROM document d WHERE d.code_id = 3 AND "
                           "d.fiscal_document_number > " +
                           std::to_string(rig.first_number()) +
                           " AND NOT EXISTS (SELECT 1 FROM document_item i WHERE i.document_id = d.id)")) {
    const auto passed = documents_stored_by_pass(rig);
    for (const auto& row : *bare) {
      if (row[0].empty()) continue;
      const auto number = static_cast<std::uint32_t>(std::stoul(row[0]));
      if (!passed.contains(number) && !sent_bare.contains(number)) ++out.without_items;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

std::vector<Trial>& trials() {
  // Starts empty; register_trial calls made during static initialisation fill it.
  static std::vector<Trial> table;
  return table;
}

// Returns true so a file can register by initialising a namespace-scope bool.
bool register_trial(Trial trial) {
  trials().push_back(std::move(trial));
  return true;
}

// The two REST roads keep the defaults: goods references sent, FFD 1.2 drives only, and no
// write_while_down.
std::vector<ClientRoad>& client_roads() {
  static std::vector<ClientRoad> table{
      {"rest documentWrite4", [](const Rig& rig, const std::string& marker) { return rig.write_receipt(marker); }},
      {"rest documentWriteAndPrint4",
       [](const Rig& rig, const std::string& marker) { return rig.write_receipt(marker, true); }},
  };
  return table;
}

// Pointers into client_roads(), so they stay valid only while that vector does not grow.
std::vector<const ClientRoad*> roads_for(const Rig& rig) {
  std::vector<const ClientRoad*> out;
  for (const auto& road : client_roads())
    if (std::ranges::find(road.drives, rig.options().ffd) != road.drives.end()) out.push_back(&road);
  return out;
}

// Empty here; other files add the secrets.
std::vector<Secret>& audit_secrets() {
  static std::vector<Secret> table;
  return table;
}

// Empty here; other files add the day's steps.
std::vector<AuditStep>& audit_day_steps() {
  static std::vector<AuditStep> table;
  return table;
}

}  // namespace fault_trials
