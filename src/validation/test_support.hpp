#pragma once
// Helpers shared by the validation tests: long texts, the first item's field paths and messages,
// and goods items of both format versions that pass every item check.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "docs_parser/ffd2/rows.hpp"
#include "docs_parser/ffd4/items.hpp"

namespace validation::test {

// `unit` written `times` times over.
inline std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The path of the first item of a receipt, as the item checks prefix its field names.
inline constexpr std::string_view kFirstItem = "Предмет расчёта 1.";

// The message for a required field of the first item that is missing.
inline std::string required(std::string_view field) {
  return "Отсутствует обязательное поле '" + std::string(kFirstItem) + std::string(field) + "'.";
}

// An FFD 1.05 goods item that passes every item rule.
inline docs_parser::ffd2::Item valid_ffd2_item() {
  docs_parser::ffd2::Item item;
  item.name = "Товар";
  item.price = 10000;
  item.quantity = 1.0;
  item.sum = 10000;
  item.paymentType = 4;
  item.productType = 1;
  item.nds = 6;
  return item;
}

// An FFD 1.2 goods item of one unit at `cost` that passes every item step.
inline docs_parser::ffd4::Item valid_ffd12_item(std::uint64_t cost = 10000, std::uint32_t product_type = 1) {
  docs_parser::ffd4::Item item;
  item.name = "Товар";
  item.paymentType = 4;
  item.productType = product_type;
  item.measure = 0;
  item.price = cost;
  item.quantity = 1.0;
  item.sum = cost;
  item.nds = 6;
  return item;
}

}  // namespace validation::test
