#pragma once
// Whole TLV documents as byte strings: which FFD version a document declares, and how its records
// are cut into blocks for the fiscal drive.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "tlv/error.hpp"

namespace transform {

// The value of the first record 1209 inside a document's outer record, read as an unsigned number
// of 1, 2 or 4 bytes (any other length reads as 0). Absent when the bytes are no document (outer
// tag 1-6, 11, 21, 31 or 41 with a non-empty value that fits), a record inside runs past the outer
// value before 1209 is found, or there is no 1209.
std::optional<std::uint32_t> ffd_version(std::span<const std::uint8_t> document);

// Cuts a sequence of TLV records into blocks of whole records. Bytes of at most `block_size` form
// one block; otherwise every block but the last holds fewer than `block_size` bytes and the last at
// most `block_size`. Fails with ErrorKind::invalid_block when a record would have to start a block
// and cannot fit in one (4 + length >= block_size), and with ErrorKind::unexpected_end when a record
// header is cut off; nothing is returned then.
std::expected<std::vector<std::vector<std::uint8_t>>, tlv::Error> split_blocks(std::vector<std::uint8_t> tlv,
                                                                              std::size_t block_size);

}  // namespace transform
