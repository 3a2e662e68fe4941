// Fuzz target of the stored print form settings: any bytes as the text of `printer_settings`
// (see printer_settings_fuzz_check.hpp).

#include "backend/print/printer_settings_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return backend::print::fuzz::printer_settings_one(data, size);
}
