// Containers arrive from a remote peer: whatever the bytes and wherever reads cut them, decoding
// must give the same containers, each equal to its bytes, and never read past the buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ofd_client/codec_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!ofd_client::codec::properties::check_every_cut(std::span(data, size)).empty()) std::abort();
  return 0;
}
