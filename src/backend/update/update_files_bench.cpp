// The update subsystem's heavy file work: hashing a 256 MiB file, downloading a 256 MiB archive
// from the loopback fake back office (streamed: the resident memory must barely grow), and
// unpacking a 100 MiB deflated installer. Rates are reported as bytes per second.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/update/download.hpp"
#include "backend/update/paths.hpp"
#include "backend/update/unpack.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "fake_backoffice/release_archive.hpp"
#include "fake_backoffice/update_routes.hpp"

namespace backend::update::detail_update_bench {

constexpr std::uint64_t kMiB = 1024 * 1024;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "update_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Bytes that deflate about as well as a program does (neither all alike nor random).
std::string filler(std::uint64_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed;
  for (std::uint64_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    out[i] = static_cast<char>((state >> 24) % 40 + ((i / 4096) % 2 ? 'A' : 'a'));
  }
  return out;
}

void write_big_file(const std::filesystem::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string block = filler(kMiB, 7);
  for (std::uint64_t written = 0; written < size; written += block.size()) out.write(block.data(), block.size());
}

// Starts a new peak of the resident memory at its current size.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory of the process since the last reset, in KiB.
std::uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

void FileMd5Of256MiB(benchmark::State& state) {
  Scratch dir;
  const auto file = dir.path() / "big";
  write_big_file(file, 256 * kMiB);
  for (auto _ : state) {
    auto sum = file_md5(file);
    if (!sum) state.SkipWithError("file_md5 failed");
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 256 * kMiB));
}
BENCHMARK(FileMd5Of256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole download operation: fetch over HTTPS from the loopback fake, then the sum check.
void DownloadOf256MiB(benchmark::State& state) {
  Scratch dir;
  const auto served = dir.path() / "served.zip";
  write_big_file(served, 256 * kMiB);
  const auto sum = file_md5(served);
  fake_backoffice::TestPki pki;
  fake_backoffice::FakeBackoffice fake(&pki);
  fake.on(fake_backoffice::release_path("9"), [&served](const fake_backoffice::RecordedRequest&) {
    fake_backoffice::Reply reply = fake_backoffice::Reply::archive("");
    reply.body_file = served;
    return reply;
  });
  const backoffice::BackofficeClient client(fake.api_address(), std::nullopt, {.ca_file = pki.ca_file()});
  const UpdateStateRelease release{"9", *sum, "9", "n", "false", "false"};
  const auto data = dir.path() / "data";
  std::uint64_t growth_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(data);
    reset_peak_resident();
    const auto before = peak_resident_kib();
    state.ResumeTiming();
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, download(client, data, release), boost::asio::use_future);
    io.run();
    auto archive = done.get();
    if (!archive) state.SkipWithError(archive.error().text().c_str());
    state.PauseTiming();
    growth_kib = std::max(growth_kib, peak_resident_kib() - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 256 * kMiB));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth_kib) / 1024.0;
}
BENCHMARK(DownloadOf256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void UnpackOf100MiB(benchmark::State& state) {
  Scratch dir;
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data / "updates" / "releases");
  {
    const std::string installer = filler(100 * kMiB, 11);
    fake_backoffice::archives::write_zip(data / "updates" / "releases" / "5.zip", {{"up2.exe", installer}});
  }
  for (auto _ : state) {
    auto installer = unpack_installer(data, "5.zip");
    if (!installer) state.SkipWithError(installer.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 100 * kMiB));
  state.counters["archive_MiB"] =
      static_cast<double>(std::filesystem::file_size(data / "updates" / "releases" / "5.zip")) / kMiB;
}
BENCHMARK(UnpackOf100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace backend::update::detail_update_bench
