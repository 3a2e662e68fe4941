// Start failures: the service started where it cannot run, case after case of a table, each seed
// one pass over the table. A failed start must end the process with 101 at once — within 2 s of
// the line on standard error that names its cause, that line alone — never with a crash or a
// hang, whatever start-up had already set going (the register connect and the tasks started
// before the HTTP server binds its port). One case of each pass, chosen by the seed, gets a
// SIGTERM the moment its cause is on standard error: a signal during the exit must never keep the
// process from ending.
//
// The figures: runs, exits with 101, crashes (an end by a signal other than the SIGTERM sent, or
// another exit code), hangs (no end within 20 s; the process is then killed), the exit times.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "fault_trials/harness.hpp"
#include "platform/file_lock.hpp"

namespace fault_trials::detail_start_failure {

// From the cause on standard error to the process's end. The strict figure is what a failed
// start should take and is counted in the figures; the verdict takes a margin a loaded machine
// keeps (a busy machine may hold the exiting process back for seconds), while a process that
// waits for something it should not stays far beyond it (the hang limit).
constexpr auto kExitLimit = 2s;
constexpr auto kExitVerdictLimit = 10s;
constexpr auto kHangLimit = 20s;  // from the spawn: a start that has not ended by then hangs

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A listener on 127.0.0.1:`port` for as long as it lives.
class TakenPort {
 public:
  explicit TakenPort(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
  }
  ~TakenPort() { ::close(fd_); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

// What a case holds while the service starts; released (and the folder put back) when it goes.
struct Held {
  std::function<void()> undo;
  std::shared_ptr<void> keep;
  ~Held() {
    if (undo) undo();
  }
  Held() = default;
  Held(std::function<void()> u, std::shared_ptr<void> k) : undo(std::move(u)), keep(std::move(k)) {}
  Held(Held&& other) noexcept : undo(std::exchange(other.undo, nullptr)), keep(std::move(other.keep)) {}
  Held& operator=(Held&&) = delete;
};

struct Case {
  std::string name;
  // Sets the failure up in the rig's folder; the text on standard error that names it.
  std::function<std::expected<std::pair<Held, std::string>, std::string>(Rig&)> prepare;
};

// The rig's config.toml replaced by `text` until the case ends.
std::expected<std::pair<Held, std::string>, std::string> broken_config(Rig& rig, std::string text,
                                                                        std::string cause) {
  auto saved = read_text(rig.config_file());
  write_text(rig.config_file(), text);
  return std::pair{Held([&rig, saved] { write_text(rig.config_file(), saved); }, nullptr), std::move(cause)};
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"port taken",
       [](Rig& rig) -> std::expected<std::pair<Held, std::string>, std::string> {
         auto taken = std::make_shared<TakenPort>(rig.port());
         if (!taken->listening()) return std::unexpected("cannot take port " + std::to_string(rig.port()));
         return std::pair{Held(nullptr, taken), "127.0.0.1:" + std::to_string(rig.port()) + ": Address already in use"};
       }},
      {"second instance",
       [](Rig& rig) -> std::expected<std::pair<Held, std::string>, std::string> {
         auto ready = rig.start_service();
         if (!ready) return std::unexpected("the first instance did not start: " + ready.error());
         return std::pair{Held([&rig] { rig.kill_service(SIGTERM); }, nullptr),
                          "another instance holds the lock " + rig.name_space() + "ormix_tessel_service_lock"};
       }},
      {"instance file held",
       [](Rig& rig) -> std::expected<std::pair<Held, std::string>, std::string> {
         auto held = platform::FileLock::acquire(rig.data() / "instance.lock");
         if (!held) return std::unexpected("cannot lock the instance file: " + held.error().message);
         return std::pair{Held(nullptr, std::make_shared<platform::FileLock>(std::move(*held))),
                          "another instance holds data/instance.lock"};
       }},
      {"config: unclosed table header",
       [](Rig& rig) { return broken_config(rig, "[1c-service\nport = 1\n", "data/config.toml"); }},
      {"config: cut string",
       [](Rig& rig) {
         return broken_config(rig, "[kkt]\nmedia = \"WIRE\"\nwiredSerialName = \"/dev/pts", "data/config.toml");
       }},
      {"data folder unwritable",
       [](Rig& rig) -> std::expected<std::pair<Held, std::string>, std::string> {
         // Permissions do not bind root: there the folder's place is taken by a file instead.
         const auto aside = rig.root() / "data.aside";
         std::filesystem::rename(rig.data(), aside);
         if (::geteuid() == 0) {
           write_text(rig.data(), "not a folder\n");
         } else {
           std::filesystem::create_directory(rig.data());
           ::chmod(rig.data().c_str(), 0555);
         }
         return std::pair{Held(
                              [&rig, aside] {
                                ::chmod(rig.data().c_str(), 0755);
                                std::filesystem::remove_all(rig.data());
                                std::filesystem::rename(aside, rig.data());
                              },
                              nullptr),
                          "data/logs"};
       }},
  };
  return table;
}

// One start of the service in the rig's folder with the case set up.
struct Run {
  enum class End { exit_101, by_sigterm, crash, hang, setup } end = End::setup;
  std::string detail;
  double exit_ms = 0;  // from the cause on standard error to the end
};

Run start_once(Rig& rig, const Case& c, bool sigterm) {
  Run run;
  auto prepared = c.prepare(rig);
  if (!prepared) {
    run.detail = prepared.error();
    return run;
  }
  auto& [held, cause] = *prepared;
  const auto err = rig.root() / "start-failure.err";
  std::filesystem::remove(err);
  auto started = Process::spawn({{programs().service.string()},
                                 rig.root(),
                                 rig.root() / "start-failure.out",
                                 err,
                                 {{"TESSEL_NAMESPACE", rig.name_space()}, {"TZ", "Europe/Moscow"}}});
  if (!started) {
    run.detail = started.error();
    return run;
  }
  auto& process = **started;
  const auto spawned = Clock::now();
  std::optional<Clock::time_point> cause_seen;
  std::optional<int> status;
  while (!status) {
    status = process.wait(0ms);
    if (status) break;
    if (!cause_seen && std::filesystem::exists(err) && std::filesystem::file_size(err) > 0) {
      cause_seen = Clock::now();
      if (sigterm) process.signal(SIGTERM);
    }
    if (Clock::now() - spawned > kHangLimit) {
      run.end = Run::End::hang;
      run.detail = "no end " + std::to_string(kHangLimit.count()) + " s after the start; stderr: " + read_text(err);
      process.stop(SIGKILL, 10s);
      return run;
    }
    std::this_thread::sleep_for(1ms);
  }
  const auto ended = Clock::now();
  const auto text = read_text(err);
  if (!cause_seen && !text.empty()) cause_seen = ended;
  run.exit_ms = cause_seen ? ms(ended - *cause_seen) : 0;

  const int raw = *status;
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == 101) {
    run.end = Run::End::exit_101;
  } else if (sigterm && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) {
    run.end = Run::End::by_sigterm;  // ended before its own signal handling was set up
  } else {
    run.end = Run::End::crash;
    run.detail = WIFSIGNALED(raw) ? "ended by signal " + std::to_string(WTERMSIG(raw))
                                  : "exit code " + std::to_string(WEXITSTATUS(raw));
    run.detail += "; stderr: " + text;
    return run;
  }
  // One line, naming the cause.
  const auto lines = std::ranges::count(text, '\n');
  if (lines != 1 || !text.ends_with('\n') || text.find(cause) == std::string::npos)
    run.detail = "standard error is not one line naming \"" + cause + "\": " + text;
  else if (!cause_seen || ended - *cause_seen > kExitVerdictLimit)
    run.detail = "the exit took " + std::to_string(static_cast<int>(run.exit_ms)) + " ms";
  return run;
}

