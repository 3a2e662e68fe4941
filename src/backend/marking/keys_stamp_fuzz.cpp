// Fuzz target of the key-update stamp as the register holds it (see keys_fuzz_check.hpp).

#include "backend/marking/keys_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::marking::keys::fuzz::keys_stamp_one(data, size);
}
