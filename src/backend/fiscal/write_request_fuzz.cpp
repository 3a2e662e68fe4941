// Fuzz target of the document write's request body and the document in it (see
// write_request_fuzz_check.hpp).

#include "backend/fiscal/write_request_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::fiscal::fuzz::write_request_one(data, size);
}
