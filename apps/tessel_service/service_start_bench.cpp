// The service's start, and its memory when idle, against the kkt-emulator program on its pty
// (unpaced) and the fake operator:
//   StartToRestReady       from the start-up's first step to the first answered REST request, on
//                          an existing, migrated database (the start-up list in-process)
//   IdleResidentMemory     the program's resident memory (VmRSS) once it serves and idles

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "fake_operator/fake_operator.hpp"
#include "service_fixture/service_fixture.hpp"

extern char** environ;

namespace tessel_service::detail_start_bench {

using namespace std::chrono_literals;

// Asks until the REST API answers; whether it did within `limit`.
bool rest_answers(std::uint16_t port, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  service_fixture::HttpClient client(port, 2s);
  for (;;) {
    auto reply = client.get("/WebSocket/isSwitchedOn");
    if (reply && reply->status == 200) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
}

service_fixture::Options bench_options() {
  service_fixture::Options options;
  options.start = false;
  options.log_level = "info";
  options.adjust = [](StartOptions& start) { start.runtime_threads = 0; };  // one per core, as the program
  return options;
}

void StartToRestReady(benchmark::State& state) {
  service_fixture::ServiceFixture service(bench_options());
  // The first start creates and migrates the database; the measured ones find it.
  if (!service.start()) {
    state.SkipWithError(service.failure().c_str());
    return;
  }
  service.stop();
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    if (!service.start() || !rest_answers(service.port())) {
      state.SkipWithError(service.failure().c_str());
      return;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(elapsed.count());
    service.stop();
  }
}
BENCHMARK(StartToRestReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The value of "VmRSS:" in /proc/<pid>/status, in kB.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void IdleResidentMemory(benchmark::State& state) {
  // The fixture's folder, register and peers, with the program in place of the in-process run.
  auto options = bench_options();
  const std::uint16_t program_port = fake_operator::unused_port();
  options.port = program_port;
  service_fixture::ServiceFixture service(std::move(options));
  const auto folder = service.root().string();
  std::string program = TESSEL_SERVICE_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid <= 0) {
    state.SkipWithError("the program did not start");
    return;
  }
  const std::uint16_t port = program_port;
  const bool serving = service.wait_for_log("start server at ") && rest_answers(port);
  if (!serving) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    state.SkipWithError("the program did not come to serve");
    return;
  }
  long kb = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(3s);  // idle: the start's work is over
    kb = resident_kb(pid);
  }
  state.counters["VmRSS_MB"] = static_cast<double>(kb) / 1024.0;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
BENCHMARK(IdleResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace tessel_service::detail_start_bench
