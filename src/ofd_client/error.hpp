#pragma once
// ofd_client::Error: the failure of every operation of the operator client and of its codec.

#include <concepts>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/transport.hpp"

namespace ofd_client {

class Error {
 public:
  // The peer closed the connection before a reply began.
  struct ConnectionClosed {
    static constexpr std::string_view kText = "Соединение с ОФД закрыто";
    friend bool operator==(const ConnectionClosed&, const ConnectionClosed&) = default;
  };
  // A reply of a foreign kind; the text names both signatures.
  struct FrameParseError {
    std::string text;
    friend bool operator==(const FrameParseError&, const FrameParseError&) = default;
  };
  // Resolution, connection, reading or writing failed; shows the I/O error's own text.
  struct Io {
    platform::IoError source;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // An exchange on a client with no connection.
  struct NotConnected {
    static constexpr std::string_view kText = "Нет TCP-соединения с ОФД";
    friend bool operator==(const NotConnected&, const NotConnected&) = default;
  };
  // Connecting, one write or one read took longer than its time-out.
  struct Timeout {
    static constexpr std::string_view kText = "Таймаут";
    friend bool operator==(const Timeout&, const Timeout&) = default;
  };

  // The variants in their order.
  using Value = std::variant<ConnectionClosed, FrameParseError, Io, NotConnected, Timeout>;

  template <class T>
    requires std::constructible_from<Value, T&&> && (!std::same_as<std::remove_cvref_t<T>, Error>)
  Error(T&& value) : value_(std::forward<T>(value)) {}

  // An Io error of the given kind with a text of our own ("bytes remaining on stream").
  static Error io(platform::IoErrorKind kind, std::string text);

  const Value& value() const { return value_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The displayed text: the fixed text of the variant, the parse text, or the I/O error's text.
  std::string text() const;
  // The variant's name, with the parse text quoted in parentheses or the I/O error in braces.
  std::string debug_string() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
using Result = std::expected<T, Error>;

}  // namespace ofd_client
