#pragma once
// The buffer one document is built in: the bytes plus the offsets of the nested records (STLV)
// still open. An STLV's length is patched in place when it closes, so nested records never need
// buffers of their own.

#include <cstdint>
#include <vector>

#include "tlv/buf_writer.hpp"

namespace tlv {

class TlvBuffer : public BufWriter {
public:
    // Appends `tag` and a length placeholder, and remembers where the length goes.
    void begin_stlv(std::uint16_t tag) {
        put_u16_le(tag);
        open_.push_back(len());
        put_u16_le(0);
    }
    // Closes the innermost open STLV, setting its length to what was written since it began.
    // Does nothing when no STLV is open. Lengths above 65535 cannot be represented and are cut.
    void end_stlv() {
        if (open_.empty()) return;
        const std::size_t at = open_.back();
        open_.pop_back();
        const std::size_t n = len() - at - 2;
        patch_u16(at, static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n));
    }
    std::size_t open_stlvs() const { return open_.size(); }

private:
    std::vector<std::size_t> open_;
};

}  // namespace tlv
