// A 100-item FFD 1.2 receipt through the documentWrite4 route (read the body, check the drive's
// format, validate, register, read back, store the document with its 100 item rows, answer)
// against kkt-emulator --baud 115200 on its pty and a real storage.sqlite, compared with the time
// its bytes take on a 115200 baud line in both directions (10 bits a byte). The bytes are counted
// on the transport itself, so every register exchange of the write is in them. "ratio": measured
// time over wire time, all runs together; "best_ratio": the fastest run's.
//
// Beside it, in the same run and on the same disk: the 99th percentile of storing that receipt
// (save_document4: the document row and its item rows) and of one fsync of a small file. The
// database keeps the journal settings it opens with (SQLite's defaults).
//
// The emulator runs without a state file: saving its state after every command would be the
// emulator's cost, not the register's. The drive is registered in FFD 1.2 and its shift opened
// once before the runs; the service connects and signs in as at start-up.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "backend/document/save.hpp"
#include "backend/pty_service_bench.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_emulator/pty_bench.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/parse.hpp"
#include "rest_api/storage_routes.hpp"

namespace {

namespace d4 = docs_parser::ffd4;

constexpr int kItems = 100;

using kkt_emulator::testing::run_sync;

transform::RegistrationData registration() {
  transform::RegistrationData r;
  r.kktRegId = "0000000001054223";
  r.user = "Shop";
  r.userInn = "7707083893";
  r.autoMode = false;
  r.offlineMode = false;
  r.taxationTypes = {0};
  r.markingSign = true;
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  return r;
}

// Registration report (FFD 1.2), the register's copy of it, and an open shift.
bool fiscalise(const kkt_device::Device& device) {
  auto report = kkt_device::testing::shop_registration_report();
  report.userInn = "7707083893";
  report.kktRegId = "0000000001054223";
  report.offlineMode = false;
  return run_sync(kkt_device::testing::register_and_open_shift(device, std::move(report), registration())).has_value();
}

// The documentWrite4 body of the receipt: one goods reference per item, none of them a catalogue
// good, and a reference number.
std::string body() {
  std::string out = "{\"document\":";
  d4::Document(kkt_device::testing::sale_of_goods(kItems)).serialize(out);
  out += ",\"items\":[";
  for (int i = 0; i < kItems; ++i) out += i == 0 ? "null" : ",null";
  return out + "],\"rrn\":\"RRN-1\"}";
}

// The service over the emulator's pty with an FFD 1.2 drive and an open shift, connected and
// signed in as at start-up.
struct Bench : backend::testing::PtyService {
  explicit Bench(benchmark::State& state) : PtyService(state, "write-document-v4-bench") {
    if (state.error_occurred()) return;
    if (!fiscalise(device())) {
      state.SkipWithError("cannot register the emulated drive");
      return;
    }
    if (!run_sync(service->connect()) || !run_sync(service->system_login())) {
      state.SkipWithError("connect and sign-in failed");
    }
  }
};

const std::string kOk = R"({"status":"ok","printerStatus":"ok","response":{"receipt":{)";

void BM_WriteDocument4Receipt100Items(benchmark::State& state) {
  Bench bench(state);
  if (state.error_occurred()) return;
  const auto text = body();
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto reply = run_sync(rest_api::storage_routes::write_document_v4(*bench.service, text, false));
    if (!reply.starts_with(kOk)) return reply.substr(0, 200);
    return std::nullopt;
  });
}

double p99_ms(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const auto at = static_cast<std::size_t>(static_cast<double>(seconds.size() - 1) * 0.99);
  return seconds[at] * 1000;
}

// One fsync of a small file beside the database, for scale: what one durable write costs there.
double fsync_seconds(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  const char bytes[64] = {};
  const auto written = ::write(fd, bytes, sizeof bytes);
  const auto start = std::chrono::steady_clock::now();
  const int synced = ::fsync(fd);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return written == sizeof bytes && synced == 0 ? elapsed : -1;
}

void BM_StoreReceipt100ItemsBesideFsync(benchmark::State& state) {
  Bench bench(state);
  if (state.error_occurred()) return;
  // The receipt as the drive read it back, registered once.
  const auto reply = run_sync(rest_api::storage_routes::write_document_v4(*bench.service, body(), false));
  if (!reply.starts_with(kOk)) return state.SkipWithError(reply.substr(0, 200).c_str());
  const auto parsed = docs_parser::parse_json_text(reply);
  if (!parsed) return state.SkipWithError("unreadable reply");
  const auto document = docs_parser::parse_ffd4((*parsed)["response"]);
  if (!document) return state.SkipWithError("unreadable document");
  const backend::document::GoodsReferences goods(kItems);

  std::vector<double> stores, fsyncs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto stored = run_sync(backend::document::save_document4(*bench.service, *document, goods, "RRN-1"));
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!stored) return state.SkipWithError(stored.error().text().c_str());
    state.SetIterationTime(elapsed);
    stores.push_back(elapsed);
    const auto synced = fsync_seconds(bench.emulator.dir() / "data" / "fsync-probe");
    if (synced < 0) return state.SkipWithError("fsync of a small file failed");
    fsyncs.push_back(synced);
  }
  state.counters["store_p99_ms"] = benchmark::Counter(p99_ms(stores));
  state.counters["fsync_p99_ms"] = benchmark::Counter(p99_ms(fsyncs));
}

BENCHMARK(BM_WriteDocument4Receipt100Items)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StoreReceipt100ItemsBesideFsync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
