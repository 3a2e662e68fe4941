// Every variant of ApiError: its display text and its reply code, in one table.

#include "api/error.hpp"

#include <gtest/gtest.h>

#include "kkt_session/session_error.hpp"

namespace tessel_service::api {
namespace {

TEST(ApiError, TextAndReplyCodeOfEveryVariant) {
  // A session timeout held as a device error gives a register failure whose text comes from the
  // wrapped error, not from a fixed string.
  const kkt_device::DeviceError link_failure = kkt_session::SessionError(kkt_session::SessionError::Kind::Timeout);
  struct Case {
    ApiError error;
    std::string text;
    std::uint32_t code;
  };
  // Each row pairs an error with its expected display text and reply code. The empty validation
  // text shows that nothing is added to a carried text. The last three rows check that wrapped
  // service and operator errors keep code 1, even when a register failure sits inside.
  const Case cases[] = {
      {ApiError::InitError{},
       "Ошибка при инициализации основной поставки драйвера. Попробуйте перезапустить приложение.", 1},
      {ApiError::UnknownDeviceId{}, "Неизвестный идентификатор устройства.", 1},
      {ApiError::UnknownOperation{}, "Неизвестная операция.", 1},
      {ApiError::ReadXmlError{}, "Ошибка при разборе xml-документа.", 10},
      {ApiError::WriteXmlError{}, "Ошибка при формировании xml-документа.", 11},
      {ApiError::FiscalStorageIsNotRegistered{}, "ФН не зарегистрирован.", 1},
      {ApiError::ReadDocumentError{}, "Ошибка чтения документа из ФН.", 1},
      {ApiError::validation("Операция запрещена."), "Операция запрещена.", 1},
      {ApiError::validation(""), "", 1},
      {ApiError::marking("Код не проверен."), "Код не проверен.", 1},
      {ApiError(kkt_device::DeviceError::no_connection()), "Требуется настройка подключения к ККТ.", 100},
      {ApiError(link_failure), link_failure.text(), 100},
      // A register failure inside the service's error keeps the service error's code 1.
      {ApiError(backend::Error(link_failure)), link_failure.text(), 1},
      {ApiError(backend::Error::wrong_ffd()), "Неподдерживаемая версия ФФД ФН.", 1},
      {ApiError(ofd_client::Error(ofd_client::Error::Timeout{})), "Таймаут", 1},
  };
  for (const auto& c : cases) {
    // Streaming the error prints its debug form, so a failing row names its variant in the
    // message.
    EXPECT_EQ(c.error.text(), c.text) << c.error;
    EXPECT_EQ(c.error.reply_code(), c.code) << c.error;
  }
}

// Each wrapped error type must end up in its own variant through the converting constructors.
TEST(ApiError, WrappedErrorsConvertToTheirVariants) {
  EXPECT_NE(ApiError(kkt_device::DeviceError::no_connection()).get<ApiError::KktError>(), nullptr);
  EXPECT_NE(ApiError(backend::Error::wrong_ffd()).get<ApiError::BackendError>(), nullptr);
  EXPECT_NE(ApiError(ofd_client::Error(ofd_client::Error::NotConnected{})).get<ApiError::OfdError>(), nullptr);
}

}  // namespace
}  // namespace tessel_service::api
