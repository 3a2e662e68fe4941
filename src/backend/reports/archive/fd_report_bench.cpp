// The fiscal-drive reading report of a 2 000-document archive, built by the report task against
// kkt-emulator --baud 115200 on its pty, compared with the time its register exchanges take on
// the line (see pty_bench.hpp for "bytes", "wire_ms", "ratio" and "best_ratio"). Beside it the
// resident memory: "rss_growth_kb", the highest resident size during a build over the size
// before it (the worst run), "file_kb" the report's size, and "growth_over_file" the two divided.
//
// The archive: a registration report, shifts of eighteen receipts each between their opening and
// closing, every document confirmed by the operator (so each asks for its receipt too), and from
// document 1 001 on a change of registration after which receipts answer in the extended form.
// The emulator starts from that state; the commands of the report only read it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "backend/pty_service_bench.hpp"
#include "backend/reports/archive/archive_script.hpp"
#include "backend/reports/archive/build.hpp"
#include "kkt_emulator/pty_bench.hpp"

namespace {

using backend::reports::ArchiveReportState;
using backend::reports::archive::testing::ArchiveScript;
using backend::reports::archive::testing::RegistrationScript;
using kkt_emulator::testing::run_sync;

constexpr std::uint32_t kDocuments = 2000;
constexpr std::uint32_t kChangeOfRegistration = 1001;
constexpr std::uint32_t kReceiptsPerShift = 18;

kkt_emulator::State archive_of_2000() {
  ArchiveScript s(1704067200);  // 2024-01-01 03:00 Moscow
  const auto last = [&s] { return s.state.fs.last_document_number; };
  s.registration({});
  std::uint16_t shift = 0;
  while (last() < kDocuments) {
    if (last() + 1 == kChangeOfRegistration) {
      s.registration({.reason = RegistrationScript::Reason::Ffd12});
      s.extended_receipts_from(kChangeOfRegistration);
      continue;
    }
    // A shift closes before the change of registration and by the last document.
    const std::uint32_t end = last() < kChangeOfRegistration ? kChangeOfRegistration - 1 : kDocuments;
    if (end - last() < 3) {
      s.receipt(3, 1, 12345);
      continue;
    }
    s.shift_opening(++shift);
    for (std::uint32_t i = 0; i < kReceiptsPerShift && last() + 1 < end; ++i) {
      s.receipt(3, 1, 10000 + i, true, {{1031, 10000 + i}, {1102, 1667}});
    }
    s.shift_closing(shift);
  }
  return s.state;
}

// Resident sizes of this process from /proc/self/status, in bytes: "VmRSS" now, "VmHWM" the peak.
std::size_t status_bytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

// Makes the peak resident size start again from the present one.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

void BM_FdReportOf2000Documents(benchmark::State& state) {
  const auto start = archive_of_2000();
  backend::testing::PtyService bench(state, "fd-report-bench", &start);
  if (state.error_occurred()) return;
  const backend::Backend& service = *bench.service;
  const auto path = (bench.emulator.dir() / "fd_report.bin").string();
  // The first exchange opens what every later one finds open (the blocking pool, the loggers).
  if (!run_sync(service.kkt.fs_get_status())) return state.SkipWithError("the register does not answer");

  std::size_t growth = 0;
  std::size_t file_size = 0;
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto guard = service.report_lock->try_lock();
    if (!guard) return "the report lock is held";
    service.archive_report->set(ArchiveReportState::starting());
    const bool peak_reset = reset_peak();
    const std::size_t before = status_bytes("VmRSS");
    run_sync(backend::reports::archive::build_report(service, std::move(*guard), path));
    const std::size_t peak = status_bytes(peak_reset ? "VmHWM" : "VmRSS");
    const auto ended = service.archive_report->get();
    if (ended != ArchiveReportState::done()) return "the build ended in error: " + ended.description;
    file_size = std::filesystem::file_size(path);
    growth = std::max(growth, peak > before ? peak - before : 0);
    return std::nullopt;
  });
  if (state.error_occurred()) return;
  state.counters["file_kb"] = benchmark::Counter(static_cast<double>(file_size) / 1024);
  state.counters["rss_growth_kb"] = benchmark::Counter(static_cast<double>(growth) / 1024);
  state.counters["growth_over_file"] = benchmark::Counter(static_cast<double>(growth) / static_cast<double>(file_size));
}

BENCHMARK(BM_FdReportOf2000Documents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
