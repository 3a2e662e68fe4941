/*
 * Maps each error kind to the fixed Russian text the driver stores as its last error. Service and
 * Io are the only kinds that return the text the error carries: the service's reason or the
 * system's message.
 */
#include "ormix_tessel_ext/client_error.hpp"

namespace ormix_tessel_ext::client_3_4 {

std::string ClientError::fmt() const {
  switch (kind) {
    case Kind::NotInitialized: return "Не инициализирована подсистема взаимодействия с основной частью драйвера ККТ.";
    case Kind::Connection: return "Ошибка связи с основной частью драйвера ККТ.";
    case Kind::OutcomeUnknown:
      return "Результат операции неизвестен: связь с основной частью драйвера ККТ прервана после приёма запроса. "
             "Проверьте последний документ ККТ.";
    case Kind::Request: return "Ошибка при выполнении запроса.";
    case Kind::Serialization: return "Ошибка сериализации данных.";
    case Kind::ReplyParse: return "Ошибка при разборе ответа сервиса ККТ.";
    case Kind::UnexpectedReply: return "Неожиданный или повреждённый ответ сервиса ККТ.";
    case Kind::Service:
    case Kind::Io: return text;
    case Kind::Xml: return "Ошибка при формировании xml-документа.";
  }
  // Reached only for a value outside the listed kinds, such as an integer cast to Kind. It falls
  // back to the carried text.
  return text;
}

}  // namespace ormix_tessel_ext::client_3_4
