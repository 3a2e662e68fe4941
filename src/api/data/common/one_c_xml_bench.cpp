// A 1 MiB 1C table (a check package of many goods rows) through the strict reader, against
// pugixml's own parse of it with its default settings (which check less and give no events).
// The strict reader should stay within twice pugixml's time.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>

#include "api/data/common/xml_reader.hpp"
#include "util/utf.hpp"

namespace tessel_service::api::data::common::detail_xml_bench {

std::string mebibyte_table() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><CheckPackage><Parameters CashierName="Иванов И.И." )"
                    R"(OperationType="1" TaxVariant="0" CustomerEmail="a@b.ru"/><Positions>)";
  while (xml.size() < (1u << 20) - 100) {
    xml += R"(<FiscalString Name="Молоко &quot;Домик&quot; 3,2%" Quantity="1" PriceWithDiscount="89.9" )"
           R"(AmountWithDiscount="89.9" DiscountAmount="0" Department="1" VATRate="10" VATAmount="8.17" )"
           R"(PaymentMethod="4" CalculationSubject="1"/><TextString Text="Спасибо &amp; до свидания"/>)";
  }
  xml += R"(</Positions><Payments Cash="100" ElectronicPayment="0"/></CheckPackage>)";
  return xml;
}

struct Counter final : XmlVisitor {
  std::size_t attributes = 0;
  void start_element(std::string_view, XmlAttributes list) override { attributes += list.size(); }
};

void StrictReader(benchmark::State& state) {
  const auto text = mebibyte_table();
  for (auto _ : state) {
    Counter counter;
    if (!read_xml(text, counter)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(counter.attributes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Pugixml(benchmark::State& state) {
  const auto text = mebibyte_table();
  for (auto _ : state) {
    pugi::xml_document document;
    auto parsed = document.load_buffer(text.data(), text.size());
    if (!parsed) state.SkipWithError("refused");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parts of the strict reader's time: pugixml with the reader's settings, the UTF-8 check.
void PugixmlReaderSettings(benchmark::State& state) {
  const auto text = mebibyte_table();
  for (auto _ : state) {
    pugi::xml_document document;
    auto parsed = document.load_buffer(text.data(), text.size(),
                                       pugi::parse_fragment | pugi::parse_doctype | pugi::parse_wconv_attribute | pugi::parse_eol,
                                       pugi::encoding_utf8);
    if (!parsed) state.SkipWithError("refused");
    benchmark::DoNotOptimize(document);
  }
}

void Utf8Check(benchmark::State& state) {
  const auto text = mebibyte_table();
  for (auto _ : state) benchmark::DoNotOptimize(util::is_valid_utf8(text));
}

BENCHMARK(PugixmlReaderSettings)->Name("XmlTable/PugixmlReaderSettings")->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8Check)->Name("XmlTable/Utf8Check")->Unit(benchmark::kMillisecond);
BENCHMARK(StrictReader)->Name("XmlTable/StrictReader")->Unit(benchmark::kMillisecond);
BENCHMARK(Pugixml)->Name("XmlTable/Pugixml")->Unit(benchmark::kMillisecond);

}  // namespace tessel_service::api::data::common::detail_xml_bench
