// Costs of the add-in beside what it cannot avoid:
//   - a GetDescription round trip through the fake host and the built library against the real
//     v3 channel server, beside the same "getVersion" exchange sent straight by the transport's
//     client (p99 of each, printed with their ratio);
//   - ProcessCheck with a 1 MiB check package (conversion, JSON, the two masked log lines, the
//     hand-over, and the channel), beside one mask of the same package alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "misc_util/sensetive_info.hpp"
#include "ormix_tessel_ext/test_support.hpp"
#include "percentile.hpp"
#include "shared_memory/client.hpp"

namespace {

using namespace ormix_tessel_ext;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kVersionReply = R"({"status":"ok","response":{"version":"4.0.2"}})";

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Description(benchmark::State& state) {
  platform::testing::TestNamespace names;
  ormix_tessel_ext::testing::ScriptedService service(ormix_tessel_ext::testing::ScriptedService::always(std::string(kVersionReply)));
  fake_1c_host::MemoryManager memory;
  auto component = fake_1c_host::Component::create(ormix_tessel_ext::testing::addin(), memory);
  std::vector<double> addin, direct;
  for (auto _ : state) {
    fake_1c_host::Params params;
    params.empty();
    auto result = fake_1c_host::empty_variant();
    auto start = Clock::now();
    component->extender()->CallAsFunc(1, &result, params.data(), 1);
    addin.push_back(micros(Clock::now() - start));
    start = Clock::now();
    auto client = tessel_shared_memory::v2::SharedMemoryClient::open();
    auto reply = client->exchange(R"({"version":"v3004","command":"getVersion"})");
    direct.push_back(micros(Clock::now() - start));
    benchmark::DoNotOptimize(reply);
  }
  const double a = test_measures::percentile(addin, 0.99), d = test_measures::percentile(direct, 0.99);
  state.counters["addin_p99_us"] = a;
  state.counters["direct_p99_us"] = d;
  state.counters["ratio"] = a / d;
}
BENCHMARK(Description)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BigReceipt(benchmark::State& state) {
  platform::testing::TestNamespace names;
  ormix_tessel_ext::testing::ScriptedService service(
      ormix_tessel_ext::testing::ScriptedService::always(R"({"status":"ok","response":{"response_xml":"<R DocumentNumber=\"11\"/>"}})"));
  fake_1c_host::MemoryManager memory;
  auto component = fake_1c_host::Component::create(ormix_tessel_ext::testing::addin(), memory);
  std::string package = R"(<CheckPackage><Parameters CustomerInfo="Иванов" CustomerINN="7707083893" /><Positions>)";
  while (package.size() < (1u << 20)) package += R"(<FiscalString Name="Товар с длинным названием" Quantity="1" />)";
  package += "</Positions></CheckPackage>";
  std::vector<double> addin, mask;
  for (auto _ : state) {
    fake_1c_host::Params params;
    params.wide("D").boolean(false).wide(package).empty();
    auto result = fake_1c_host::empty_variant();
    auto start = Clock::now();
    component->extender()->CallAsFunc(14, &result, params.data(), 4);
    addin.push_back(micros(Clock::now() - start));
    start = Clock::now();
    auto masked = misc_util::sensetive_info::mask(package);
    mask.push_back(micros(Clock::now() - start));
    benchmark::DoNotOptimize(masked);
  }
  const double a = test_measures::percentile(addin, 0.5), m = test_measures::percentile(mask, 0.5);
  state.counters["addin_p50_us"] = a;
  state.counters["mask_p50_us"] = m;
  state.counters["ratio"] = a / m;
}
BENCHMARK(BigReceipt)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
