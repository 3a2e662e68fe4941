// Item checks over arbitrary numbers and codes: no input may crash them or make them overflow,
// and every run ends with its completion in place.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "util/base64.hpp"
#include "validation/ffd2/rules.hpp"
#include "validation/items_ffd12.hpp"

namespace {

// Reads the next sizeof(T) bytes into a value and consumes them. When fewer remain, it copies only
// those and leaves the rest of the value zero, so short inputs still give defined values.
template <class T>
T take(std::span<const std::uint8_t>& input) {
  T value{};
  const std::size_t n = std::min(sizeof(T), input.size());
  std::memcpy(&value, input.data(), n);
  input = input.subspan(n);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  const auto price = take<std::uint64_t>(input);
  const auto quantity = take<double>(input);
  const auto sum = take<std::uint64_t>(input);
  const auto nds_sum = take<std::uint64_t>(input);
  const auto nds = take<std::uint8_t>(input) % 8;
  const auto product_type = take<std::uint8_t>(input) % 35;
  const auto numerator = take<std::uint8_t>(input) % 4;
  const auto denominator = take<std::uint8_t>(input) % 4;
  const std::string code(reinterpret_cast<const char*>(input.data()), input.size());

  docs_parser::ffd4::Item item;
  item.price = price;
  item.quantity = quantity;
  item.sum = sum;
  item.ndsSum = nds_sum;
  item.nds = nds;
  item.productType = product_type;
  item.fractionQuantity = docs_parser::ffd4::Fraction{std::nullopt, numerator, denominator};
  item.rawBarcodeWithSubstitution = code;
  // Two identical items, so that when they count as marked with a code, the repeated-code check
  // meets the same raw code twice.
  std::optional<std::vector<docs_parser::ffd4::Row>> rows = std::vector<docs_parser::ffd4::Row>{item, item};
  validation::Messages messages;
  const auto raw_codes = validation::check_rows_ffd12(messages, rows, false);
  validation::check_duplicate_marking_codes(messages, rows, raw_codes);
  const auto& checked = std::get<docs_parser::ffd4::Item>((*rows)[0]);
  // The completed checksum must hold at most four decimal digits; a longer one aborts, so the
  // fuzzer records the input.
  if (checked.markingCodeChecksum && checked.markingCodeChecksum->size() > 4) std::abort();

  docs_parser::ffd2::Item old_item;
  old_item.price = price;
  old_item.quantity = quantity;
  old_item.sum = sum;
  old_item.ndsSum = nds_sum;
  old_item.nds = nds;
  // The older item takes its product code as base64 text, so the same bytes reach it encoded.
  old_item.productCodeRaw = util::base64::encode(code);
  validation::ffd2::check_item(messages, "Предмет расчёта 1.", old_item, false);
  return 0;
}
