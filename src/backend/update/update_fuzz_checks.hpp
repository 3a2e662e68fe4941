#pragma once
// The bodies of the update fuzz targets, shared with the regression test that replays the kept
// inputs. Each traps when the reading disagrees with itself or leaves files it must not.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include "backend/update/archive.hpp"
#include "backend/update/codec.hpp"
#include "backend/update/structures.hpp"

namespace backend::update::fuzz {

// Bytes as the stored "storage_update_state" (which a client can write through the global
// settings): a state that writes back to a text reading as itself, or a refusal with a reason.
inline int state_one(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto state = read_state(text);
  if (!state) {
    if (state.error().empty()) __builtin_trap();
    return 0;
  }
  const auto again = read_state(write_state(*state));
  if (!again || *again != *state) __builtin_trap();
  return 0;
}

// Bytes as the "data" text of an update check answer: an answer that, signed again, reads back
// as itself, or one of the three refusals.
inline int answer_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto answer = codec::decode_answer(text, codec::kDefaultUpdateSalt);
  if (!answer) {
    if (answer.error().text.empty()) __builtin_trap();
    return 0;
  }
  const auto encoded = codec::encode_answer(*answer, codec::answer_signature(codec::kDefaultUpdateSalt, *answer));
  if (!encoded) __builtin_trap();
  const auto again = codec::decode_answer(*encoded, codec::kDefaultUpdateSalt);
  if (!again || *again != *answer) __builtin_trap();
  return 0;
}

// A scratch data folder for the archive target, made once per process and removed at its exit.
inline const std::filesystem::path& archive_scratch() {
  struct Scratch {
    std::filesystem::path path;
    Scratch() {
      std::string pattern = (std::filesystem::temp_directory_path() / "update_archive_fuzz.XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
      path = pattern;
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.path;
}

// Bytes as a downloaded release archive: the installer or a failure, and nothing written but the
// installer and the side copy.
inline int archive_one(const std::uint8_t* data, std::size_t size, const std::filesystem::path& root) {
  const auto data_dir = root / "data";
  const auto releases = data_dir / "updates" / "releases";
  std::filesystem::create_directories(releases);
  {
    std::ofstream out(releases / "7.zip", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto result = extract_installer(data_dir, "7.zip");
  if (result && *result != data_dir / "up2.exe") __builtin_trap();
  if (!result) {
    if (const auto* zip = std::get_if<ZipError>(&result.error()); zip && zip->text().empty()) __builtin_trap();
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto& path = entry.path();
    const bool allowed = path == data_dir || path == data_dir / "updates" || path == releases ||
                         path == releases / "7.zip" || path == releases / "7..zip.clone" || path == data_dir / "up2.exe";
    if (!allowed) __builtin_trap();
  }
  if (result && std::filesystem::exists(releases / "7..zip.clone")) __builtin_trap();
  std::error_code ignored;
  std::filesystem::remove(data_dir / "up2.exe", ignored);
  std::filesystem::remove(releases / "7..zip.clone", ignored);
  return 0;
}

}  // namespace backend::update::fuzz
