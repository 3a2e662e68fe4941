// Fuzz target of the installer unpacking from a release archive (see update_fuzz_checks.hpp).

#include "backend/update/update_fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::update::fuzz::archive_one(data, size, backend::update::fuzz::archive_scratch());
}
