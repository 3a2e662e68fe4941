// Fuzz target of the firmware file check: any bytes as a file found in the firmware folder (see
// fuzz_checks.hpp).

#include "backend/firmware/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::firmware::fuzz::firmware_file_one(data, size);
}
