#pragma once
// For tests: release archives made with libzip (in memory or in a file), and the byte patches
// that damage one entry of such an archive (its CRC-32, its compression method, its local header
// signature). Header-only: the unpacking tests use it without the fake back office.
//
//   auto bytes = fake_backoffice::archives::zip({{"up2.exe", "#!/bin/sh\n", Packing::Deflated}});
//   bytes = fake_backoffice::archives::with_flipped_crc(std::move(bytes), "up2.exe");

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fake_backoffice::archives {

enum class Packing { Stored, Deflated, Bzip2 };

struct Entry {
  std::string name;  // stored as these bytes, unchanged
  std::string data;
  Packing packing = Packing::Deflated;
  bool encrypted = false;  // AES-256 with the password "secret"
};

namespace detail_archive_builder {

inline void add_entries(zip_t* archive, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (data == nullptr) throw std::runtime_error("zip_source_buffer failed");
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(data);
      throw std::runtime_error(std::string("zip_file_add failed: ") + zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    const zip_int32_t method = entry.packing == Packing::Stored     ? ZIP_CM_STORE
                               : entry.packing == Packing::Deflated ? ZIP_CM_DEFLATE
                                                                    : ZIP_CM_BZIP2;
    if (zip_set_file_compression(archive, at, method, 0) != 0) throw std::runtime_error("compression refused");
    if (entry.encrypted && zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret") != 0) {
      throw std::runtime_error("encryption refused");
    }
  }
}

inline std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

inline std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline void write_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

}  // namespace detail_archive_builder

// The archive's bytes; throws std::runtime_error when libzip refuses.
inline std::string zip(const std::vector<Entry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip_source_buffer_create failed");
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    throw std::runtime_error("zip_open_from_source failed");
  }
  zip_source_keep(buffer);  // the bytes are read after the archive is closed
  try {
    detail_archive_builder::add_entries(archive, entries);
  } catch (...) {
    zip_discard(archive);
    zip_source_free(buffer);
    throw;
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(buffer);
    throw std::runtime_error("zip_close failed");
  }
  std::string bytes;
  zip_stat_t stat;
  if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(stat.size);
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}

// The same archive written to `path` (for archives too large to hold twice in memory).
inline void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  try {
    detail_archive_builder::add_entries(archive, entries);
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("zip_close failed");
  }
}

// Where an entry's two headers lie in an archive made above (no comment, no data descriptors).
struct EntryPlaces {
  std::size_t local = 0;    // its local header
  std::size_t central = 0;  // its central directory record
};

inline std::optional<EntryPlaces> find_entry(std::string_view bytes, std::string_view name) {
  using namespace detail_archive_builder;
  const auto end = bytes.rfind(std::string_view("PK\x05\x06", 4));
  if (end == std::string_view::npos || end + 22 > bytes.size()) return std::nullopt;
  const std::uint16_t count = read_u16(bytes, end + 10);
  std::size_t at = read_u32(bytes, end + 16);
  for (std::uint16_t i = 0; i < count && at + 46 <= bytes.size(); ++i) {
    const std::size_t name_length = read_u16(bytes, at + 28);
    const std::size_t extra_length = read_u16(bytes, at + 30);
    const std::size_t comment_length = read_u16(bytes, at + 32);
    if (bytes.substr(at + 46, name_length) == name) return EntryPlaces{read_u32(bytes, at + 42), at};
    at += 46 + name_length + extra_length + comment_length;
  }
  return std::nullopt;
}

inline EntryPlaces places(std::string_view bytes, std::string_view name) {
  auto found = find_entry(bytes, name);
  if (!found) throw std::runtime_error("no such entry: " + std::string(name));
  return *found;
}

// One byte of the entry's CRC-32 flipped, in both headers: its data no longer matches.
inline std::string with_flipped_crc(std::string bytes, std::string_view name) {
  const auto at = places(bytes, name);
  bytes[at.local + 14] = static_cast<char>(bytes[at.local + 14] ^ 0x5A);
  bytes[at.central + 16] = static_cast<char>(bytes[at.central + 16] ^ 0x5A);
  return bytes;
}

// The entry's compression method field set to `method`, in both headers.
inline std::string with_method(std::string bytes, std::string_view name, std::uint16_t method) {
  const auto at = places(bytes, name);
  detail_archive_builder::write_u16(bytes, at.local + 8, method);
  detail_archive_builder::write_u16(bytes, at.central + 10, method);
  return bytes;
}

// The entry's local header without its signature.
inline std::string with_broken_local_header(std::string bytes, std::string_view name) {
  const auto at = places(bytes, name);
  bytes[at.local + 2] = '\x07';
  bytes[at.local + 3] = '\x08';
  return bytes;
}

}  // namespace fake_backoffice::archives
