// tessel_service: the fiscal register service for 1C and the REST clients.
//
//   tessel_service           runs the service in the working folder ("resources", "data") until
//                            the tray's "Выключить", POST /stop, SIGINT or SIGTERM
//   tessel_service --stop    stops the running instance on port 9401 and waits until it has ended
//
// Exit codes: 0 after a normal shut-down or a successful stop; 101 when the service cannot start
// (another instance runs, the configuration or the log cannot be read, the port is taken, …),
// with one line on standard error naming the cause; 1 when a stop failed. Otherwise the service
// writes only its log, data/logs/ormix_kkt.log.

#include <chrono>

#include <malloc.h>

#include "service_control/stop.hpp"
#include "tessel_service/service.hpp"
#include "util/log.hpp"

namespace {

// Blocking work left by the stopped runtime is a register exchange or a file checksum: it ends
// well within this.
constexpr std::chrono::milliseconds kLastWorkLimit{1500};

}  // namespace

int main(int argc, char** argv) {
  if (service_control::is_stop_command(argc, argv))
    return service_control::exit_code(service_control::stop_running_instance());
  // The service runs some twenty threads; by default the allocator gives most of them an arena of
  // their own, and each arena keeps what a large body or reply left free in it. Two arenas hold
  // a long day's memory to a level instead of a sum over the threads.
  mallopt(M_ARENA_MAX, 2);
  // Until the service's log is set up, records have nowhere to go.
  util::log::set_level(util::log::Level::off);
  tessel_service::StartOptions options;
  options.handle_signals = true;
  const int code = tessel_service::run(std::move(options));
  return tessel_service::finish_process(code, kLastWorkLimit);
}
