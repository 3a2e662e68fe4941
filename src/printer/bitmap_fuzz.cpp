// Fuzz target of the picture conversion: any bytes as a BMP file (see fuzz_checks.hpp).

#include "printer/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return printer::fuzz::bitmap_one(data, size);
}
