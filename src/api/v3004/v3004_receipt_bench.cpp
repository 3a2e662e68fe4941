// A 100-position interface 3.4 receipt (FFD 1.2, every position with its measure of quantity)
// through the whole "processReceipt" operation (the device id, the system connect, the register
// lock, reading and converting the package, the drive's format, the registration data,
// validation, registration, read-back, store, the drawer pulse, the output table) against
// kkt-emulator --baud 115200 on its pty and a real storage.sqlite, compared with the time its
// register frames take on a 115200 baud line in both directions. "ratio": measured time over wire
// time. Sent with `no_print`: printing waits for the printer's own pace, which no line speed
// accounts for.
//
// The register answers identification version "002"; the drive is registered in FFD 1.2 and its
// shift opened once before the runs, so every run is one receipt of the same package.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "api/runtime.hpp"
#include "api/service_context.hpp"
#include "api/shared_commands.hpp"
#include "api/v3004/receipt.hpp"
#include "backend/document/missing.hpp"
#include "api/pty_context_bench.hpp"
#include "backend/pty_service_bench.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "util/async.hpp"
#include "util/log.hpp"

namespace {

using tessel_service::ServiceContext;
namespace api = tessel_service::api;
using kkt_emulator::testing::run_sync;

constexpr int kPositions = 100;

// 100 positions of 1.00 at 20 % VAT, counted in pieces; 60.00 in cash, the rest electronically.
std::string package() {
  std::string xml =
      R"(<CheckPackage><Parameters OperationType="1" TaxationSystem="0" CashierName="Кассир" CashierINN="500100732259" /><Positions>)";
  for (int i = 0; i < kPositions; ++i) {
    xml += R"(<FiscalString Name="Товар )" + std::to_string(i) +
           R"(" Quantity="1" PriceWithDiscount="1" AmountWithDiscount="1" VATRate="20" VATAmount="0.17" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" />)";
  }
  return xml + R"(</Positions><Payments Cash="60" ElectronicPayment="40" /></CheckPackage>)";
}

kkt_emulator::State identified_as_002() {
  kkt_emulator::State state;
  state.kkt.identification_version = "002";
  return state;
}

// The register's copy of the registration: what the operation fills the receipt's header from.
transform::RegistrationData shop_registration() {
  auto data = kkt_device::testing::marking_registration();
  data.kktRegId = "0000000001012345";
  data.user = "Shop";
  data.userInn = "7700000000";
  data.retailAddress = "Moscow";
  data.retailPlace = "Store";
  data.offlineMode = true;
  return data;
}

struct Bench : backend::testing::PtyService, api::testing::PtyContext {
  explicit Bench(benchmark::State& state, const kkt_emulator::State& start)
      : PtyService(state, "v3004-receipt-bench", &start) {
    if (state.error_occurred()) return;
    if (!run_sync(kkt_device::testing::register_and_open_shift(
            device(), kkt_device::testing::shop_registration_report(), shop_registration()))) {
      state.SkipWithError("cannot register the emulated drive");
      return;
    }
    start_context(state, *service);
  }
};

const std::string kOk = R"({"status":"ok","response":{"response_xml":)";

void BM_V3004Receipt100Positions(benchmark::State& state) {
  util::log::set_level(util::log::Level::info);
  const auto start = identified_as_002();
  Bench bench(state, start);
  if (state.error_occurred()) return;
  const auto text = package();
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto reply = bench.runtime->block_on(api::v3004::process_receipt(*bench.context, {"ORMIX_KKT_0", true, text}));
    if (!reply.starts_with(kOk)) return reply.substr(0, 300);
    return std::nullopt;
  });
}
BENCHMARK(BM_V3004Receipt100Positions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
