#pragma once
// The stop command: a second run of the service program with "--stop" asks the running
// instance to stop through its HTTP stop route, then waits until the instance has released its
// single-instance lock.
//
//   int main(int argc, char** argv) {
//     if (service_control::is_stop_command(argc, argv))
//       return service_control::exit_code(service_control::stop_running_instance());
//     ...
//   }
//
// Exit codes: 0 when the instance released its lock, or when nothing listens and nobody holds
// the service's lock (nothing to stop); 1 for every other ending, so a failed stop is never
// reported as a success. Nothing is printed or logged.
//
// The instance's reply names its lock with the instance's own name-space prefix, so the command
// stops and waits for whichever instance answers on the port, whatever TESSEL_NAMESPACE the
// command itself runs under. Only the check for a lock left behind when nothing listens uses the
// command's own name space: there is no reply to name another.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace service_control {

// The first argument that selects the stop command, exactly.
inline constexpr std::string_view kStopArgument = "--stop";
// The service's single-instance lock (a platform::NamedLock name). Its stop route answers the
// lock's system-wide name: this name behind the instance's TESSEL_NAMESPACE.
inline constexpr std::string_view kServiceLockName = "ormix_tessel_service_lock";

// Whether the command line (argv[0] the program) asks for the stop command: the first argument
// is exactly "--stop"; later arguments do not matter.
bool is_stop_command(int argc, const char* const* argv);

// Whether a stop reply's (trimmed) body has the form of an instance's lock name: kServiceLockName
// behind a name-space prefix, possibly empty, of ASCII letters, digits, ".", "-" and "_", with no
// ".." anywhere. Whatever answers on the port chooses the body, so no other name is opened.
bool is_instance_lock_name(std::string_view name);

struct StopOptions {
  std::uint16_t port = 9401;  // never the configured one: the stop command reads no configuration
  // Limits the wait for the reply head, and then once more the reading of the body.
  std::chrono::milliseconds request_timeout{30000};
  std::chrono::milliseconds poll_interval{100};
  // Counted from the moment the lock was opened.
  std::chrono::milliseconds lock_wait_limit{30000};
  // Waited after a reply that could not be used, before ending.
  std::chrono::milliseconds fallback_pause{2000};
};

enum class StopOutcome {
  Stopped,           // the lock the reply named was taken (released by the instance, or free)
  NothingRunning,    // connection refused, and nobody holds the service's lock
  RefusedWhileHeld,  // connection refused, yet the service's lock is held (or cannot be checked)
  RequestFailed,     // no reply head: a time-out or a broken connection
  BadStatus,         // a reply status outside 200..299
  BodyUnreadable,    // the body could not be read in time (after the pause)
  EmptyBody,         // nothing but white space in the body (after the pause)
  LockUnopenable,    // no instance's lock name, or a lock that cannot be opened (after the pause)
  LockStillHeld,     // the lock was still held when the wait limit ran out
};

// 0 for Stopped and NothingRunning, 1 otherwise.
int exit_code(StopOutcome outcome);

// Sends POST /stop with an empty body to 127.0.0.1:port (Host "localhost:port"), reads the
// reply's body as the system-wide name of the instance's lock (its name space included; this
// process's TESSEL_NAMESPACE plays no part), and polls that lock until it can be taken or the
// limit runs out. A body that is no instance's lock name (is_instance_lock_name) is not opened.
StopOutcome stop_running_instance(const StopOptions& options = {});

}  // namespace service_control
