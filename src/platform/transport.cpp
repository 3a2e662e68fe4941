/*
 * Turns errno values into IoError, offers fixed errors for no connection and timeout, and writes a
 * whole buffer through repeated calls to write.
 */
#include "platform/transport.hpp"

#include <cerrno>
#include <system_error>

namespace platform {

IoError io_error_from_errno(int os_code) {
    IoErrorKind kind = IoErrorKind::other;
    // Missing, inaccessible and busy devices all count as not_found; unlisted codes become other,
    // and the message is the system's text for the code.
    switch (os_code) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
        case EACCES:
        case EPERM:
        case EBUSY:
            kind = IoErrorKind::not_found;
            break;
        case ETIMEDOUT:
            kind = IoErrorKind::timed_out;
            break;
        case EINTR:
            kind = IoErrorKind::interrupted;
            break;
        default:
            break;
    }
    return IoError{kind, std::error_code(os_code, std::generic_category()).message(), os_code};
}

IoError not_connected_error() { return IoError{IoErrorKind::not_connected, "not connected", 0}; }

IoError timed_out_error() { return IoError{IoErrorKind::timed_out, "Operation timed out", 0}; }

std::expected<void, IoError> Transport::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto written = write(bytes);
        if (!written) {
            // Interrupted writes retry the same bytes; a zero-byte write fails instead, since
            // looping on it would never end. E.g. 10 bytes written as 4 then 6 end with an empty
            // span.
            if (written.error().kind == IoErrorKind::interrupted) continue;
            return std::unexpected(std::move(written.error()));
        }
        if (*written == 0) {
            return std::unexpected(IoError{IoErrorKind::write_zero, "failed to write whole buffer", 0});
        }
        bytes = bytes.subspan(*written);
    }
    return {};
}

}  // namespace platform
