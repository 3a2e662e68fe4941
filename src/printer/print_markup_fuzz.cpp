// Fuzz target of the print markup: parse, lay out and generate any text (see fuzz_checks.hpp).

#include "printer/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return printer::fuzz::print_markup_one(data, size);
}
