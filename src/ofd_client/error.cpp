/*
 * Turns an Error's variant into text in two forms: text() for display, and debug_string() for
 * operator<<. Each uses std::visit with if constexpr to pick a branch for each variant type. io()
 * builds the Io variant from a kind and a message the caller supplies, and io_kind_name spells out
 * an I/O kind in the debug form.
 */
#include "ofd_client/error.hpp"

#include <fmt/format.h>

namespace ofd_client {

namespace detail_error {

std::string_view io_kind_name(platform::IoErrorKind kind) {
  switch (kind) {
    case platform::IoErrorKind::not_connected: return "NotConnected";
    case platform::IoErrorKind::timed_out: return "TimedOut";
    case platform::IoErrorKind::not_found: return "NotFound";
    case platform::IoErrorKind::invalid_input: return "InvalidInput";
    case platform::IoErrorKind::write_zero: return "WriteZero";
    case platform::IoErrorKind::interrupted: return "Interrupted";
    case platform::IoErrorKind::other: return "Other";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from a raw integer.
  return "Other";
}

}  // namespace detail_error

Error Error::io(platform::IoErrorKind kind, std::string text) {
  // The OS code is set to 0, so debug_string shows "code: 0" for errors made here.
  return Io{platform::IoError{kind, std::move(text), 0}};
}

std::string Error::text() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FrameParseError>) {
          return v.text;
        } else if constexpr (std::is_same_v<T, Io>) {
          return v.source.message;
        } else {
          // This branch serves ConnectionClosed, NotConnected and Timeout, which each carry a
          // static kText.
          return std::string(T::kText);
        }
      },
      value_);
}

std::string Error::debug_string() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ConnectionClosed>) {
          return "ConnectionClosed";
        } else if constexpr (std::is_same_v<T, FrameParseError>) {
          return fmt::format("FrameParseError(\"{}\")", v.text);
        } else if constexpr (std::is_same_v<T, Io>) {
          return fmt::format("Io {{ source: IoError {{ kind: {}, code: {}, message: \"{}\" }} }}",
                             detail_error::io_kind_name(v.source.kind), v.source.os_code, v.source.message);
        } else if constexpr (std::is_same_v<T, NotConnected>) {
          return "NotConnected";
        } else {
          // After the four branches above only Timeout is left.
          return "Timeout";
        }
      },
      value_);
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.debug_string(); }

}  // namespace ofd_client
