#pragma once
// ApiError: the one error of every operation 1C reaches (interfaces 2, 3 and 3.4). Its display
// text becomes the "reason" of the error reply and its reply code the "code"; nothing else of
// the error reaches 1C.
//
// Reply codes: ReadXmlError 10, WriteXmlError 11, KktError 100, every other variant 1. A wrapped
// service error keeps code 1 whatever code it has in the REST replies.

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "backend/error.hpp"
#include "kkt_device/device_error.hpp"
#include "ofd_client/error.hpp"

namespace tessel_service::api {

class ApiError {
 public:
  struct InitError {
    static constexpr std::string_view kText =
        "Ошибка при инициализации основной поставки драйвера. Попробуйте перезапустить приложение.";
    friend bool operator==(const InitError&, const InitError&) = default;
  };
  struct UnknownDeviceId {
    static constexpr std::string_view kText = "Неизвестный идентификатор устройства.";
    friend bool operator==(const UnknownDeviceId&, const UnknownDeviceId&) = default;
  };
  struct UnknownOperation {
    static constexpr std::string_view kText = "Неизвестная операция.";
    friend bool operator==(const UnknownOperation&, const UnknownOperation&) = default;
  };
  struct ReadXmlError {
    static constexpr std::string_view kText = "Ошибка при разборе xml-документа.";
    friend bool operator==(const ReadXmlError&, const ReadXmlError&) = default;
  };
  struct WriteXmlError {
    static constexpr std::string_view kText = "Ошибка при формировании xml-документа.";
    friend bool operator==(const WriteXmlError&, const WriteXmlError&) = default;
  };
  struct FiscalStorageIsNotRegistered {
    static constexpr std::string_view kText = "ФН не зарегистрирован.";
    friend bool operator==(const FiscalStorageIsNotRegistered&, const FiscalStorageIsNotRegistered&) = default;
  };
  struct ReadDocumentError {
    static constexpr std::string_view kText = "Ошибка чтения документа из ФН.";
    friend bool operator==(const ReadDocumentError&, const ReadDocumentError&) = default;
  };
  // A conversion refused the 1C input; the text is shown as it is.
  struct ValidationError {
    std::string text;
    friend bool operator==(const ValidationError&, const ValidationError&) = default;
  };
  // A marking-code step refused; the text is shown as it is.
  struct MarkingError {
    std::string text;
    friend bool operator==(const MarkingError&, const MarkingError&) = default;
  };
  // A register device operation failed.
  struct KktError {
    kkt_device::DeviceError error;
    friend bool operator==(const KktError&, const KktError&) = default;
  };
  // A service operation failed.
  struct BackendError {
    backend::Error error;
    friend bool operator==(const BackendError& a, const BackendError& b) {
      return a.error.debug_string() == b.error.debug_string();
    }
  };
  // The operator exchange failed.
  struct OfdError {
    ofd_client::Error error;
    friend bool operator==(const OfdError&, const OfdError&) = default;
  };

  // The twelve variants in their order.
  using Value = std::variant<InitError, UnknownDeviceId, UnknownOperation, ReadXmlError, WriteXmlError,
                             FiscalStorageIsNotRegistered, ReadDocumentError, ValidationError, MarkingError, KktError,
                             BackendError, OfdError>;

  template <class T>
    requires std::constructible_from<Value, T&&> && (!std::same_as<std::remove_cvref_t<T>, ApiError>)
  ApiError(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit from every variant
  // The wrapped errors convert wherever an operation passes their failure on.
  ApiError(kkt_device::DeviceError error) : value_(KktError{std::move(error)}) {}  // NOLINT
  ApiError(backend::Error error) : value_(BackendError{std::move(error)}) {}       // NOLINT
  ApiError(ofd_client::Error error) : value_(OfdError{std::move(error)}) {}        // NOLINT

  static ApiError validation(std::string text) { return ValidationError{std::move(text)}; }
  static ApiError marking(std::string text) { return MarkingError{std::move(text)}; }

  const Value& value() const { return value_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The display text: the fixed text, the carried text unchanged, or the wrapped error's own
  // text; never a prefix, name or code.
  std::string text() const;
  // 10, 11, 100 or 1 (see the top of this file).
  std::uint32_t reply_code() const;
  // The variant's name and the wrapped error's debug form, for logs and test failures.
  std::string debug_string() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, const ApiError& error);

template <class T>
using ApiResult = std::expected<T, ApiError>;

}  // namespace tessel_service::api