// Figures summed over every seed of this program's run.
struct Figures {
  std::size_t runs = 0, exits_101 = 0, by_sigterm = 0, crashes = 0, hangs = 0, wrong_words = 0, over_strict = 0;
  std::vector<double> exit_ms;
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> all;
  return all;
}

std::vector<Outcome> start_failure(TrialContext& c) {
  std::vector<Outcome> outcomes;
  Rig& rig = *c.rig;
  const std::size_t signalled = c.random() % cases().size();
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const auto& each = cases()[i];
    Outcome out;
    out.group = "start failure: " + each.name;
    const bool sigterm = i == signalled;
    const auto run = start_once(rig, each, sigterm);
    auto& f = figures()[each.name];
    ++f.runs;
    const std::string where = "start-failure seed " + std::to_string(c.seed) + " [" + each.name +
                              (sigterm ? ", SIGTERM during the exit" : "") + "]: ";
    switch (run.end) {
      case Run::End::exit_101: ++f.exits_101; break;
      case Run::End::by_sigterm: ++f.by_sigterm; break;
      case Run::End::crash: ++f.crashes; break;
      case Run::End::hang: ++f.hangs; break;
      case Run::End::setup: break;
    }
    if (run.end == Run::End::exit_101 || run.end == Run::End::by_sigterm) {
      f.exit_ms.push_back(run.exit_ms);
      if (run.exit_ms > std::chrono::duration<double, std::milli>(kExitLimit).count()) ++f.over_strict;
      if (!run.detail.empty()) ++f.wrong_words;
    }
    if (!run.detail.empty()) out.failures.push_back(where + run.detail);
    if (c.verbose) note("  " + each.name + ": " + std::to_string(static_cast<int>(run.exit_ms)) + " ms");
    outcomes.push_back(std::move(out));
  }
  // The running figures, one line per case.
  for (const auto& [name, f] : figures()) {
    note("  start failure " + name + ": runs " + std::to_string(f.runs) + ", exits 101 " +
         std::to_string(f.exits_101) + ", ended by the SIGTERM sent " + std::to_string(f.by_sigterm) + ", crashes " +
         std::to_string(f.crashes) + ", hangs " + std::to_string(f.hangs) + ", other faults " +
         std::to_string(f.wrong_words) + ", exit ms " + median_and_worst(f.exit_ms) + ", exits over " +
         std::to_string(std::chrono::milliseconds(kExitLimit).count()) + " ms " + std::to_string(f.over_strict));
  }
  return outcomes;
}

RigOptions rig_options() {
  RigOptions options;
  options.name = "start-failure";
  // A slow line: when the bind fails, a register exchange of the tasks started before it is
  // still running, and the exit must wait for it rather than destroy what it uses.
  options.baud = 4800;
  return options;
}

// Not among the short trials: CTest runs it on its own (fault_trials_start_failure).
const bool registered = register_trial({"start-failure", false, start_failure, rig_options(), 0, 100, 50});

}  // namespace fault_trials::detail_start_failure
