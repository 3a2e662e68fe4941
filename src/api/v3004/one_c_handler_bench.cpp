// The interface 3.4 road in process, against what it cannot do without:
//   GetLineLength/Handler    one "getLineLength" request through handle_v3004 (read, device
//                            check, reply) on the running service's context
//   GetLineLength/Baseline   the same text through parse_strict_json_text alone, plus writing the
//                            same reply
//   ReadCommand/Mebibyte     read_command of a 1 MiB "processReceipt" (its check package text)
//   StrictJson/Mebibyte      parse_strict_json_text of the same text alone
// Counters: p50_us and p99_us of one call. The handler should stay within twice the baseline at
// the 99th percentile, the command reader within 1.5 times the bare parse.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/v3004/command.hpp"
#include "api/v3004/handler.hpp"
#include "docs_parser/strict_json.hpp"
#include "percentile.hpp"
#include "service_fixture/service_fixture.hpp"

namespace tessel_service::api::detail_handler_bench {

using Clock = std::chrono::steady_clock;
using test_measures::percentile;

void report(benchmark::State& state, std::vector<double>& micros) {
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}

const std::string kLineLength =
    R"({"version":"v3004","command":"getLineLength","data":{"device_id":"ORMIX_KKT_0"}})";

void GetLineLengthHandler(benchmark::State& state) {
  service_fixture::Options options;
  options.log_level = "info";
  service_fixture::ServiceFixture service(std::move(options));
  if (!service.ready()) {
    state.SkipWithError(service.failure().c_str());
    return;
  }
  const auto context = *service.context();
  register_device(context.open_devices);
  // One task runs every request in turn, timing each await of the handler alone.
  boost::asio::io_context io;
  std::vector<double> micros;
  std::string reply;
  auto run = [&]() -> boost::asio::awaitable<void> {
    for (auto _ : state) {
      const auto start = Clock::now();
      reply = co_await handle_v3004(context, kLineLength);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  };
  boost::asio::co_spawn(io, run(), boost::asio::detached);
  io.run();
  if (reply != R"({"status":"ok","response":{"len":32}})") state.SkipWithError(reply.c_str());
  report(state, micros);
}

void GetLineLengthBaseline(benchmark::State& state) {
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto parsed = docs_parser::parse_strict_json_text(kLineLength);
    benchmark::DoNotOptimize(parsed);
    auto reply = ok_reply(R"({"len":32})");
    benchmark::DoNotOptimize(reply);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  report(state, micros);
}

// A "processReceipt" whose check package text makes the request 1 MiB.
std::string mebibyte_command() {
  std::string xml = R"(<?xml version=\"1.0\" encoding=\"UTF-8\"?><CheckPackage><Positions>)";
  while (xml.size() < (1u << 20) - 300) {
    xml += R"(<FiscalString Name=\"Молоко &quot;Домик&quot; 3,2%\" Quantity=\"1\" PriceWithDiscount=\"89.9\" )"
           R"(AmountWithDiscount=\"89.9\" VATRate=\"10\" PaymentMethod=\"4\" CalculationSubject=\"1\"/>)";
  }
  xml += R"(</Positions></CheckPackage>)";
  return R"({"version":"v3004","command":"processReceipt","data":{"device_id":"ORMIX_KKT_0","no_print":false,)"
         R"("receipt_data_xml":")" + xml + "\"}}";
}

void ReadCommandMebibyte(benchmark::State& state) {
  const auto text = mebibyte_command();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto command = read_command(text);
    benchmark::DoNotOptimize(command);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!command) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  report(state, micros);
}

void StrictJsonMebibyte(benchmark::State& state) {
  const auto text = mebibyte_command();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto parsed = docs_parser::parse_strict_json_text(text);
    benchmark::DoNotOptimize(parsed);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  report(state, micros);
}

BENCHMARK(GetLineLengthHandler)->Name("GetLineLength/Handler")->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetLineLengthBaseline)->Name("GetLineLength/Baseline")->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadCommandMebibyte)->Name("ReadCommand/Mebibyte")->Unit(benchmark::kMillisecond);
BENCHMARK(StrictJsonMebibyte)->Name("StrictJson/Mebibyte")->Unit(benchmark::kMillisecond);

}  // namespace tessel_service::api::detail_handler_bench
