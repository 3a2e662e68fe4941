// The channel against what it is made of, between two real processes (the peer program serves or
// bounces, this process is the client):
//   - a 1 KiB request and reply over a chunked channel, against one event set and awaited each
//     way: p99 of each (counter p99_us);
//   - 16 MiB each way (bytes_per_second counts the 16 MiB once per exchange), against memcpy of
//     16 MiB in this process.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/test_namespace.hpp"
#include "shared_memory/client.hpp"
#include "testing/child_program.hpp"
#include "testing/percentile.hpp"

namespace {

namespace tsm = tessel_shared_memory;
// 16 × 1024 × 1024 = 16'777'216 bytes, used both for each channel message and for the memcpy
// baseline.
constexpr std::size_t kBigMessage = 16 * 1024 * 1024;

// Prepends the peer program's path to the arguments and aborts unless the peer's first line is
// exactly "ready\n", so no measurement starts before the peer reports it is set up.
std::unique_ptr<test_programs::ChildProgram> start_peer(std::vector<std::string> args) {
  args.insert(args.begin(), SHM_PEER_PROGRAM);
  auto peer = std::make_unique<test_programs::ChildProgram>(std::move(args));
  if (peer->read_line() != "ready\n") std::abort();
  return peer;
}

// Elapsed steady-clock time as fractional microseconds, so sub-microsecond differences survive
// into the percentiles.
double microseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_EventRoundTrip(benchmark::State& state) {
  platform::testing::TestNamespace name_space;
  auto peer = start_peer({"bounce", "--name", "bounce"});
  // A 4-byte mapping that carries only two events. They are added in order, so the first is event
  // 0 and the second is event 1.
  auto config = platform::MappingConfig::make("bounce", 4);
  (void)config->add_event();
  (void)config->add_event();
  auto mapping = platform::SharedMapping::open(*config);
  if (!mapping) std::abort();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // One round trip: set event 0 for the bouncing peer, then wait up to a second for event 1. Any
    // failure aborts, because a missed bounce would leave a meaningless sample.
    if (!mapping->set(0) || !mapping->wait(1, std::chrono::seconds(1))) std::abort();
    times.push_back(microseconds_since(start));
  }
  // Percentiles are taken over every iteration's sample, not over per-batch averages.
  state.counters["p99_us"] = test_measures::percentile(times, 0.99);
  state.counters["p50_us"] = test_measures::percentile(times, 0.5);
}
// A fixed 20000 iterations gives the p99 enough samples. Real time is used because the client
// spends most of the round trip waiting rather than on the CPU.
BENCHMARK(BM_EventRoundTrip)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Channel1KiB(benchmark::State& state) {
  platform::testing::TestNamespace name_space;
  auto peer = start_peer({"serve-echo", "--name", "channel"});
  auto client = tsm::v2::SharedMemoryClient::open("channel");
  if (!client) std::abort();
  const std::string request(1024, 'r');
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto reply = client->exchange(request);
    // Only the reply's size is checked, keeping the comparison cost out of the timed loop.
    if (!reply || reply->size() != request.size()) std::abort();
    times.push_back(microseconds_since(start));
  }
  state.counters["p99_us"] = test_measures::percentile(times, 0.99);
  state.counters["p50_us"] = test_measures::percentile(times, 0.5);
}
BENCHMARK(BM_Channel1KiB)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Channel16MiBEachWay(benchmark::State& state) {
  platform::testing::TestNamespace name_space;
  auto peer = start_peer({"serve-echo", "--name", "channel"});
  auto client = tsm::v2::SharedMemoryClient::open("channel");
  if (!client) std::abort();
  const std::string request(kBigMessage, 'r');
  for (auto _ : state) {
    auto reply = client->exchange(request);
    if (!reply || reply->size() != request.size()) std::abort();
  }
  // The 16 MiB is counted once per exchange even though it travels both ways, so the rate compares
  // directly with one memcpy.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigMessage));
}
BENCHMARK(BM_Channel16MiBEachWay)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Memcpy16MiB(benchmark::State& state) {
  std::vector<char> from(kBigMessage, 'm'), to(kBigMessage);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBigMessage);
    // DoNotOptimize and ClobberMemory stop the compiler from treating the copy as dead and
    // removing it.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigMessage));
}
BENCHMARK(BM_Memcpy16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
