#pragma once
// For benchmarks against the kkt-emulator program on its pty at 115200 baud: the program started
// in a scratch folder of its own, a serial transport that counts the bytes crossing it in both
// directions, and the comparison of the measured time with the time those bytes take on a
// 115200 baud line (10 bits a byte); run_sync comes along. Needs Google Benchmark and
// KKT_EMULATOR_PROGRAM (see emulator_program.hpp).
//
// The counters a benchmark reports: "bytes", both directions of the last run; "wire_ms", the mean
// wire time of a run; "ratio", measured time over wire time, all runs together; "best_ratio", the
// fastest run's (least disturbed by other load).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kkt_emulator/emulator_program.hpp"
#include "kkt_emulator/run_sync.hpp"
#include "kkt_emulator/state.hpp"
#include "kkt_session/session.hpp"
#include "platform/serial_transport.hpp"

namespace kkt_emulator::testing {

// The line speed the emulator is started with and the wire time is reckoned at.
inline constexpr int kBenchBaud = 115200;

// The serial port, counting the bytes that cross it.
class CountingTransport final : public platform::Transport {
 public:
  explicit CountingTransport(std::string port) : port_(std::move(port)) {}

  std::size_t bytes() const { return bytes_; }
  void reset() { bytes_ = 0; }

  std::expected<void, platform::TransportError> open(std::chrono::nanoseconds timeout) override {
    return port_.open(timeout);
  }
  std::expected<void, platform::TransportError> set_timeout(std::chrono::nanoseconds timeout) override {
    return port_.set_timeout(timeout);
  }
  void close() override { port_.close(); }
  bool is_open() const override { return port_.is_open(); }
  std::expected<std::size_t, platform::IoError> read(std::span<std::uint8_t> buffer) override {
    auto n = port_.read(buffer);
    if (n) bytes_ += *n;
    return n;
  }
  std::expected<std::size_t, platform::IoError> write(std::span<const std::uint8_t> data) override {
    auto n = port_.write(data);
    if (n) bytes_ += *n;
    return n;
  }
  std::expected<void, platform::IoError> flush() override { return port_.flush(); }
  std::expected<void, platform::IoError> discard_input() override { return port_.discard_input(); }

 private:
  platform::SerialTransport port_;
  std::size_t bytes_ = 0;
};

// kkt-emulator --baud 115200 serving its pty at dir()/kkt, without a state file (saving the state
// after every command would be the emulator's cost, not the register's). A failure to start skips
// the benchmark with its reason (state.error_occurred() tells). The program is stopped and the
// folder removed when this ends: declare it before everything that uses the link.
class PtyEmulator {
 public:
  // The scratch folder is `name`.XXXXXX in the temporary folder. Given a `start` state (a drive
  // with a prepared archive), the program starts from it through a state file, which it writes
  // again only when a command changes the state.
  PtyEmulator(benchmark::State& state, std::string_view name, const State* start = nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      state.SkipWithError("mkdtemp");
      return;
    }
    dir_ = pattern;
    std::vector<std::string> args{"--link", link(), "--baud", std::to_string(kBenchBaud)};
    if (start) {
      const auto file = (dir_ / "state.json").string();
      if (!save_state(*start, file)) {
        state.SkipWithError("cannot write the emulator's state file");
        return;
      }
      args.insert(args.end(), {"--state", file});
    }
    program_ = std::make_unique<EmulatorProgram>(std::move(args));
    if (program_->read_line().empty()) state.SkipWithError("kkt-emulator did not start");
  }
  ~PtyEmulator() {
    if (program_) program_->stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  PtyEmulator(const PtyEmulator&) = delete;
  PtyEmulator& operator=(const PtyEmulator&) = delete;

  // The scratch folder, free for the benchmark's own files too.
  const std::filesystem::path& dir() const { return dir_; }
  // The pty's link.
  std::string link() const { return (dir_ / "kkt").string(); }

  // A session on the pty whose transport counts its bytes; `counter` is left pointing at that
  // transport, which the session owns (it lives as long as the session and its moves do).
  kkt_session::Session counting_session(CountingTransport*& counter) const {
    auto counting = std::make_unique<CountingTransport>(link());
    counter = counting.get();
    return kkt_session::Session(std::move(counting));
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<EmulatorProgram> program_;
};

// The measured times and the wire times of a benchmark's runs, and the counters made of them.
class WireTimes {
 public:
  // One run of `elapsed` seconds that moved `bytes` bytes over the line.
  void add(double elapsed, std::size_t bytes) {
    const double run_wire = static_cast<double>(bytes) * 10.0 / kBenchBaud;
    measured_ += elapsed;
    wire_ += run_wire;
    best_ratio_ = std::min(best_ratio_, elapsed / run_wire);
    bytes_ = bytes;
  }

  void report(benchmark::State& state) const {
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes_));
    state.counters["wire_ms"] = benchmark::Counter(wire_ * 1000 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(measured_ / wire_);
    state.counters["best_ratio"] = benchmark::Counter(best_ratio_);
  }

 private:
  double measured_ = 0;
  double wire_ = 0;
  double best_ratio_ = 1e9;
  std::size_t bytes_ = 0;
};

// Runs `operation` once per iteration of `state` (a benchmark with manual time), timing it and
// counting the bytes it moves on `transport`, then reports the counters. `operation` gives the
// text of its failure, which skips the benchmark, or nothing.
template <class Operation>
void measure_against_wire(benchmark::State& state, CountingTransport& transport, Operation operation) {
  WireTimes times;
  for (auto _ : state) {
    transport.reset();
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> failure = operation();
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failure) return state.SkipWithError(failure->c_str());
    state.SetIterationTime(elapsed);
    times.add(elapsed, transport.bytes());
  }
  times.report(state);
}

}  // namespace kkt_emulator::testing
