// The trials' process and link plumbing: spawning and ending peer programs, reading the service's
// database file, and the register emulator's control socket.

#include "fault_trials/harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// The harness's own environment, read as the base of every child's environment.
extern char** environ;

namespace fault_trials {
// Copies the arguments and environment into local vectors, because posix_spawn takes non-const
// char pointers that must stay valid until it returns. argv[0] is used as the path as given, since
// posix_spawn does no PATH search.
std::expected<std::unique_ptr<Process>, std::string> Process::spawn(const Launch& launch) {
  std::vector<std::string> args = launch.args;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The environment: ours with the launch's variables over it.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // An inherited entry is dropped only when it starts with a launch key followed at once by '='.
    // For example, key "TZ" drops "TZ=UTC" but keeps "TZONE=x". Launch keys absent from environ
    // are simply appended below.
    const bool replaced = std::ranges::any_of(launch.env, [&](const auto& kv) {
      return entry.starts_with(kv.first) && entry.size() > kv.first.size() && entry[kv.first.size()] == '=';
    });
    if (!replaced) env_text.emplace_back(entry);
  }
  for (const auto& [key, value] : launch.env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty path means /dev/null, so the child never shares the harness's own standard streams.
  const std::string out = launch.out.empty() ? "/dev/null" : launch.out.string();
  const std::string err = launch.err.empty() ? "/dev/null" : launch.err.string();
  const std::string in = launch.in.empty() ? "/dev/null" : launch.in.string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  // Appended, not truncated: runs that reuse the same output path add to what is already there.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so the opens above resolve relative paths
  // against the harness's directory, not the launch folder.
  if (!launch.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
  // Its own process group: a signal to the harness's group (Ctrl-C) is the harness's to pass on.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // With a process group of 0, the child's pid becomes its group id. The empty signal mask means
  // the child starts with nothing blocked, whatever the spawning thread had blocked.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence strerror(failed).
  const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::unexpected("cannot start " + args[0] + ": " + std::strerror(failed));
  return std::unique_ptr<Process>(new Process(pid));
}

// A child that was never reaped is killed and reaped here, so neither it nor a zombie outlives the
// object.
Process::~Process() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Polls exactly once. A finished child is reaped here and its status cached.
bool Process::running() { return !wait(0ms).has_value(); }

void Process::signal(int number) const {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

// Polls waitpid with WNOHANG every 2 ms until the child is reaped or the limit passes. The status
// is cached because a reaped pid cannot be waited on again.
std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto until = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      return status_;
    }
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

// Returns the raw waitpid status, to be read with WIFEXITED and the like. It is -1 only when even
// SIGKILL plus 60 s did not reap the child.
int Process::stop(int number, std::chrono::milliseconds limit) {
  signal(number);
  if (auto status = wait(limit)) return *status;
  signal(SIGKILL);
  return wait(60s).value_or(-1);
}

// ---------------------------------------------------------------------------------------------

std::expected<Database, std::string> Database::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // Read-only and without SQLITE_OPEN_CREATE, so a missing file is an error rather than a new
  // empty database.
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still yield a handle carrying the message; closing a null handle does
    // nothing.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected("the database does not open: " + text);
  }
  // Reads retry for up to 5 s while the service holds a write lock, instead of failing at once
  // with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  return Database(db);
}

// The source is left null, so exactly one object closes the handle.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}
Database::~Database() { sqlite3_close(db_); }

// Only the first statement in `sql` is run. Every column is read as text, and NULL becomes "", so
// NULL and an empty string look alike. A step error discards the rows already read.
std::expected<std::vector<std::vector<std::string>>, std::string> Database::rows(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db_)) + " in " + sql);
  std::vector<std::vector<std::string>> out;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = sqlite3_column_text(statement, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    out.push_back(std::move(row));
  }
  // The message is taken before finalize, which can reset it.
  std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  sqlite3_finalize(statement);
  if (!error.empty()) return std::unexpected(error + " in " + sql);
  return out;
}

std::expected<std::string, std::string> Database::value(const std::string& sql) {
  auto got = rows(sql);
  if (!got) return std::unexpected(got.error());
  // No rows and a NULL or empty first cell all give "".
  if (got->empty() || got->front().empty()) return std::string();
  return got->front().front();
}

