// Reading and converting a 1000-position interface 3.4 check package (about 500 KB) into an FFD 1.2
// receipt, against pugixml's own parse of the same text: the reader and the conversion should
// stay within three times that parse, and the heap they hold at their peak within 16 times the
// text's size.
//
// Counters of BM_ReadAndConvertV3004Package: "bytes", the text's size; "peak_heap_bytes", the most
// heap memory held at once beyond what was held before the call (every operator new and every
// pugixml page counted by its usable size); "peak_over_text", the two divided.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "api/convert/v3004/receipt.hpp"
#include "api/data/common/xml_bench_support.hpp"
#include "api/data/v3004/check_package.hpp"
#include "util/log.hpp"

namespace {

// The heap held by the process now and at its peak since the last reset.
std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};

// Kept out of line, so that the compiler does not pair a new it sees with the free below.
[[gnu::noinline]] void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) return nullptr;
  const auto held = g_held.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                    static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load(std::memory_order_relaxed);
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return p;
}

[[gnu::noinline]] void counted_free(void* p) {
  if (!p) return;
  g_held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

// pugixml's pages are counted too, from before its first document.
const bool g_pugixml_counted = [] {
  pugi::set_memory_management_functions(counted_alloc, counted_free);
  return true;
}();

std::string package_text(int positions) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><CheckPackage><Parameters CashierName="Кассир Иванов" CashierINN="500100732259" OperationType="1" TaxationSystem="0" CustomerEmail="buyer@example.com" SenderEmail="shop@example.com" SaleAddress="Москва, ул. Тверская, 1" SaleLocation="Магазин" /><CustomerDetail Info="Покупатель" INN="7707083893" /><Positions>)";
  for (int i = 0; i < positions; ++i) {
    const auto n = std::to_string(i);
    xml += R"(<FiscalString Name="Товар номер )" + n +
           R"( с длинным названием для чека" Quantity="2.5" PriceWithDiscount="123.45" AmountWithDiscount="308.63" DiscountAmount="0" VATRate="20" VATAmount="51.44" PaymentMethod="4" CalculationSubject="1" MeasureOfQuantity="11" CountryOfOrigin="643" CustomsDeclaration="10702070/010120/0000001" AdditionalAttribute="attr)" +
           n +
           R"("><AgentData AgentPhone="+79990000000" /><VendorData VendorPhone="+79991111111" VendorName="Поставщик" VendorINN="7707083893" /><IndustryAttribute IdentifierFOIV="030" DocumentDate="26.03.2022" DocumentNumber="477" AttributeValue="mode=1" /></FiscalString>)";
  }
  xml += R"(</Positions><Payments Cash="1000" ElectronicPayment="100" PrePayment="0" PostPayment="0" Barter="0" /></CheckPackage>)";
  return xml;
}

const std::string& text() {
  static const std::string xml = package_text(1000);
  return xml;
}

void BM_PugixmlParseV3004Package(benchmark::State& state) {
  tessel_service::api::data::common::bench::pugixml_parse(state, text());
}
BENCHMARK(BM_PugixmlParseV3004Package)->Unit(benchmark::kMicrosecond);

// The parts of the time: the strict reader handing its events to a visitor that does nothing,
// then the reader of the package without the conversion.
void BM_StrictReaderV3004Package(benchmark::State& state) {
  tessel_service::api::data::common::bench::strict_reader_only(state, text());
}
BENCHMARK(BM_StrictReaderV3004Package)->Unit(benchmark::kMicrosecond);

void BM_ReadV3004Package(benchmark::State& state) {
  const auto& xml = text();
  for (auto _ : state) {
    auto package = tessel_service::api::data::v3004::read_check_package(xml);
    benchmark::DoNotOptimize(package);
  }
}
BENCHMARK(BM_ReadV3004Package)->Unit(benchmark::kMicrosecond);

void BM_ReadAndConvertV3004Package(benchmark::State& state) {
  util::log::set_level(util::log::Level::info);
  const auto& xml = text();
  std::int64_t peak = 0;
  for (auto _ : state) {
    const auto before = g_held.load();
    g_peak.store(before);
    auto package = tessel_service::api::data::v3004::read_check_package(xml);
    if (!package) state.SkipWithError("package not read");
    auto receipt = tessel_service::api::convert::v3004::to_receipt4(std::move(*package));
    benchmark::DoNotOptimize(receipt);
    peak = std::max(peak, g_peak.load() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(xml.size()));
  state.counters["bytes"] = static_cast<double>(xml.size());
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["peak_over_text"] = static_cast<double>(peak) / static_cast<double>(xml.size());
}
BENCHMARK(BM_ReadAndConvertV3004Package)->Unit(benchmark::kMicrosecond);

}  // namespace
