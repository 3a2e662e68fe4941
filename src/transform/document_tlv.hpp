#pragma once
// What every document writer gives: the parameters of the fiscal drive's command that begins the
// document, the document's TLV records, and the parameters of the command that completes it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tlv/buf_writer.hpp"

namespace transform {

struct DocumentTlv {
    std::vector<std::uint8_t> begin;   // empty for most kinds
    std::vector<std::uint8_t> tlv;     // whole records, sent to the drive in blocks
    std::vector<std::uint8_t> finish;  // empty for some kinds

    friend bool operator==(const DocumentTlv&, const DocumentTlv&) = default;
};

// Appends the IBM866 text cut or padded with spaces to `width` bytes; an absent text gives
// `width` spaces.
void put_fixed_text(tlv::BufWriter& out, const std::optional<std::string>& text, std::size_t width);

}  // namespace transform
