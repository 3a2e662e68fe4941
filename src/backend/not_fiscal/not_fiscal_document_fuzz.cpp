// Fuzz target of a client's non-fiscal document body: any bytes as the text of
// NotFiscalDocument::from_json (see document_fuzz_check.hpp).

#include "backend/not_fiscal/document_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::not_fiscal::fuzz::not_fiscal_document_one(data, size);
}
