// Reading and converting a 1000-row interface 3 check package (about 400 KB) against pugixml's own
// parse of the same text: the reader and conversion should stay within a small multiple of it.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

#include "api/convert/v3/receipt.hpp"
#include "api/data/common/xml_bench_support.hpp"
#include "api/data/v3/check_package.hpp"
#include "util/log.hpp"

namespace {

// Builds a package of `rows` fiscal strings between a fixed parameters header and a payments
// footer. Each row's name and additional attribute carry its index, so the rows differ in text.
// Every benchmark here reads the 1000-row copy.
std::string package_text(int rows) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><CheckPackage><Parameters CashierName="Кассир Иванов" CashierINN="500100732259" OperationType="1" TaxationSystem="0" CustomerEmail="buyer@example.com" SenderEmail="shop@example.com" SaleAddress="Москва, ул. Тверская, 1" SaleLocation="Магазин" /><Positions>)";
  for (int i = 0; i < rows; ++i) {
    const auto n = std::to_string(i);
    xml += R"(<FiscalString Name="Товар номер )" + n +
           R"( с длинным названием для чека" Quantity="2.5" PriceWithDiscount="123.45" AmountWithDiscount="308.63" DiscountAmount="0" VATRate="20" PaymentMethod="4" CalculationSubject="1" MeasurementUnit="кг" CountryOfOrigin="643" CustomsDeclaration="10702070/010120/0000001" AdditionalAttribute="attr)" +
           n + R"("><AgentData AgentPhone="+79990000000" /><VendorData VendorPhone="+79991111111" VendorName="Поставщик" VendorINN="7707083893" /></FiscalString>)";
  }
  xml += R"(</Positions><Payments Cash="1000" ElectronicPayment="100" PrePayment="0" PostPayment="0" Barter="0" /></CheckPackage>)";
  return xml;
}

// A function-local static, built only on the first call, so building the text never falls inside a
// timed loop.
const std::string& text() {
  static const std::string xml = package_text(1000);
  return xml;
}

// The other three measurements are read against this figure.
void BM_PugixmlParse(benchmark::State& state) { tessel_service::api::data::common::bench::pugixml_parse(state, text()); }
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMicrosecond);

// The strict reader alone, handing its events to a visitor that does nothing.
void BM_StrictReaderOnly(benchmark::State& state) {
  tessel_service::api::data::common::bench::strict_reader_only(state, text());
}
BENCHMARK(BM_StrictReaderOnly)->Unit(benchmark::kMicrosecond);

// Reading only, with no conversion. DoNotOptimize keeps the parsed package from being dropped as
// unused.
void BM_ReadV3Package(benchmark::State& state) {
  const auto& xml = text();
  for (auto _ : state) {
    auto package = tessel_service::api::data::v3::read_check_package(xml);
    benchmark::DoNotOptimize(package);
  }
}
BENCHMARK(BM_ReadV3Package)->Unit(benchmark::kMicrosecond);

void BM_ReadAndConvertV3Package(benchmark::State& state) {
  // Set to info so that log_change, which formats its line only when debug is enabled, costs just
  // the level check inside the loop.
  util::log::set_level(util::log::Level::info);
  const auto& xml = text();
  for (auto _ : state) {
    auto package = tessel_service::api::data::v3::read_check_package(xml);
    if (!package) state.SkipWithError("package not read");
    auto receipt = tessel_service::api::convert::v3::receipt(*package);
    benchmark::DoNotOptimize(receipt);
  }
  // Bytes per second counts the whole text once per iteration, and the `bytes` counter records the
  // text's size, so the report shows throughput beside the package size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(xml.size()));
  state.counters["bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_ReadAndConvertV3Package)->Unit(benchmark::kMicrosecond);

}  // namespace


