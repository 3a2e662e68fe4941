// Fuzz target of the stored update state (see update_fuzz_checks.hpp).

#include "backend/update/update_fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::update::fuzz::state_one(data, size);
}
