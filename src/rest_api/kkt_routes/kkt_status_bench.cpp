// The two progress polls of the register group, GET /Kkt/report/fdStatus and
// GET /Kkt/getUpdateFirmwareState, from 8 concurrent keep-alive clients over loopback, 20 000
// requests a run (2 500 each), against the service in-process (the kkt-emulator program on its
// pty, a real database). Counters: p50_ms and p99_ms of one request as the client sees it.
//
//   Idle            nothing else runs
//   RegisterHeld    the register lock is held all run long (as a firmware update or a multi-step
//                   register operation holds it) while another client keeps the link busy with
//                   clock reads
//   FirmwareUpdate  a real firmware update of a large image over a line paced at 19200 baud runs
//                   all along (its task holds the register lock and replaces the progress record)
//   ArchiveBuild    archive report builds of a registered drive over a line paced at 19200 baud,
//                   one after another all along (each reads the drive document by document)
//
// The polls copy their record under a short mutex and never wait for the register, so all three
// should stay far below 5 ms at the 99th percentile.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/firmware/test_files.hpp"
#include "backend/reports/archive/archive_script.hpp"
#include "service_fixture/service_fixture.hpp"
#include "util/async.hpp"
#include "percentile.hpp"

namespace rest_api::kkt_routes::detail_status_bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 8;
constexpr int kRequestsPerRun = 20'000;

service_fixture::Options options(std::vector<std::string> emulator_args = {}) {
  service_fixture::Options o;
  o.log_level = "info";
  o.emulator_args = std::move(emulator_args);
  return o;
}

// One run: kClients threads, each with its own keep-alive connection, alternating the two polls.
// Latencies in milliseconds, all clients together; empty when a request failed.
std::vector<double> poll_run(std::uint16_t port) {
  std::vector<std::vector<double>> per_client(kClients);
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      service_fixture::HttpClient client(port, 5s);
      auto& out = per_client[c];
      out.reserve(kRequestsPerRun / kClients);
      for (int i = 0; i < kRequestsPerRun / kClients; ++i) {
        const auto start = Clock::now();
        auto reply = client.get(i % 2 == 0 ? "/Kkt/report/fdStatus" : "/Kkt/getUpdateFirmwareState");
        const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!reply || reply->status != 200) {
          failed = true;
          return;
        }
        out.push_back(took);
      }
    });
  }
  for (auto& t : threads) t.join();
  if (failed) return {};
  std::vector<double> all;
  for (auto& part : per_client) all.insert(all.end(), part.begin(), part.end());
  return all;
}

using test_measures::percentile;

void measure(benchmark::State& state, std::uint16_t port) {
  std::vector<double> all;
  for (auto _ : state) {
    auto run = poll_run(port);
    if (run.empty()) {
      state.SkipWithError("a poll failed");
      return;
    }
    all.insert(all.end(), run.begin(), run.end());
  }
  state.counters["p50_ms"] = percentile(all, 0.50);
  state.counters["p99_ms"] = percentile(all, 0.99);
  state.counters["requests"] = static_cast<double>(all.size());
}

void Idle(benchmark::State& state) {
  service_fixture::ServiceFixture service(options());
  if (!service.ready()) {
    state.SkipWithError(service.failure().c_str());
    return;
  }
  measure(state, service.port());
}

using service_fixture::hold_register;

void RegisterHeld(benchmark::State& state) {
  service_fixture::ServiceFixture service(options());
  if (!service.ready()) {
    state.SkipWithError(service.failure().c_str());
    return;
  }
  auto context = service.context();
  auto held = std::make_shared<std::atomic<bool>>(false);
  util::CancellationToken release;
  boost::asio::co_spawn(context->runtime->executor(), hold_register(context->service_object, held, release),
                        boost::asio::detached);
  while (!held->load()) std::this_thread::sleep_for(1ms);
  std::atomic<bool> stop{false};
  std::thread link_load([&] {
    service_fixture::HttpClient client(service.port());
    while (!stop) (void)client.get("/Kkt/getTime");
  });
  measure(state, service.port());
  stop = true;
  link_load.join();
  release.cancel();
}

void FirmwareUpdate(benchmark::State& state) {
  service_fixture::ServiceFixture service(options({"--baud", "19200"}));
  if (!service.ready()) {
    state.SkipWithError(service.failure().c_str());
    return;
  }
  // An image large enough to keep the paced line busy for minutes.
  backend::firmware::testing::FileBuilder file;
  file.version = "9.9.9";
  file.image.assign(2'000'000, 0x5a);
  const auto bytes = file.build();
  std::filesystem::create_directories(service.data() / "firmware");
  service_fixture::write_file(service.data() / "firmware" / "big.bin", std::string(bytes.begin(), bytes.end()));
  service_fixture::HttpClient client(service.port());
  const auto started = client.post("/Kkt/updateFirmware", "");
  if (!started || started->body != R"({"status":"ok","response":null})") {
    state.SkipWithError("the update did not start");
    return;
  }
  measure(state, service.port());
  const auto progress = client.get("/Kkt/getUpdateFirmwareState");
  std::string label = progress ? progress->body : progress.error();
  const auto log = service.log_text();
  if (const auto at = log.find("[backend::firmware]"); at != std::string::npos) label += " | " + log.substr(at, 200);
  state.SetLabel(label);
}

void ArchiveBuild(benchmark::State& state) {
  // A registered drive with a shift of 60 receipts: each build reads them one by one.
  backend::reports::archive::testing::ArchiveScript script(1'699'999'980);
  script.registration({.ffd_version = 4});
  script.shift_opening(1);
  for (int i = 0; i < 60; ++i) script.receipt(3, 1, 100 + static_cast<std::uint64_t>(i));
  script.shift_closing(1);
  service_fixture::Options o = options({"--baud", "19200"});
  o.register_state = script.state;
  service_fixture::ServiceFixture service(std::move(o));
  if (!service.ready()) {
    state.SkipWithError(service.failure().c_str());
    return;
  }
  const auto path = (service.data() / "archive.report").string();
  std::atomic<bool> stop{false};
  std::atomic<int> builds{0};
  // Starts a new build whenever the last one has ended, so one runs all through the measurement.
  std::thread builder([&] {
    service_fixture::HttpClient client(service.port());
    while (!stop) {
      const auto status = client.get("/Kkt/report/fdStatus");
      const bool ended = status && (status->body.find(R"("state":"done")") != std::string::npos ||
                                    status->body.find(R"("state":"error")") != std::string::npos);
      if (ended && client.post("/Kkt/report/fdBuild", path)) ++builds;
      std::this_thread::sleep_for(5ms);
    }
  });
  while (builds == 0) std::this_thread::sleep_for(1ms);
  measure(state, service.port());
  stop = true;
  builder.join();
  state.counters["builds"] = builds.load();
  const auto last = service_fixture::HttpClient(service.port()).get("/Kkt/report/fdStatus");
  state.SetLabel(last ? last->body : last.error());
}

BENCHMARK(Idle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RegisterHeld)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FirmwareUpdate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ArchiveBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace rest_api::kkt_routes::detail_status_bench
