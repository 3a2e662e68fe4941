#pragma once
// backend::Error: the one error of the service's core, and its mapping to the reply triple
// (code, reason, details) that every error reply carries.
//
// An error either carries a Russian text of its own (a broken business or marking rule, an
// unreadable request, a failed check) or wraps the error of a lower layer whole (register device,
// database, document parser, configuration file, operating-system I/O), so its own text and its
// own underlying cause stay available. Reply codes are part of the service's interface:
//   1 general failure (the back office's errors included), 11 no cashier signed in,
//   20 unreadable request, 30 validation,
//   100/101/103/104 register command errors, 102 link, 201 fiscal drive state,
//   1000 + the drive's answer code, 2000 printing, 5000 the drive's FFD version.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "backend/update/zip_error.hpp"
#include "backoffice/error.hpp"
#include "docs_parser/parser_error.hpp"
#include "kkt_config/config_error.hpp"
#include "kkt_device/device_error.hpp"
#include "storage/error.hpp"

namespace backend {

// What a caller of the core lacks: a connected cash box, or a signed-in cashier.
enum class SessionError : std::uint8_t {
  NotConnected,  // "Требуется подключение к кассе.", reply code 1
  NotLoggedIn,   // "Требуется вход сотрудника в кассовое ПО.", reply code 11
};

std::string_view text(SessionError error);

// The triple of an error reply. `details` is absent for most errors.
struct ErrorReply {
  std::uint32_t code = 0;
  std::string reason;
  std::optional<std::string> details;

  friend bool operator==(const ErrorReply&, const ErrorReply&) = default;
};

class Error {
 public:
  // A broken business rule; the text is a constant of the program (it must outlive the error).
  struct BusinessError {
    std::string_view text;
    friend bool operator==(const BusinessError&, const BusinessError&) = default;
  };
  // The same with a text composed at run time.
  struct BusinessError2 {
    std::string text;
    friend bool operator==(const BusinessError2&, const BusinessError2&) = default;
  };
  // The request (not the document in it) was unreadable; a constant text.
  struct RequestJsonError {
    std::string_view text;
    friend bool operator==(const RequestJsonError&, const RequestJsonError&) = default;
  };
  // The fiscal drive's format version is not the one the request needs.
  struct WrongFiscalStorageFfd {
    static constexpr std::string_view kText = "Неподдерживаемая версия ФФД ФН.";
    friend bool operator==(const WrongFiscalStorageFfd&, const WrongFiscalStorageFfd&) = default;
  };
  // A broken marking rule; a constant text.
  struct MarkingError {
    std::string_view text;
    friend bool operator==(const MarkingError&, const MarkingError&) = default;
  };
  // The same with a text composed at run time.
  struct MarkingError2 {
    std::string text;
    friend bool operator==(const MarkingError2&, const MarkingError2&) = default;
  };
  // A check of the core itself failed (not the register's document validation).
  struct ValidationError {
    std::string text;
    friend bool operator==(const ValidationError&, const ValidationError&) = default;
  };
  // An operating-system I/O failure.
  struct IoError {
    std::error_code error;
    friend bool operator==(const IoError&, const IoError&) = default;
  };

  // A release archive could not be read (its four kinds: update/zip_error.hpp).
  using ZipError = update::ZipError;
  // A step of the update exchange's encoding or decoding failed; shows its text.
  struct CryptoError {
    std::string text;
    friend bool operator==(const CryptoError&, const CryptoError&) = default;
  };

  // The variants in their order.
  using Value = std::variant<BusinessError, BusinessError2, RequestJsonError, WrongFiscalStorageFfd, MarkingError,
                             MarkingError2, ValidationError, SessionError, backoffice::BackofficeError,
                             kkt_device::DeviceError, storage::Error, docs_parser::ParserError, kkt_config::ConfigError,
                             IoError, ZipError, CryptoError>;

  template <class T>
    requires std::constructible_from<Value, T&&> && (!std::same_as<std::remove_cvref_t<T>, Error>)
  Error(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit from every variant

  static Error business(std::string_view constant_text) { return BusinessError{constant_text}; }
  static Error business2(std::string text) { return BusinessError2{std::move(text)}; }
  static Error request_json(std::string_view constant_text) { return RequestJsonError{constant_text}; }
  static Error marking(std::string_view constant_text) { return MarkingError{constant_text}; }
  static Error marking2(std::string text) { return MarkingError2{std::move(text)}; }
  static Error validation(std::string text) { return ValidationError{std::move(text)}; }
  static Error wrong_ffd() { return WrongFiscalStorageFfd{}; }
  static Error io(std::error_code error) { return IoError{error}; }
  static Error crypto(std::string text) { return CryptoError{std::move(text)}; }

  const Value& value() const { return value_; }
  // The variant `T`, or null when the error is another one.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The display text: a carried text unchanged, the fixed texts, or the wrapped error's own text
  // (the parser error's message), never with a prefix.
  std::string text() const;
  // The variant's name and what it carries, for logs; secrets and client values stay out.
  std::string debug_string() const;
  // The underlying cause the wrapped error itself reports, for the debug log; absent when none.
  std::optional<std::string> cause() const;
  // The reply triple. Never fails; an empty wrapped text gives an empty reason.
  ErrorReply to_reply() const;

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
using Result = std::expected<T, Error>;

}  // namespace backend
