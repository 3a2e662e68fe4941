/*
 * Turns an Error into user-facing text: Create, Open, Lock and Signal get a fixed prefix before
 * their text.
 */
#include "shared_memory/error.hpp"

namespace tessel_shared_memory {

std::string Error::display() const {
  switch (kind) {
    case Kind::Create:
      return "Ошибка при создании общей памяти: " + text;
    case Kind::Open:
      return "Ошибка при подключении к общей памяти: " + text;
    case Kind::Lock:
      return "Ошибка при получении блокировки общей памяти: " + text;
    case Kind::Signal:
      return "Ошибка при установке сигнала в общей памяти: " + text;
    case Kind::Other:
    // Other and OutcomeUnknown fall through to the bare text.
    case Kind::OutcomeUnknown:
      break;
  }
  return text;
}

}  // namespace tessel_shared_memory
