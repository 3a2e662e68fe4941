// The display and debug texts of every variant of the client's error.

#include "backoffice/error.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace backoffice {
namespace {

// One case: an error together with its expected display text and debug form.
struct TextCase {
  BackofficeError error;
  std::string_view display;
  std::string_view debug;
};

TEST(BackofficeErrorTexts, EveryVariantInOrder) {
  const TextCase cases[] = {
      {BackofficeError::TokenNotInitializedError{}, "Токен синхронизации не определен", "TokenNotInitializedError"},
      {BackofficeError::RequestSerializationError{}, "Ошибка сериализации запроса в json.",
       "RequestSerializationError"},
      {BackofficeError::ResponseDeserializationError{}, "Ошибка десериализации ответа из json.",
       "ResponseDeserializationError"},
      {BackofficeError::BackofficeServerRuntimeError{502},
       "Ошибка время выполнении backoffice web server: Статус 502", "BackofficeServerRuntimeError(502)"},
      {BackofficeError::BackofficeApiRuntimeError{403, "Доступ запрещён"},
       "Ошибка время выполнении backoffice api: Статус 403, Сообщение: Доступ запрещён",
       "BackofficeApiRuntimeError(403, \"Доступ запрещён\")"},
      {BackofficeError::BackofficeApiRuntimeError{400, ""}, "Ошибка время выполнении backoffice api: Статус 400, Сообщение: ",
       "BackofficeApiRuntimeError(400, \"\")"},
      {BackofficeError::HttpDownloadError{}, "Ошибка при скачивании", "HttpDownloadError"},
      {BackofficeError::http(28, "Operation timed out after 200 milliseconds with 0 bytes received"),
       "Operation timed out after 200 milliseconds with 0 bytes received",
       "HttpClientError(HttpError { code: 28, message: \"Operation timed out after 200 milliseconds with 0 bytes "
       "received\" })"},
      {BackofficeError::IoError{std::make_error_code(std::errc::no_such_file_or_directory)},
       "No such file or directory", "IoError(2, \"No such file or directory\")"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    // The debug form labels a failing display check, so the failing variant can be identified.
    EXPECT_EQ(c.error.text(), c.display) << c.debug;
    EXPECT_EQ(c.error.debug_string(), c.debug);
    // The variants keep their order: a caller that matches on the index sees the same layout.
    EXPECT_GE(c.error.value().index(), index);
    index = c.error.value().index();
  }
  // The last case must be the last variant, so the cases run in order from the first variant to
  // IoError.
  EXPECT_EQ(index, std::variant_size_v<BackofficeError::Value> - 1);
}

}  // namespace
}  // namespace backoffice
