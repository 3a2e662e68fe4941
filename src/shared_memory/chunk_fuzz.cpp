// Chunk areas are written by another process: whatever the bytes, taking a chunk from them must
// read nothing outside the area and allocate nothing past the message bound.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "shared_memory/chunk_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fault = tessel_shared_memory::checks::feed_every_reader(std::span(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
