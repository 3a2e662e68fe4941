#pragma once
// The bodies of the keys_address and keys_stamp fuzz targets, shared with the regression test
// that replays the kept inputs. Each reads any bytes as the register could give them and traps
// when a reading disagrees with itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/marking/keys_values.hpp"
#include "util/cp866.hpp"

namespace backend::marking::keys::fuzz {

inline constexpr std::string_view kFuzzDefaultHost = "default.test";
inline constexpr std::uint16_t kFuzzDefaultPort = 26101;

// Any 0xD7 address payload: a usable address reads back from its own text as the same server, and
// a payload the drive can't hold gives the default.
inline int keys_address_one(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  const auto server = resolve_keys_server_uri(payload, std::nullopt, std::nullopt, kFuzzDefaultHost, kFuzzDefaultPort);
  if (size == 0 || size > kLongestDriveAddress) {
    if (!server || *server != KeysServer{std::string(kFuzzDefaultHost), kFuzzDefaultPort}) __builtin_trap();
    return 0;
  }
  if (!server) return 0;
  if (server->host.empty()) __builtin_trap();
  const auto again = parse_keys_server("tcp://" + server->host + ":" + std::to_string(server->port));
  if (!again || *again != *server) __builtin_trap();
  return 0;
}

// The bytes the register would hold for `stamp`, its present fields in the written order.
inline std::vector<std::uint8_t> keys_stamp_bytes(const KeysUpdateStamp& stamp) {
  std::vector<std::uint8_t> records;
  auto header = [&records](std::uint16_t tag, std::size_t length) {
    records.insert(records.end(), {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
                                   static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
  };
  if (stamp.fs_number) {
    const std::string bytes = util::cp866::encode(*stamp.fs_number);
    header(kStampFsNumberTag, bytes.size());
    records.insert(records.end(), bytes.begin(), bytes.end());
  }
  if (stamp.updated_at) {
    header(kStampUpdatedAtTag, 4);
    for (int shift = 0; shift < 32; shift += 8) {
      records.push_back(static_cast<std::uint8_t>(*stamp.updated_at >> shift));
    }
  }
  std::vector<std::uint8_t> out{0x00, 0xE5, static_cast<std::uint8_t>(records.size()),
                                static_cast<std::uint8_t>(records.size() >> 8)};
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Any 0xE500 bytes: a stamp or none, and a stamp written back reads as itself.
inline int keys_stamp_one(const std::uint8_t* data, std::size_t size) {
  const auto stamp = parse_keys_update_stamp(std::span<const std::uint8_t>(data, size));
  if (!stamp || (!stamp->fs_number && !stamp->updated_at)) return 0;
  const auto bytes = keys_stamp_bytes(*stamp);
  if (bytes.size() - 4 > 0xFFFF) return 0;
  if (parse_keys_update_stamp(bytes) != stamp) __builtin_trap();
  return 0;
}

}  // namespace backend::marking::keys::fuzz
