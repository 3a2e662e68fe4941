/*
 * Builds and parses the containers exchanged with the operator, the marking system and the key
 * server, each a 30-byte header followed by the body. encode writes the header from the codec's
 * kind and the message's optional fields: signature, session version, protocol version, a 16-byte
 * drive number, little-endian body length, flags and a zero field. decode checks the signature as
 * soon as four bytes are buffered and waits until the header and the announced body are both
 * there, then cuts one container off the front. decode_eof reuses decode and reports leftover
 * bytes as a cut-off container. log_bytes logs both directions.
 */
#include "ofd_client/codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include "util/cp866.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"

namespace ofd_client::codec {

namespace detail_codec {

constexpr std::string_view kLogTarget = "ofd_client::codec";

// Signature and versions are written big-endian, while length and flags in the same header are
// written by put_u16_le.
void put_u16_be(Buffer& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u16_le(Buffer& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32_be(Buffer& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads the first four bytes unchecked; decode calls it only once the buffer holds at least four.
std::uint32_t get_u32_be(const Buffer& in) {
  return (static_cast<std::uint32_t>(in[0]) << 24) | (static_cast<std::uint32_t>(in[1]) << 16) |
         (static_cast<std::uint32_t>(in[2]) << 8) | static_cast<std::uint32_t>(in[3]);
}

// Only the marking kind looks at the flag, and an empty flag counts as false.
std::uint16_t session_version(ContainerKind kind, const std::optional<bool>& session_flag) {
  switch (kind) {
    case ContainerKind::Operator: return kOperatorSession;
    case ContainerKind::MarkingSystem: return session_flag.value_or(false) ? kMarkingSessionFlagged : kMarkingSession;
    case ContainerKind::KeyServer: return kKeyServerSession;
  }
  // Reached only for a kind value outside the three cases.
  return kOperatorSession;
}

std::uint16_t protocol_version(ContainerKind kind, const std::optional<std::uint8_t>& ffd_version) {
  // The key server shares the marking protocol version, whatever ffd_version holds.
  if (kind != ContainerKind::Operator) return kMarkingProtocol;
  // Only a value equal to kFfd12 selects the FFD 1.2 version; an empty value or any other number,
  // such as 2, gives the 1.05 one.
  return ffd_version == kFfd12 ? kOperatorProtocolFfd12 : kOperatorProtocolFfd105;
}

// Operator bodies are the fiscal documents themselves (customer phone, e-mail, names): their
// lines show the header and how many bytes follow it. The other kinds show every byte.
void log_bytes(std::string_view direction, ContainerKind kind, std::span<const std::uint8_t> bytes) {
  // Returning here means the hex string is never built when debug is off.
  if (!util::log::enabled(kLogTarget, util::log::Level::debug)) return;
  auto& log = util::log::get(kLogTarget);
  // An operator container no longer than the header has no body to hide, so it is shown whole.
  if (kind != ContainerKind::Operator || bytes.size() <= kHeaderSize) {
    log.debug("{}{}", direction, util::to_spaced_hex(bytes));
  } else {
    log.debug("{}{} ({} bytes hidden)", direction, util::to_spaced_hex(bytes.first(kHeaderSize)), bytes.size() - kHeaderSize);
  }
}

}  // namespace detail_codec

using namespace detail_codec;

Result<void> OfdCodec::encode(OfdMessage message, Buffer& out) const {
  // The check comes before any write, so on failure `out` keeps exactly its earlier bytes.
  if (message.body.size() > kMaxBodySize) {
    return std::unexpected(Error::io(platform::IoErrorKind::invalid_input, "message body longer than 65535 bytes"));
  }
  // Remembered so that only the container appended by this call is logged, not earlier unsent
  // bytes.
  const std::size_t start = out.size();
  out.reserve(start + kHeaderSize + message.body.size());
  put_u32_be(out, signature_of(kind_));
  put_u16_be(out, session_version(kind_, message.session_flag));
  put_u16_be(out, protocol_version(kind_, message.ffd_version));
  const std::string number = util::cp866::encode(message.fiscal_drive_number);
  // The cut counts IBM866 bytes, so "12345678901234567890" keeps its first 16 characters.
  const std::size_t kept = std::min(number.size(), kDriveNumberSize);
  out.insert(out.end(), number.begin(), number.begin() + static_cast<std::ptrdiff_t>(kept));
  // Pads to the field width with spaces: "123" gets 13 of them, and an empty number gets 16.
  out.insert(out.end(), kDriveNumberSize - kept, ' ');
  // The cast keeps every bit because of the limit check above: 300 becomes the bytes 2c 01.
  put_u16_le(out, static_cast<std::uint16_t>(message.body.size()));
  put_u16_le(out, message.body.empty() ? kFlagsEmpty : kFlagsWithBody);
  // Two zero bytes close the header; decode never reads them.
  put_u16_le(out, 0);
  out.insert(out.end(), message.body.begin(), message.body.end());
  log_bytes("send to ofd: ", kind_, std::span(out).subspan(start));
  return {};
}

Result<std::optional<OfdMessage>> OfdCodec::decode(Buffer& in) const {
  // Logs everything buffered, even a partial header, on every call.
  if (!in.empty()) log_bytes("receive from ofd: ", kind_, in);
  // With fewer than four bytes the signature cannot be checked yet.
  if (in.size() < 4) return std::nullopt;
  const std::uint32_t received = get_u32_be(in);
  const std::uint32_t expected = signature_of(kind_);
  if (received != expected) {
    // The text shows the received signature first, then the expected one.
    return std::unexpected(
        Error::FrameParseError{fmt::format("Неожиданный заголовок сообщения: {:08x} ({:08x})", received, expected)});
  }
  if (in.size() < kHeaderSize) return std::nullopt;
  // Little-endian length: 2c 01 gives 300, so the whole container is 330 bytes.
  const std::size_t length = static_cast<std::size_t>(in[kLengthOffset]) | (static_cast<std::size_t>(in[kLengthOffset + 1]) << 8);
  const std::size_t whole = kHeaderSize + length;
  if (in.size() < whole) {
    // One step to the announced size, so the rest of a long body arrives without reallocation.
    if (in.capacity() < whole) in.reserve(whole);
    return std::nullopt;
  }
  OfdMessage message;
  // The padding spaces are kept, so "123" comes back as "123" followed by 13 spaces.
  message.fiscal_drive_number = util::cp866::decode(
      std::string_view(reinterpret_cast<const char*>(in.data()) + kDriveNumberOffset, kDriveNumberSize));
  // Versions, flags and the last field are not read, so ffd_version and session_flag stay empty in
  // the result.
  message.body.assign(in.begin() + kHeaderSize, in.begin() + static_cast<std::ptrdiff_t>(whole));
  // Any bytes behind this container stay at the front for the next call.
  in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(whole));
  return message;
}

Result<std::optional<OfdMessage>> OfdCodec::decode_eof(Buffer& in) const {
  auto decoded = decode(in);
  // A failure or a complete message is passed on as is.
  if (!decoded || *decoded) return decoded;
  // An empty buffer at the end means the stream ended between containers.
  if (in.empty()) return std::nullopt;
  return std::unexpected(Error::io(platform::IoErrorKind::other, "bytes remaining on stream"));
}

}  // namespace ofd_client::codec
