// Fuzz target of the drive's verdict on a code check (see check_answer_fuzz_check.hpp).

#include "backend/marking/check_answer_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::marking::fuzz::check_answer_one(data, size);
}
