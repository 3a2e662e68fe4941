/*
 * Reads the format version a document declares and cuts a TLV byte string into blocks for the
 * drive. ffd_version checks the outer record, then walks its value record by record until it meets
 * tag 1209. split_blocks starts at each block's first byte and reads record headers, adding whole
 * records while the block stays below block_size. It copies each run out of the moved-in input.
 */
#include "transform/blocks.hpp"

#include <string>

#include "tlv/buf_reader.hpp"

namespace transform {

namespace {

constexpr std::uint16_t kFfdVersionTag = 1209;

bool is_document_type(std::uint16_t tag) {
    return (tag >= 1 && tag <= 6) || tag == 11 || tag == 21 || tag == 31 || tag == 41;
}

}  // namespace

std::optional<std::uint32_t> ffd_version(std::span<const std::uint8_t> document) {
    // Five bytes is the least a document can have: the 4-byte outer header and one value byte. It
    // also guarantees the two header reads below succeed, so dereferencing them is sound.
    if (document.size() < 5) return std::nullopt;
    tlv::BufReader outer(document);
    const std::uint16_t type = *outer.read_u16();
    const std::uint16_t length = *outer.read_u16();
    // Bytes after the outer value are accepted; only a value shorter than its stated length fails.
    if (length == 0 || outer.remaining() < length || !is_document_type(type)) return std::nullopt;

    tlv::BufReader r(document.subspan(4, length));
    // Fewer than 4 bytes left cannot hold a header, so the walk ends there without a version.
    while (r.remaining() >= 4) {
        const std::uint16_t tag = *r.read_u16();
        const std::uint16_t len = *r.read_u16();
        // A record claiming more than what is left of the outer value ends the search with
        // nothing, even if a later 1209 would follow.
        if (len > r.remaining()) return std::nullopt;
        if (tag == kFfdVersionTag) return *r.read_uint(len);
        (void)r.skip(len);
    }
    return std::nullopt;
}

std::expected<std::vector<std::vector<std::uint8_t>>, tlv::Error> split_blocks(std::vector<std::uint8_t> tlv,
                                                                              std::size_t block_size) {
    std::vector<std::vector<std::uint8_t>> blocks;
    if (tlv.empty()) return blocks;
    // Input that fits in one block is moved in whole without being walked, so its record headers
    // are never checked.
    if (tlv.size() <= block_size) {
        blocks.push_back(std::move(tlv));
        return blocks;
    }

    std::size_t start = 0;
    while (start < tlv.size()) {
        const std::size_t left = tlv.size() - start;
        if (left <= block_size) {
            blocks.emplace_back(tlv.begin() + static_cast<std::ptrdiff_t>(start), tlv.end());
            break;
        }
        // Whole records while the block stays strictly below the block size; each step moves on
        // by at least one record, so the walk ends.
        std::size_t size = 0;
        while (true) {
            const auto length = tlv::read_u16_at(tlv, start + size + 2);
            if (!length) return std::unexpected(length.error());
            const std::size_t record = 4 + std::size_t{*length};
            // With block_size 1024, records of 600 and 424 reach exactly 1024, so the block ends
            // after 600. The strict test keeps every block but the last below block_size.
            if (size + record >= block_size) break;
            size += record;
        }
        // No record was taken, so the one at start alone needs at least block_size bytes; a
        // block_size of 0 always lands here. The header at this offset was already read in the
        // loop above, so value() cannot throw.
        if (size == 0) {
            return std::unexpected(tlv::Error{
                tlv::ErrorKind::invalid_block,
                "TLV record of " + std::to_string(tlv::read_u16_at(tlv, start + 2).value() + 4u) +
                    " bytes at offset " + std::to_string(start) + " does not fit in a block of " +
                    std::to_string(block_size) + " bytes"});
        }
        blocks.emplace_back(tlv.begin() + static_cast<std::ptrdiff_t>(start),
                            tlv.begin() + static_cast<std::ptrdiff_t>(start + size));
        start += size;
    }
    return blocks;
}

}  // namespace transform
