#pragma once
// DeviceError: the error of every register device operation. It carries the failure of the
// layer it came from whole (link, command set, validation, printing) so callers can tell them
// apart, and shows that layer's own text.

#include <concepts>
#include <expected>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kkt_commands/error.hpp"
#include "kkt_session/session_error.hpp"
#include "printer/error.hpp"
#include "validation/validation_error.hpp"

namespace kkt_device {

class DeviceError {
 public:
  // No register connection is configured: the operation did not touch the register.
  struct NoKktConnection {
    static constexpr std::string_view kText = "Требуется настройка подключения к ККТ.";
    friend bool operator==(const NoKktConnection&, const NoKktConnection&) = default;
  };
  // A precondition on the fiscal drive's state is not met; the text is the message.
  struct InvalidFiscalStorageStateError {
    std::string text;
    friend bool operator==(const InvalidFiscalStorageStateError&, const InvalidFiscalStorageStateError&) = default;
  };

  // The variants in their order.
  using Value = std::variant<NoKktConnection, kkt_session::SessionError, kkt_commands::KktCommandError,
                             validation::ValidationError, printer::Error, InvalidFiscalStorageStateError>;

  template <class T>
    requires std::constructible_from<Value, T&&> && (!std::same_as<std::remove_cvref_t<T>, DeviceError>)
  DeviceError(T&& value) : value_(std::forward<T>(value)) {}

  static DeviceError no_connection() { return NoKktConnection{}; }
  static DeviceError invalid_state(std::string text) { return InvalidFiscalStorageStateError{std::move(text)}; }

  const Value& value() const { return value_; }
  // The variant `T`, or null when the error is another one.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The text shown in replies: the fixed text of NoKktConnection, the carried error's own text,
  // a validation failure's details alone, or the state message.
  std::string text() const;
  // The variant's name and the carried value's debug form ("NoKktConnection" bare).
  std::string debug_string() const;

  friend bool operator==(const DeviceError& a, const DeviceError& b);

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, const DeviceError& error);

template <class T>
using Result = std::expected<T, DeviceError>;

// A command's result with its error lifted into a DeviceError (KktError variant).
template <class T>
Result<T> lift(std::expected<T, kkt_commands::KktCommandError>&& result) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return std::unexpected(DeviceError(std::move(result.error())));
}

}  // namespace kkt_device
