// Fuzz target of the reading of the drive's answer to a notification receipt into the two shift
// flags: any bytes are read without touching memory past them, and their log form has the size
// of two digits and a separator per byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "backend/ofd/notification_receipt.hpp"
#include "util/hex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that a read past the answer is a read past the allocation.
  const std::vector<std::uint8_t> answer(data, data + size);
  const auto flags = backend::ofd::read_receipt_flags(answer);
  if (flags.any() && size < 5) std::abort();  // a set flag needs a whole record with a value
  const auto hex = util::to_spaced_hex(answer);
  if (hex.size() != (size == 0 ? 0 : size * 3 - 1)) std::abort();
  return 0;
}
