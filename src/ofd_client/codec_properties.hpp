#pragma once
// The promises of OfdCodec::decode over any bytes, checked by the fuzz target and by the replay
// of its kept inputs: whichever point a read cuts the bytes at, the same containers come out,
// each equal to its bytes in the input, and asking for more never changes the buffer.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ofd_client/codec.hpp"
#include "util/cp866.hpp"

namespace ofd_client::codec::properties {

struct Outcome {
  std::vector<OfdMessage> messages;
  std::optional<Error> error;
  std::string broken;  // the first broken promise, empty when none
};

// Decodes `input` fed in two pieces cut at `cut`, then ends the stream.
inline Outcome decode_in_two(ContainerKind kind, std::span<const std::uint8_t> input, std::size_t cut) {
  const OfdCodec codec(kind);
  Outcome out;
  Buffer buffer(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
  std::size_t at = 0;     // where the next container starts in `input`
  std::size_t fed = cut;  // how much of `input` the buffer has been given
  const auto take = [&](OfdMessage message) {
    const std::size_t whole = kHeaderSize + message.body.size();
    if (at + whole > fed) {
      out.broken = "a message longer than the bytes given";
      return;
    }
    const auto bytes = input.subspan(at, whole);
    const std::size_t length = bytes[kLengthOffset] | (bytes[kLengthOffset + 1] << 8);
    const auto number = bytes.subspan(kDriveNumberOffset, kDriveNumberSize);
    if (length != message.body.size() || !std::equal(message.body.begin(), message.body.end(), bytes.begin() + kHeaderSize) ||
        message.fiscal_drive_number != util::cp866::decode(std::string_view(reinterpret_cast<const char*>(number.data()), number.size())) ||
        message.ffd_version || message.session_flag) {
      out.broken = "a message differs from its bytes";
    }
    at += whole;
    out.messages.push_back(std::move(message));
  };
  // Decodes until more bytes are needed; false once it failed. The buffer always holds the input
  // from the next container to what was fed, so asking for more must leave exactly that.
  const auto drain = [&](bool end_of_stream) {
    for (;;) {
      auto decoded = end_of_stream ? codec.decode_eof(buffer) : codec.decode(buffer);
      if (!decoded) {
        out.error = decoded.error();
        return false;
      }
      if (!*decoded) {
        if (!std::equal(buffer.begin(), buffer.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(fed))) {
          out.broken = "asking for more changed the buffer";
        }
        return true;
      }
      take(std::move(**decoded));
      if (!out.broken.empty()) return false;
    }
  };
  if (!drain(false)) return out;
  buffer.insert(buffer.end(), input.begin() + static_cast<std::ptrdiff_t>(cut), input.end());
  fed = input.size();
  if (!drain(false)) return out;
  drain(true);
  return out;
}

// The first broken promise over every cut and the three kinds, or empty.
inline std::string check_every_cut(std::span<const std::uint8_t> input) {
  for (const auto kind : {ContainerKind::Operator, ContainerKind::MarkingSystem, ContainerKind::KeyServer}) {
    const Outcome whole = decode_in_two(kind, input, input.size());
    if (!whole.broken.empty()) return whole.broken;
    for (std::size_t cut = 0; cut < input.size(); ++cut) {
      const Outcome split = decode_in_two(kind, input, cut);
      if (!split.broken.empty()) return split.broken;
      if (split.messages != whole.messages || split.error != whole.error) {
        return "cut at " + std::to_string(cut) + " decodes differently";
      }
    }
  }
  return {};
}

}  // namespace ofd_client::codec::properties
