// Fuzz target of the update check answer's decoding (see update_fuzz_checks.hpp).

#include "backend/update/update_fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::update::fuzz::answer_one(data, size);
}
