// Cashier sign-in. It takes neither the register lock nor the update lock and sends nothing to
// the register; the session lock is held only to read the connection and to store the cashier.
// The typed code and the owner code are secrets: no record below carries either, and the
// records of rows go through their storage debug forms, which hide codes, tokens, phones and
// INNs.

#include "backend/login.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "backend/coworker.hpp"
#include "backend/security.hpp"
#include "backend/utils.hpp"
#include "docs_parser/json_write.hpp"
#include "storage/model.hpp"
#include "storage/queries/cashbox.hpp"
#include "storage/queries/coworker.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace backend {

namespace login_detail {

using storage::coworker::Coworker;

spdlog::logger& login_log() { return util::log::get("backend::connect"); }

void login_trace(std::string_view text) { login_log().trace("Backend::login(): {}", text); }

template <class Record>
void login_trace_record(const Record& record) {
  auto& log = login_log();
  if (log.should_log(spdlog::level::trace)) log.trace("Backend::login(): {}", storage::model::debug_string(record));
}

// `["operations", "create_arrival"]`.
std::string login_debug_keys(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (const auto& key : keys) {
    if (out.size() > 1) out += ", ";
    out += storage::model::debug_value(key);
  }
  out += "]";
  return out;
}

// An owner whose `active` is 0 has been switched off by the shop: no code (the owner code, an
// empty code, the start-up sign-in) signs it in, exactly as if the cash box had no owner.
std::optional<Coworker> login_active_owner(std::optional<Coworker> owner) {
  if (owner && owner->active != 1) return std::nullopt;
  return owner;
}

// The connected cash box's row, with the records of the first steps of either sign-in.
boost::asio::awaitable<Result<storage::cashbox::Cashbox>> login_load_cashbox(const Backend& backend) {
  login_trace("Получаем идентификатор текущей кассы");
  auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  login_trace(std::to_string(current->cashbox_id));
  login_trace("Находим в БД текущую кассу");
  auto cashbox = co_await storage::cashbox::queries::get_cashbox(backend.storage, current->cashbox_id);
  if (!cashbox) co_return std::unexpected(Error(std::move(cashbox.error())));
  login_trace_record(*cashbox);
  co_return std::move(*cashbox);
}

// The owner code of the cash box: its factory number (empty when it has none) under the
// configured salt.
Result<std::string> login_owner_code(const Backend& backend, const storage::cashbox::Cashbox& cashbox) {
  login_trace("Рассчитываем пароль по паспорту");
  auto salt = security::owner_code_salt(*backend.config);
  if (!salt) return std::unexpected(std::move(salt.error()));
  return utils::md5_hex(cashbox.number.value_or(""), *salt);
}

// Stores the cashier as the session's signed-in coworker (a record read from the database
// always has its id).
void login_store_cashier(const Backend& backend, const Coworker& cashier) {
  login_trace("Сотрудник авторизован");
  if (!cashier.id) return;
  login_trace("Сохраняем в сессию текущего сотрудника");
  backend.session->set_coworker(*cashier.id);
}

// Which coworker a typed code signs in at `cashbox`; the session is not touched.
boost::asio::awaitable<Result<Coworker>> login_find_cashier(const Backend& backend,
                                                            const storage::cashbox::Cashbox& cashbox,
                                                            const std::string& code) {
  const std::int64_t cashbox_id = cashbox.id.value_or(0);
  auto owner_code = login_owner_code(backend, cashbox);
  if (!owner_code) co_return std::unexpected(std::move(owner_code.error()));

  if (code == *owner_code) {
    login_trace("Введен пароль из паспорта");
    login_trace("Пытаемся найти владельца кабинета");
    auto owner = co_await storage::coworker::queries::find_owner(backend.storage, cashbox_id);
    if (!owner) co_return std::unexpected(Error(std::move(owner.error())));
    if (auto active = login_active_owner(std::move(*owner))) co_return std::move(*active);
    // A coworker whose own code happens to be the owner code may still sign in with it.
    login_trace("Владалец кабинета не найден");
  }

  if (!code.empty()) {
    login_trace("Пытаемся найти сотрудника по коду доступа");
    auto found = co_await storage::coworker::queries::find_by_code(backend.storage, cashbox_id, code);
    if (!found) co_return std::unexpected(Error(std::move(found.error())));
    if (!*found) co_return std::unexpected(Error::business(kLoginNoActiveCoworker));
    co_return std::move(**found);
  }

  login_trace("Код доступа не указан. Пытаемся произвести автоматический авторизацию");
  auto owner_only = co_await coworker::is_owner_only_coworker(backend);
  if (!owner_only) co_return std::unexpected(std::move(owner_only.error()));
  if (!*owner_only) {
    login_trace("Автоматическая авторизация не возможна");
    co_return std::unexpected(Error::business(kLoginNoActiveCoworker));
  }
  login_trace("Автоматическая авторизация возможна");
  login_trace("Пытаемся найти владельца кабинета");
  auto owner = co_await storage::coworker::queries::find_owner(backend.storage, cashbox_id);
  if (!owner) co_return std::unexpected(Error(std::move(owner.error())));
  auto active = login_active_owner(std::move(*owner));
  if (!active) co_return std::unexpected(Error::business(kLoginNoActiveCoworker));
  co_return std::move(*active);
}

// Takes the service object by value: the coroutine keeps its own handles for its whole run.
boost::asio::awaitable<Result<storage::coworker::CoworkerR>> login_with(Backend backend, std::string typed_code) {
  const std::string code = util::trim_unicode_space(typed_code);

  auto cashbox = co_await login_load_cashbox(backend);
  if (!cashbox) co_return std::unexpected(std::move(cashbox.error()));
  auto cashier = co_await login_find_cashier(backend, *cashbox, code);
  if (!cashier) co_return std::unexpected(std::move(cashier.error()));
  login_store_cashier(backend, *cashier);

  // From here the cashier is signed in, even when reading the rest of the reply fails: the one
  // who typed the code is the cashier of the next documents.
  login_trace("Получаем права доступа сотрудника");
  std::vector<std::string> permissions;
  if (cashier->id) {
    auto keys = co_await storage::coworker::queries::permissions(backend.storage, *cashier->id);
    if (!keys) co_return std::unexpected(Error(std::move(keys.error())));
    permissions = std::move(*keys);
  }
  if (login_log().should_log(spdlog::level::trace)) login_trace(login_debug_keys(permissions));

  auto role = co_await storage::coworker::role::get_role(backend.storage, cashier->role_id);
  if (!role) co_return std::unexpected(Error(std::move(role.error())));

  login_trace("Формируем результат");
  storage::coworker::CoworkerR result{
      .id = cashier->id,
      .role = std::move(*role),
      .first_name = std::move(cashier->firstname),
      .last_name = std::move(cashier->lastname),
      .middle_name = std::move(cashier->middlename),
      .login = std::move(cashier->login),
      .phone = std::move(cashier->phone),
      .inn = std::move(cashier->inn),
      .permissions = std::move(permissions),
  };
  auto& log = login_log();
  if (log.should_log(spdlog::level::debug))
    log.debug("Завершение Backend::login() -> {}", storage::coworker::debug_string(result));
  co_return result;
}

boost::asio::awaitable<Result<void>> system_login_with(Backend backend) {
  auto cashbox = co_await login_load_cashbox(backend);
  if (!cashbox) co_return std::unexpected(std::move(cashbox.error()));
  const std::int64_t cashbox_id = cashbox->id.value_or(0);

  login_trace("Пытаемся найти владельца кабинета");
  auto owner = co_await storage::coworker::queries::find_owner(backend.storage, cashbox_id);
  if (!owner) co_return std::unexpected(Error(std::move(owner.error())));
  std::optional<Coworker> cashier = login_active_owner(std::move(*owner));

  if (!cashier) {
    login_trace("Владалец кабинета не найден");
    auto owner_code = login_owner_code(backend, *cashbox);
    if (!owner_code) co_return std::unexpected(std::move(owner_code.error()));
    login_trace("Пытаемся найти сотрудника по коду доступа");
    auto found = co_await storage::coworker::queries::find_by_code(backend.storage, cashbox_id, std::move(*owner_code));
    if (!found) co_return std::unexpected(Error(std::move(found.error())));
    if (!*found) co_return std::unexpected(Error::business(kLoginNoActiveCoworker));
    cashier = std::move(*found);
  }

  login_store_cashier(backend, *cashier);
  login_log().debug("Завершение Backend::login()");
  co_return Result<void>{};
}

}  // namespace login_detail

