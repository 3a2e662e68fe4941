/*
 * Builds the two texts of a BackofficeError by visiting its variant with a set of lambdas. text()
 * gives the Russian display text and debug_string() gives the variant's name with its payload.
 * Variants with payloads have their own lambdas. The rest fall to a generic lambda, which uses the
 * variant's kText in text() and an empty payload in debug_string(). debug_string looks the name up
 * by the variant's index, so the name table must follow the variant's order.
 */
#include "backoffice/error.hpp"

#include <array>

#include <fmt/format.h>

namespace backoffice {
namespace detail_error {

// Merges the call operators of every lambda into one visitor, so std::visit picks the best match
// for each variant.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The names are indexed by value_.index(), so they must keep the exact order of the variant's
// alternatives.
constexpr std::array<std::string_view, 8> kVariantNames = {
    "TokenNotInitializedError",     "RequestSerializationError", "ResponseDeserializationError",
    "BackofficeServerRuntimeError", "BackofficeApiRuntimeError", "HttpDownloadError",
    "HttpClientError",              "IoError",
};
// This catches a variant added without a name. It cannot catch names that are out of order.
static_assert(kVariantNames.size() == std::variant_size_v<BackofficeError::Value>, "every variant needs its name");

}  // namespace detail_error

// {{ and }} print literal braces. {:?} prints the message quoted, with special characters escaped.
std::string HttpError::debug_string() const { return fmt::format("HttpError {{ code: {}, message: {:?} }}", code, message); }

std::string BackofficeError::text() const {
  using detail_error::Overload;
  return std::visit(
      Overload{
          [](const BackofficeServerRuntimeError& e) {
            return fmt::format("Ошибка время выполнении backoffice web server: Статус {}", e.status);
          },
          [](const BackofficeApiRuntimeError& e) {
            return fmt::format("Ошибка время выполнении backoffice api: Статус {}, Сообщение: {}", e.status, e.message);
          },
          [](const HttpClientError& e) { return e.error.message; },
          [](const IoError& e) { return e.error.message(); },
          [](const auto& e) { return std::string(e.kText); },
      },
      value_);
}

std::string BackofficeError::debug_string() const {
  using detail_error::Overload;
  const auto payload = std::visit(
      Overload{
          [](const BackofficeServerRuntimeError& e) { return fmt::format("{}", e.status); },
          [](const BackofficeApiRuntimeError& e) { return fmt::format("{}, {:?}", e.status, e.message); },
          [](const HttpClientError& e) { return e.error.debug_string(); },
          [](const IoError& e) { return fmt::format("{}, {:?}", e.error.value(), e.error.message()); },
          [](const auto&) { return std::string(); },
      },
      value_);
  const auto name = detail_error::kVariantNames[value_.index()];
  // An empty payload gives the bare name, such as "HttpDownloadError". An API error with an empty
  // message still has a payload: "BackofficeApiRuntimeError(400, \"\")".
  return payload.empty() ? std::string(name) : fmt::format("{}({})", name, payload);
}

// gtest prints errors through this operator, which is how result.error() appears in the tests'
// failure messages.
std::ostream& operator<<(std::ostream& out, const BackofficeError& error) { return out << error.debug_string(); }

}  // namespace backoffice
