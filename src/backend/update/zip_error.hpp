#pragma once
// backend::update::ZipError: why a release archive could not be read, in one of four kinds, each
// with the display text users see. Header-only, so that the archive reading can be built and
// fuzzed without the rest of the service's core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace backend::update {

struct ZipError {
  enum class Kind : std::uint8_t {
    Io,                  // reading the archive failed: the I/O error's own text
    InvalidArchive,      // "invalid Zip archive: <reason>"
    UnsupportedArchive,  // "unsupported Zip archive: <reason>"
    FileNotFound,        // "specified file not found in archive"
  };

  Kind kind = Kind::InvalidArchive;
  std::string reason;  // the invalid and unsupported kinds
  std::error_code io;  // the I/O kind

  static ZipError io_error(std::error_code error) { return {Kind::Io, {}, error}; }
  static ZipError invalid(std::string reason) { return {Kind::InvalidArchive, std::move(reason), {}}; }
  static ZipError unsupported(std::string reason) { return {Kind::UnsupportedArchive, std::move(reason), {}}; }
  static ZipError file_not_found() { return {Kind::FileNotFound, {}, {}}; }

  std::string text() const {
    switch (kind) {
      case Kind::Io:
        return io.message();
      case Kind::InvalidArchive:
        return "invalid Zip archive: " + reason;
      case Kind::UnsupportedArchive:
        return "unsupported Zip archive: " + reason;
      case Kind::FileNotFound:
        break;
    }
    return "specified file not found in archive";
  }

  // The underlying system error of the I/O kind; the other kinds have none.
  std::optional<std::string> cause() const {
    if (kind == Kind::Io) return io.message();
    return std::nullopt;
  }

  // "Io(2, \"No such file or directory\")", "InvalidArchive(\"...\")", "FileNotFound".
  std::string debug_string() const {
    auto quoted = [](std::string_view text) {
      std::string out = "\"";
      for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      return out + "\"";
    };
    switch (kind) {
      case Kind::Io:
        return "Io(" + std::to_string(io.value()) + ", " + quoted(io.message()) + ")";
      case Kind::InvalidArchive:
        return "InvalidArchive(" + quoted(reason) + ")";
      case Kind::UnsupportedArchive:
        return "UnsupportedArchive(" + quoted(reason) + ")";
      case Kind::FileNotFound:
        break;
    }
    return "FileNotFound";
  }

  friend bool operator==(const ZipError&, const ZipError&) = default;
};

}  // namespace backend::update