boost::asio::awaitable<Result<storage::coworker::CoworkerR>> Backend::login(std::string code) const {
  return login_detail::login_with(*this, std::move(code));
}

boost::asio::awaitable<Result<void>> Backend::system_login() const { return login_detail::system_login_with(*this); }

void write_json(std::string& out, const storage::coworker::CoworkerR& coworker) {
  namespace jw = docs_parser::json_write;
  using jw::ValueWriter;
  jw::ObjectWriter object(out);
  ValueWriter<std::optional<std::int64_t>>::write(object.plain_key("id"), coworker.id);
  {
    jw::ObjectWriter role(object.plain_key("role"));
    ValueWriter<std::optional<std::int64_t>>::write(role.plain_key("id"), coworker.role.id);
    jw::write_string(role.plain_key("key"), coworker.role.key);
    jw::write_string(role.plain_key("name"), coworker.role.name);
    role.close();
  }
  ValueWriter<std::optional<std::string>>::write(object.plain_key("firstName"), coworker.first_name);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("lastName"), coworker.last_name);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("middleName"), coworker.middle_name);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("login"), coworker.login);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("phone"), coworker.phone);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("inn"), coworker.inn);
  ValueWriter<std::vector<std::string>>::write(object.plain_key("permissions"), coworker.permissions);
  object.close();
}

}  // namespace backend
