/*
 * Renders `Error`, a variant of storage failures, in two forms: `text` gives the Russian message
 * shown to users, and `debug` gives a log form. Both visit the variant through `Overloaded`, which
 * merges one lambda per alternative into a single overload set. `db_error` and `is_no_rows` look
 * inside the alternatives that carry a `DbError`.
 */
#include "storage/error.hpp"

#include <fmt/format.h>

namespace storage {

namespace {
// Inherits each lambda's call operator; the deduction guide below lets `Overloaded{...}` deduce
// its bases from the lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

const DbError* Error::db_error() const {
  // Only SqlError and DbCreateError carry a DbError; every other alternative yields nullptr.
  if (auto* e = std::get_if<SqlError>(&value_)) return &e->error;
  if (auto* e = std::get_if<DbCreateError>(&value_)) return &e->error;
  return nullptr;
}

bool Error::is_no_rows() const {
  // Only an SqlError counts, so a DbCreateError holding NoRows returns false.
  auto* e = std::get_if<SqlError>(&value_);
  return e && e->error.is_no_rows();
}

std::string Error::text() const {
  // std::visit needs one lambda per alternative, all returning the same type, which is why the
  // literal cases are wrapped in `std::string`.
  return std::visit(
      Overloaded{
          [](const DbCreateError& e) { return "Ошибка при создании БД: " + e.error.text(); },
          [](const BackupFileError& e) { return "Ошибка при создании файла бэкапа: " + e.error.message(); },
          [](const BackupError&) { return std::string("Бэкап не выполнен"); },
          [](const SqlError& e) { return e.error.text(); },
          [](const Closed&) { return std::string("Поток БД остановлен, запрос не выполнен"); },
          [](const Cancelled&) { return std::string("Запрос к БД отменён"); },
          [](const ThreadStartError& e) { return "Не удалось запустить поток БД: " + e.error.message(); },
      },
      value_);
}

std::string Error::debug() const {
  return std::visit(
      Overloaded{
          [](const DbCreateError& e) { return fmt::format("DbCreateError({})", e.error.debug()); },
          [](const BackupFileError& e) {
            // Shows the error's numeric value and its message.
            return fmt::format("BackupFileError({}, \"{}\")", e.error.value(), e.error.message());
          },
          [](const BackupError&) { return std::string("BackupError"); },
          [](const SqlError& e) { return fmt::format("SqlError({})", e.error.debug()); },
          [](const Closed&) { return std::string("Closed"); },
          [](const Cancelled&) { return std::string("Cancelled"); },
          [](const ThreadStartError& e) {
            return fmt::format("ThreadStartError({}, \"{}\")", e.error.value(), e.error.message());
          },
      },
      value_);
}

}  // namespace storage
