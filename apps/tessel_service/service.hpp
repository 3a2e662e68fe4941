#pragma once
// The service's whole life: start-up, the server future, shut-down.
//
// Start-up, on the calling thread, in this order (a fatal failure ends it with kExitFatal):
//   the single-instance lock "ormix_tessel_service_lock" (held elsewhere: fatal, nothing
//   written); the runtime; the token and the stop flag; the configuration ("resources" merged
//   with "data"; unreadable: fatal); the port of the table "1c-service"; logging (fatal when the
//   log cannot be opened; from here on a fatal failure writes one failure record); the record
//   "Сервис для 1С версии 4.0.2"; "data/instance.lock" locked without waiting; the database and
//   its thread "db"; the register device and its connection from the table "kkt" (the register
//   is not contacted); the print templates; the service object and the context; the channel
//   threads; the tray (a failure is logged and the service runs without it); the server future.
//
// Shut-down, once the server future has completed or start-up has failed, of whatever start-up
// had begun: the tray; the stop flag; the channel threads, joined in order; then the database
// thread, stopped and joined (so that whatever a channel stored while it ended is written); the
// instance file; the runtime (tasks still on it are dropped); the single-instance lock, last: a
// stop command waits for exactly this.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_context.hpp"
#include "kkt_device/device.hpp"
#include "tessel_service/server.hpp"
#include "tessel_service/wiring.hpp"

namespace tessel_service {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 101;

// The program's version, as the start-up record gives it.
std::string_view version();

struct StartOptions {
  // The folder the service's relative paths start from ("resources", "data", the registration
  // utility's file). The program keeps its working folder; tests run in a scratch folder.
  std::filesystem::path root = ".";
  Wiring wiring = tessel_service::wiring();
  // Workers of the runtime; 0: one per core.
  std::size_t runtime_threads = 0;
  // The tray's window class; absent: the tray library's default. A class serves one tray per
  // process, so a process that starts the service more than once names a new one each time.
  std::optional<std::string> tray_class;
  // SIGINT and SIGTERM cancel the service's token (the program sets it; in-process runs don't).
  bool handle_signals = false;
  ServeOptions serve;
  // Called on the starting thread once the service context exists, before the channel threads
  // start.
  std::function<void(const ServiceContext&)> on_context;
};

// Runs the service until its token is cancelled (tray, stop route, a signal) and shuts it down.
// kExitOk after a normal shut-down. A start that cannot go on (another instance, a configuration
// that cannot be read, the log, the instance file, the database, a port that cannot be listened
// on, …) writes one line "tessel_service: <cause>" on standard error — and one failure record
// once logging is up — stops and joins whatever start-up had begun (the connect, the tasks, the
// threads, the runtime's workers) and gives kExitFatal. From the failure on, SIGINT and SIGTERM
// take their default action again: a signal during that exit ends the process at once.
int run(StartOptions options = {});

// The program's last step after run(), before exit(): waits at most `limit` for the blocking work
// that the stopped runtime left running (a register exchange, a file checksum) and ends the
// blocking pool's threads, so that no thread of the service runs while exit() destroys the
// program's static objects. When that cannot be had it says so on standard error and in the log
// and ends the process at once with `code` (std::_Exit); otherwise it returns `code`.
int finish_process(int code, std::chrono::milliseconds limit);

// Puts the register connection of the table "kkt" into `device` (a serial session, not opened),
// or empties it; sends nothing to the register. Never fails.
boost::asio::awaitable<void> init_device(kkt_device::Device device);

}  // namespace tessel_service
