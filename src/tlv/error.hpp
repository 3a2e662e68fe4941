#pragma once
// The error of the TLV codec: reads past the end of the bytes and bad drive dates. Callers wrap it
// in their own error types.

#include <string>

namespace tlv {

enum class ErrorKind {
    unexpected_end,  // a read needed more bytes than were left
    invalid_date,    // drive date bytes that are no calendar date, or a length that is no date
    invalid_block,   // TLV bytes that cannot be cut into blocks
};

struct Error {
    ErrorKind kind;
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace tlv
