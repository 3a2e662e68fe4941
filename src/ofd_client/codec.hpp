#pragma once
// OfdCodec: writes containers (see container_format.hpp) into a byte buffer and cuts them out of
// one. It does no I/O: the client fills the input buffer from its connection and drains the
// output buffer to it. Every container is logged at debug level under "ofd_client::codec"; an
// operator container shows its header and the length of its body only, as the body holds the
// customer data of fiscal documents.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ofd_client/container_format.hpp"
#include "ofd_client/error.hpp"

namespace ofd_client::codec {

// One container in memory.
struct OfdMessage {
  std::string fiscal_drive_number;  // UTF-8; at most 16 bytes once in IBM866
  // The drive's format version in tag-1209 coding (2 = FFD 1.05, 4 = FFD 1.2); only the operator
  // kind reads it. Empty in a decoded message.
  std::optional<std::uint8_t> ffd_version;
  std::vector<std::uint8_t> body;  // passed through unchanged
  // Only the marking-system kind reads it (true selects session version 82 FB). Empty in a decoded
  // message, and every sender of this system leaves it empty.
  std::optional<bool> session_flag;

  friend bool operator==(const OfdMessage&, const OfdMessage&) = default;
};

using Buffer = std::vector<std::uint8_t>;

class OfdCodec {
 public:
  explicit OfdCodec(ContainerKind kind) : kind_(kind) {}

  ContainerKind kind() const { return kind_; }

  // Appends one container for `message` to `out`, which may already hold unsent bytes. A body
  // longer than 65535 bytes cannot be described by the header: it fails with Io (invalid input)
  // and nothing is appended.
  Result<void> encode(OfdMessage message, Buffer& out) const;

  // Looks at the front of `in`: a complete container is removed from it and returned; nullopt
  // asks for more bytes (the content of `in` is unchanged, its capacity may grow to the size
  // the header announces); a foreign signature fails with FrameParseError as soon as 4 bytes are
  // there.
  Result<std::optional<OfdMessage>> decode(Buffer& in) const;

  // decode() once more at the end of the stream: nullopt when `in` is empty (the stream simply
  // ends), Io "bytes remaining on stream" when a container was cut short.
  Result<std::optional<OfdMessage>> decode_eof(Buffer& in) const;

 private:
  ContainerKind kind_;
};

}  // namespace ofd_client::codec
