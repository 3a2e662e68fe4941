// Fuzz target of the reading report's converters (see convert_fuzz_checks.hpp).

#include "backend/reports/archive/convert_fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::reports::archive::fuzz::registration_record_one(data, size);
}
