// Fuzz target of a client's fiscal document text read in either format version (see
// request_document_fuzz_check.hpp).

#include "backend/document/request_document_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::document::fuzz::request_document_one(data, size);
}
