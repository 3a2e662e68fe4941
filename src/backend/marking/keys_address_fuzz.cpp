// Fuzz target of the key server's address as the drive gives it (see keys_fuzz_check.hpp).

#include "backend/marking/keys_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::marking::keys::fuzz::keys_address_one(data, size);
}
