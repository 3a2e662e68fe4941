// Costs of the add-in beside what it cannot avoid:
//   - a GetDescription round trip through the fake host and the built library against the real
//     v3 channel server, beside the same "getVersion" exchange sent straight by the transport's
//     client (p99 of each, printed with their ratio; and the ratio of the p50 of this thread's
//     processor time, cpu_p50_ratio, which a busy machine disturbs less);
//   - ProcessCheck with a 1 MiB check package beside one mask of the same package alone: the
//     whole call (its exchange over the channel included) and the add-in's own work (conversion,
//     JSON, the masked log lines, the hand-over), which is the call less the same request sent
//     straight by the transport's client right after it (p50 of each, with their ratios; the
//     same in this thread's processor time, own_cpu_ratio, which a busy machine disturbs less).
// The add-in logs at its default level, debug, into a data folder of the benchmark's own.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "misc_util/sensetive_info.hpp"
#include "ormix_tessel_ext/command.hpp"
#include "ormix_tessel_ext/test_support.hpp"
#include "percentile.hpp"
#include "shared_memory/client.hpp"

namespace {

using namespace ormix_tessel_ext;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kVersionReply = R"({"status":"ok","response":{"version":"4.0.2"}})";

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// This thread's processor time in microseconds: what a step costs itself, whatever else the
// machine runs meanwhile (the server's thread is not counted, nor waiting for it).
double thread_cpu_micros() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The add-in's data folder (its log among it) lies in a temporary folder while the program runs;
// set before the library's first call, which reads it.
class BenchDataHome {
 public:
  BenchDataHome() : root_(std::filesystem::temp_directory_path() / ("ormix-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~BenchDataHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

void use_bench_data_home() { static const BenchDataHome home; }

void Description(benchmark::State& state) {
  use_bench_data_home();
  platform::testing::TestNamespace names;
  ormix_tessel_ext::testing::ScriptedService service(ormix_tessel_ext::testing::ScriptedService::always(std::string(kVersionReply)));
  fake_1c_host::MemoryManager memory;
  auto component = fake_1c_host::Component::create(ormix_tessel_ext::testing::addin(), memory);
  std::vector<double> addin, direct, addin_cpu, direct_cpu;
  for (auto _ : state) {
    fake_1c_host::Params params;
    params.empty();
    auto result = fake_1c_host::empty_variant();
    auto start = Clock::now();
    double cpu = thread_cpu_micros();
    component->extender()->CallAsFunc(1, result.host(), params.data(), 1);
    addin_cpu.push_back(thread_cpu_micros() - cpu);
    addin.push_back(micros(Clock::now() - start));
    // The channel opened, used and closed, as the add-in does for each request.
    start = Clock::now();
    cpu = thread_cpu_micros();
    {
      auto client = tessel_shared_memory::v2::SharedMemoryClient::open();
      auto reply = client->exchange(R"({"version":"v3004","command":"getVersion"})");
      benchmark::DoNotOptimize(reply);
    }
    direct_cpu.push_back(thread_cpu_micros() - cpu);
    direct.push_back(micros(Clock::now() - start));
  }
  const double a = test_measures::percentile(addin, 0.99), d = test_measures::percentile(direct, 0.99);
  state.counters["addin_p99_us"] = a;
  state.counters["direct_p99_us"] = d;
  state.counters["ratio"] = a / d;
  state.counters["cpu_p50_ratio"] =
      test_measures::percentile(addin_cpu, 0.5) / test_measures::percentile(direct_cpu, 0.5);
}
BENCHMARK(Description)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BigReceipt(benchmark::State& state) {
  use_bench_data_home();
  platform::testing::TestNamespace names;
  ormix_tessel_ext::testing::ScriptedService service(
      ormix_tessel_ext::testing::ScriptedService::always(R"({"status":"ok","response":{"response_xml":"<R DocumentNumber=\"11\"/>"}})"),
      false);
  fake_1c_host::MemoryManager memory;
  auto component = fake_1c_host::Component::create(ormix_tessel_ext::testing::addin(), memory);
  std::string package = R"(<CheckPackage><Parameters CustomerInfo="Иванов" CustomerINN="7707083893" /><Positions>)";
  while (package.size() < (1u << 20)) package += R"(<FiscalString Name="Товар с длинным названием" Quantity="1" />)";
  package += "</Positions></CheckPackage>";
  std::string request;
  client_3_4::process_receipt("D", false, package).write(request);
  std::vector<double> addin, own, mask, own_cpu, mask_cpu;
  for (auto _ : state) {
    fake_1c_host::Params params;
    params.wide("D").boolean(false).wide(package).empty();
    auto result = fake_1c_host::empty_variant();
    auto start = Clock::now();
    double cpu = thread_cpu_micros();
    component->extender()->CallAsFunc(14, result.host(), params.data(), 4);
    const double call = micros(Clock::now() - start), call_cpu = thread_cpu_micros() - cpu;
    addin.push_back(call);
    start = Clock::now();
    cpu = thread_cpu_micros();
    {
      auto client = tessel_shared_memory::v2::SharedMemoryClient::open();
      auto reply = client->exchange(request);
      benchmark::DoNotOptimize(reply);
    }
    own_cpu.push_back(call_cpu - (thread_cpu_micros() - cpu));
    own.push_back(call - micros(Clock::now() - start));
    start = Clock::now();
    cpu = thread_cpu_micros();
    auto masked = misc_util::sensetive_info::mask(package);
    mask_cpu.push_back(thread_cpu_micros() - cpu);
    mask.push_back(micros(Clock::now() - start));
    benchmark::DoNotOptimize(masked);
  }
  const double a = test_measures::percentile(addin, 0.5), o = test_measures::percentile(own, 0.5),
               m = test_measures::percentile(mask, 0.5);
  state.counters["addin_p50_us"] = a;
  state.counters["own_p50_us"] = o;
  state.counters["mask_p50_us"] = m;
  state.counters["ratio"] = a / m;
  state.counters["own_ratio"] = o / m;
  state.counters["own_cpu_ratio"] =
      test_measures::percentile(own_cpu, 0.5) / test_measures::percentile(mask_cpu, 0.5);
}
BENCHMARK(BigReceipt)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
