// A 100-item interface 3 receipt through the whole operation (the device id, the system connect,
// the drive's format, reading and converting the package, validation, registration under the
// register lock, read-back, store, the drawer pulse, the output table) against
// kkt-emulator --baud 115200 on its pty and a real storage.sqlite, compared with the time its bytes
// take on a 115200 baud line in both directions. "ratio": measured time over wire time. Sent with
// `no_print`: printing waits for the printer's own pace, which no line speed accounts for; the
// cash part's drawer pulse is still sent.
//
// The drive is registered once through the interface 2 fiscal-drive operation and its shift opened
// before the runs, so every run is one receipt of the same package.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "api/runtime.hpp"
#include "api/service_context.hpp"
#include "api/shared_commands.hpp"
#include "api/v2/operations.hpp"
#include "api/v3/operations.hpp"
#include "backend/document/missing.hpp"
#include "backend/fiscal/ffd2_operations.hpp"
#include "api/pty_context_bench.hpp"
#include "backend/pty_service_bench.hpp"
#include "util/async.hpp"
#include "util/log.hpp"

namespace {

using tessel_service::ServiceContext;
namespace api = tessel_service::api;

constexpr int kItems = 100;

constexpr std::string_view kRegistration =
    R"(<T><Parameters DataEncryption="false" ServiceSign="false" BSOSing="false" CalcOnlineSign="false" AutomaticMode="false" PrinterAutomatic="false" SaleExcisableGoods="false" SignOfGambling="false" SignOfLottery="false" KKTNumber="0000000001054223" OrganizationName="Shop" VATIN="7707083893" AddressSettle="Moscow" PlaceSettle="Store" TaxVariant="0" OfflineMode="false" OFDOrganizationName="o" OFDVATIN="7704211201" SenderEmail="a@b" CashierName="K" /></T>)";

// 100 rows of 1.00 at 20% VAT; 60.00 in cash, the rest electronically.
std::string package() {
  std::string xml = R"(<CheckPackage><Parameters OperationType="1" TaxationSystem="0" CashierName="Кассир" /><Positions>)";
  for (int i = 0; i < kItems; ++i) {
    xml += R"(<FiscalString Name="Товар )" + std::to_string(i) +
           R"(" Quantity="1" PriceWithDiscount="1" AmountWithDiscount="1" VATRate="20" PaymentMethod="4" CalculationSubject="1" />)";
  }
  return xml + R"(</Positions><Payments Cash="60" ElectronicPayment="40" /></CheckPackage>)";
}

struct Bench : backend::testing::PtyService, api::testing::PtyContext {
  explicit Bench(benchmark::State& state) : PtyService(state, "v3-receipt-bench") {
    if (state.error_occurred()) return;
    if (!start_context(state, *service)) return;
    const auto registered = runtime->block_on(
        api::v2::do_fiscal_storage_operation(*context, {"ORMIX_KKT_0", 1, std::string(kRegistration)}));
    if (registered != R"({"status":"ok","response":null})") {
      state.SkipWithError(registered.c_str());
      return;
    }
    const bool shift = runtime->block_on([](backend::Backend service) -> boost::asio::awaitable<bool> {
      auto guard = co_await service.lock_kkt();
      docs_parser::ffd2::OpenShift report;
      report.operator_ = "Кассир";
      co_return (co_await backend::fiscal::open_shift(service, std::move(report), false)).has_value();
    }(*service));
    if (!shift) state.SkipWithError("cannot open the shift");
  }

};

const std::string kOk = R"({"status":"ok","response":{"response_xml":)";

void BM_V3Receipt100Items(benchmark::State& state) {
  util::log::set_level(util::log::Level::info);
  Bench bench(state);
  if (state.error_occurred()) return;
  const auto text = package();
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto reply = bench.runtime->block_on(api::v3::process_receipt(*bench.context, {"ORMIX_KKT_0", true, text}));
    if (!reply.starts_with(kOk)) return reply.substr(0, 300);
    return std::nullopt;
  });
}
BENCHMARK(BM_V3Receipt100Items)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
