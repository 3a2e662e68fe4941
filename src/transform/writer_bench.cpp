// Time to turn a 100-item FFD 1.2 receipt into its TLV records and drive parameters.

#include <benchmark/benchmark.h>

#include <string>

#include "transform/ffd12_writer.hpp"

namespace {

namespace ffd4 = docs_parser::ffd4;

ffd4::Receipt hundred_item_receipt() {
    ffd4::Receipt r;
    r.user = "ООО «Ромашка»";
    r.operationType = 1;
    r.taxationType = 0;
    r.operator_ = "Иванов Иван Иванович";
    r.operatorInn = "123456789012";
    r.retailAddress = "г. Москва, ул. Ленина, д. 1";
    r.retailPlace = "Магазин у дома";
    r.buyerPhoneOrEmail = "+79001234567";
    // Creates the item list, which starts absent, so the pushes below have somewhere to go.
    r.items.emplace();
    std::uint64_t total = 0;
    for (int i = 0; i < 100; ++i) {
        ffd4::Item it;
        it.paymentType = 4;
        it.productType = 33;
        it.name = "Молоко «Весёлое» 3,2% 1 л, позиция " + std::to_string(i);
        it.measure = 0;
        ffd4::ProductCode pc;
        // Each item gets a distinct code by suffix: item 0 ends in 100000, item 99 in 100099.
        pc.gs1m = "010460000000000721" + std::to_string(100000 + i);
        it.productCode = pc;
        it.markingCodeMode = 0;
        it.price = 9999;
        it.quantity = 1.5;
        it.nds = 1;
        it.ndsSum = 2500;
        it.sum = 14999;
        // Summed over 100 items this gives a total of 1,499,900, which is written to both totalSum
        // and ecashTotalSum.
        total += 14999;
        r.items->push_back(std::move(it));
    }
    r.totalSum = total;
    r.ecashTotalSum = total;
    r.nds20 = 250000;
    r.sellerEmail = "shop@example.com";
    r.fnsSiteUrl = "www.nalog.gov.ru";
    return r;
}

void BM_Ffd12Receipt100Items(benchmark::State& state) {
    const auto receipt = hundred_item_receipt();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto doc = transform::write_receipt_ffd12(receipt);
        // Kept from the last iteration only; every run writes the same receipt, so each gives the
        // same size.
        bytes = doc.tlv.size();
        benchmark::DoNotOptimize(doc);
    }
    // Reports the size of one receipt's records next to the timing.
    state.counters["tlv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Ffd12Receipt100Items)->Unit(benchmark::kMicrosecond);

}  // namespace
