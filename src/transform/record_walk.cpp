/*
 * Out-of-line value decodings: an FVLN quantity scaled by its leading decimal-places byte, and
 * standard Base64 of the raw bytes.
 */
#include "transform/record_walk.hpp"

#include <cmath>

#include "transform/product_code.hpp"

namespace transform::reading {

double as_quantity(Bytes v) {
    if (v.empty()) return 0.0;
    const int places = v[0];
    const std::uint64_t n = tlv::BufReader(v.subspan(1)).read_vln(v.size() - 1).value_or(0);
    // For example, {2, 0x39, 0x30} gives N = 12345, so 123.45.
    return static_cast<double>(n) / std::pow(10.0, places);
}

std::string as_base64(Bytes v) { return encode_base64(v); }

}  // namespace transform::reading
