#pragma once
// backoffice::BackofficeError: every failure of the back-office client, with the Russian display
// texts users see.
//
// No text of this error carries a request address (its query holds the synchronisation token)
// or a body of an answer (the connect answer holds the token, the access list the access codes).

#include <concepts>
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace backoffice {

// A failure of the HTTP transfer (connection, TLS, time-out, a broken answer): the transfer
// library's code and its own text, with any address left out.
struct HttpError {
  int code = 0;  // the transfer library's result code (0: none, e.g. a bad address)
  std::string message;

  // "HttpError { code: 28, message: \"...\" }"
  std::string debug_string() const;
  friend bool operator==(const HttpError&, const HttpError&) = default;
};

class BackofficeError {
 public:
  // A request that needs the synchronisation token was asked of a client without one.
  struct TokenNotInitializedError {
    static constexpr std::string_view kText = "Токен синхронизации не определен";
    friend bool operator==(const TokenNotInitializedError&, const TokenNotInitializedError&) = default;
  };
  // The request body could not be written.
  struct RequestSerializationError {
    static constexpr std::string_view kText = "Ошибка сериализации запроса в json.";
    friend bool operator==(const RequestSerializationError&, const RequestSerializationError&) = default;
  };
  // The answer was no JSON, or its envelope or "data" did not read as the expected record.
  struct ResponseDeserializationError {
    static constexpr std::string_view kText = "Ошибка десериализации ответа из json.";
    friend bool operator==(const ResponseDeserializationError&, const ResponseDeserializationError&) = default;
  };
  // The answer was JSON but no envelope ("success" neither true nor false).
  struct BackofficeServerRuntimeError {
    std::uint16_t status = 0;
    friend bool operator==(const BackofficeServerRuntimeError&, const BackofficeServerRuntimeError&) = default;
  };
  // The back office refused the request ("success": false) with its own message.
  struct BackofficeApiRuntimeError {
    std::uint16_t status = 0;
    std::string message;
    friend bool operator==(const BackofficeApiRuntimeError&, const BackofficeApiRuntimeError&) = default;
  };
  // A download that did not complete.
  struct HttpDownloadError {
    static constexpr std::string_view kText = "Ошибка при скачивании";
    friend bool operator==(const HttpDownloadError&, const HttpDownloadError&) = default;
  };
  // The transfer failed; shows the transfer's own text.
  struct HttpClientError {
    HttpError error;
    friend bool operator==(const HttpClientError&, const HttpClientError&) = default;
  };
  // A file operation failed; shows the system's text.
  struct IoError {
    std::error_code error;
    friend bool operator==(const IoError&, const IoError&) = default;
  };

  // The variants in their order.
  using Value = std::variant<TokenNotInitializedError, RequestSerializationError, ResponseDeserializationError,
                             BackofficeServerRuntimeError, BackofficeApiRuntimeError, HttpDownloadError,
                             HttpClientError, IoError>;

  template <class T>
    requires std::constructible_from<Value, T&&> && (!std::same_as<std::remove_cvref_t<T>, BackofficeError>)
  BackofficeError(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit from every variant

  static BackofficeError http(int code, std::string message) { return HttpClientError{{code, std::move(message)}}; }

  const Value& value() const { return value_; }
  // The variant `T`, or null when the error is another one.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The display text: "Ошибка время выполнении backoffice api: Статус 403, Сообщение: ...".
  std::string text() const;
  // The variant's name and its payloads in parentheses: "BackofficeApiRuntimeError(403, \"...\")".
  std::string debug_string() const;

  friend bool operator==(const BackofficeError&, const BackofficeError&) = default;

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, const BackofficeError& error);

template <class T>
using Result = std::expected<T, BackofficeError>;

}  // namespace backoffice
