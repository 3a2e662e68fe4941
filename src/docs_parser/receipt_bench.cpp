// Reading and writing a 100-item receipt: request text -> parsed value -> Receipt, and Receipt ->
// stored text.

#include <benchmark/benchmark.h>

#include <string>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/parse.hpp"

namespace {

using namespace docs_parser;

// Builds a receipt with count items. Its totals are summed from the items, and its text fields
// hold Cyrillic and quotes, so the writer's escaping is exercised.
ffd2::Document receipt_with_items(int count) {
  ffd2::Receipt receipt;
  receipt.code = 3;
  receipt.documentFormatVersion = 2;
  receipt.dateTime = "2021-06-01T09:30:00";
  receipt.fiscalDocumentNumber = 101;
  receipt.fiscalDriveNumber = "9999078900001234";
  receipt.fiscalSign = 3255736132u;
  receipt.user = "ООО \"Ромашка\"";
  receipt.userInn = "7707083893";
  receipt.shiftNumber = 12;
  receipt.operationType = 1;
  receipt.taxationType = 1;
  receipt.operator_ = "Иванов И.И.";
  receipt.kktRegId = "0000000001012345";
  receipt.retailAddress = "г. Москва, ул. Тверская, д. 1";
  receipt.retailPlace = "Магазин";
  // totalSum needs a value before the loop adds to it through *.
  receipt.totalSum = 0;
  receipt.cashTotalSum = 0;
  receipt.ecashTotalSum = 0;
  // Gives items an empty list so the loop can push through ->.
  receipt.items.emplace();
  for (int i = 0; i < count; ++i) {
    ffd2::Item item;
    item.paymentType = 4;
    item.productType = 1;
    item.name = "Товар номер " + std::to_string(i) + " с длинным названием";
    item.unit = "шт";
    item.price = 10000 + static_cast<std::uint64_t>(i);
    item.quantity = 1.5;
    item.nds = 1;
    item.ndsSum = 2500;
    item.sum = 15000 + static_cast<std::uint64_t>(i);
    // Every tenth item, so 10 of the 100, carries a product code whose serial contains a quote.
    if (i % 10 == 0) item.productCode = ffd2::ProductCode{5, "04601234567890", "serial\"" + std::to_string(i)};
    *receipt.totalSum += *item.sum;
    receipt.items->push_back(std::move(item));
  }
  receipt.cashTotalSum = receipt.totalSum;
  return receipt;
}

const std::string& request_text() {
  // Built on the first call and shared by every benchmark, so serializing the fixture is not part
  // of any timing.
  static const std::string text = [] {
    std::string out;
    receipt_with_items(100).serialize(out);
    return out;
  }();
  return text;
}

void BM_ParseReceipt100(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    // Each iteration does both halves, text to value and value to records; the benchmarks below
    // time them separately.
    auto value = parse_json_text(text);
    auto document = parse_ffd2(*value);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseReceipt100);

void BM_WriteReceipt100(benchmark::State& state) {
  const ffd2::Document document = receipt_with_items(100);
  for (auto _ : state) {
    std::string out;
    document.serialize(out);
    benchmark::DoNotOptimize(out);
  }
  // Reports bytes of the request text, not of the written output, so the read and write figures
  // share one scale.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request_text().size()));
}
BENCHMARK(BM_WriteReceipt100);

void BM_ParseAndWriteReceipt100(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    auto document = parse_ffd2(*parse_json_text(text));
    std::string out;
    document->serialize(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ParseAndWriteReceipt100);

// The two halves of reading: JSON text to value, value to records.
void BM_JsonTextOnly(benchmark::State& state) {
  const std::string& text = request_text();
  // Times only the text-to-value step.
  for (auto _ : state) benchmark::DoNotOptimize(parse_json_text(text));
}
BENCHMARK(BM_JsonTextOnly);

void BM_RecordsOnly(benchmark::State& state) {
  // Parsed once outside the loop, so only the value-to-record step is timed.
  const auto value = *parse_json_text(request_text());
  for (auto _ : state) benchmark::DoNotOptimize(parse_ffd2(value));
}
BENCHMARK(BM_RecordsOnly);

}  // namespace
