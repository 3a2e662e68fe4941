// The back office's error inside the service's error: its display text unchanged, reply code 1
// with that text as the reason, its debug form, and the cause it carries.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "backend/error.hpp"
#include "backoffice/error.hpp"

namespace backend::sync::backoffice_error_tests {
namespace {

using backoffice::BackofficeError;

// Each case wraps one BackofficeError variant in the service's Error and checks five views of it.
// Only the HTTP client case and the I/O case expect a cause, and in both the cause equals the
// display text.
TEST(BackofficeErrorInTheServiceError, DisplayReplyDebugAndCause) {
  struct Case {
    BackofficeError error;
    std::string text;
    std::string debug;
    std::optional<std::string> cause;
  };
  // A real errno-based code, so the I/O case builds its expected text and debug form from the
  // platform's own message instead of a hard-coded string.
  const std::error_code missing(ENOENT, std::generic_category());
  const std::vector<Case> cases = {
      {BackofficeError::TokenNotInitializedError{}, "Токен синхронизации не определен",
       "BackofficeError(TokenNotInitializedError)", std::nullopt},
      {BackofficeError::RequestSerializationError{}, "Ошибка сериализации запроса в json.",
       "BackofficeError(RequestSerializationError)", std::nullopt},
      {BackofficeError::ResponseDeserializationError{}, "Ошибка десериализации ответа из json.",
       "BackofficeError(ResponseDeserializationError)", std::nullopt},
      {BackofficeError::BackofficeServerRuntimeError{502}, "Ошибка время выполнении backoffice web server: Статус 502",
       "BackofficeError(BackofficeServerRuntimeError(502))", std::nullopt},
      {BackofficeError::BackofficeApiRuntimeError{403, "нет доступа"},
       "Ошибка время выполнении backoffice api: Статус 403, Сообщение: нет доступа",
       "BackofficeError(BackofficeApiRuntimeError(403, \"нет доступа\"))", std::nullopt},
      {BackofficeError::HttpDownloadError{}, "Ошибка при скачивании", "BackofficeError(HttpDownloadError)",
       std::nullopt},
      {BackofficeError::http(28, "Timeout was reached"), "Timeout was reached",
       "BackofficeError(HttpClientError(HttpError { code: 28, message: \"Timeout was reached\" }))",
       "Timeout was reached"},
      {BackofficeError::IoError{missing}, missing.message(),
       "BackofficeError(IoError(" + std::to_string(ENOENT) + ", \"" + missing.message() + "\"))", missing.message()},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's expected text, since every case runs through this one
    // loop body.
    SCOPED_TRACE(c.text);
    const Error error(c.error);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer and a null must
    // stop the case.
    ASSERT_NE(error.get<BackofficeError>(), nullptr);
    // The stored error compares equal to the one wrapped, so wrapping keeps both the variant and
    // its fields.
    EXPECT_EQ(*error.get<BackofficeError>(), c.error);
    EXPECT_EQ(error.text(), c.text);
    // Every variant gives reply code 1, with its display text as the reason and the last field
    // empty.
    EXPECT_EQ(error.to_reply(), (ErrorReply{1, c.text, std::nullopt}));
    EXPECT_EQ(error.debug_string(), c.debug);
    EXPECT_EQ(error.cause(), c.cause);
  }
}

}  // namespace
}  // namespace backend::sync::backoffice_error_tests