// ---------------------------------------------------------------------------------------------

namespace detail_harness {

int connect_unix(const std::filesystem::path& path) {
  // Close-on-exec keeps spawned children from inheriting the control connection.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto text = path.string();
  // sun_path must hold the path plus its terminator; longer paths are refused rather than cut.
  if (text.size() >= sizeof address.sun_path) {
    ::close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_line(int fd, const std::string& line) {
  std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // harness. The loop covers partial sends.
    const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// `buffer` keeps bytes past the newline for the next call, so each fd needs its own buffer. On end
// of stream a partial line stays in the buffer and nullopt is returned.
std::optional<std::string> read_line(int fd, std::string& buffer) {
  for (;;) {
    if (const auto end = buffer.find('\n'); end != std::string::npos) {
      auto line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace detail_harness

std::expected<std::unique_ptr<EmulatorControl>, std::string> EmulatorControl::connect(
    const std::filesystem::path& socket) {
  std::unique_ptr<EmulatorControl> control(new EmulatorControl());
  // Two connections to one socket: one carries request and answer pairs, the other becomes the
  // event stream.
  control->request_fd_ = detail_harness::connect_unix(socket);
  control->event_fd_ = detail_harness::connect_unix(socket);
  if (control->request_fd_ < 0 || control->event_fd_ < 0)
    return std::unexpected("the emulator's control socket does not answer at " + socket.string());
  std::string buffer;
  if (!detail_harness::send_line(control->event_fd_, "events") ||
      detail_harness::read_line(control->event_fd_, buffer) != "ok")
    return std::unexpected("the emulator's event stream did not start");
  // Bytes read past the "ok" reply move into the reader's buffer, so events already sent are kept.
  // The raw pointer stays valid because the destructor joins the thread first.
  control->reader_ = std::thread([raw = control.get(), rest = std::move(buffer)]() mutable {
    raw->request_buffer_.clear();
    for (;;) {
      auto line = detail_harness::read_line(raw->event_fd_, rest);
      if (!line) break;
      {
        std::lock_guard lock(raw->mutex_);
        // An event's index in events_ is what wait_event returns.
        raw->events_.push_back({Clock::now(), std::move(*line)});
      }
      raw->changed_.notify_all();
    }
  });
  return control;
}

EmulatorControl::~EmulatorControl() {
  // shutdown makes the reader's blocked recv return 0 so the thread ends. The fd is closed only
  // after the join, so its number cannot be reused while the reader still reads it.
  if (event_fd_ >= 0) ::shutdown(event_fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  if (event_fd_ >= 0) ::close(event_fd_);
  if (request_fd_ >= 0) ::close(request_fd_);
}

// Any answer other than "ok" becomes the error text.
std::expected<void, std::string> EmulatorControl::request(const std::string& line) {
  if (!detail_harness::send_line(request_fd_, line)) return std::unexpected("the control socket is closed");
  auto answer = detail_harness::read_line(request_fd_, request_buffer_);
  if (!answer) return std::unexpected("the control socket closed");
  if (*answer == "ok") return {};
  return std::unexpected(*answer);
}

// Returns the index of the first matching event at or after `from`; pass that index + 1 to find a
// later one. `match` runs with mutex_ held, so it must not call event_count or events_since.
std::optional<std::size_t> EmulatorControl::wait_event(std::size_t from,
                                                       const std::function<bool(std::string_view)>& match,
                                                       std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::size_t at = from;
  const auto until = Clock::now() + limit;
  for (;;) {
    for (; at < events_.size(); ++at)
      if (match(events_[at].text)) return at;
    if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
      // One last scan after the timeout catches events that came with the final notification.
      for (; at < events_.size(); ++at)
        if (match(events_[at].text)) return at;
      return std::nullopt;
    }
  }
}

std::size_t EmulatorControl::event_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<EmulatorControl::EventLine> EmulatorControl::events_since(std::size_t from) const {
  std::lock_guard lock(mutex_);
  // An index at or past the end gives an empty copy.
  if (from >= events_.size()) return {};
  return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()};
}

}  // namespace fault_trials
