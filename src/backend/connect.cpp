// Connect: binds the service to the attached register. No lock of the service object is taken:
// the device serialises its own command exchanges, and two overlapping connects each write their
// own rows, the later one deciding what the session holds.

#include "backend/connect.hpp"

#include <utility>

#include "backend/cashbox.hpp"
#include "backend/coworker.hpp"
#include "backend/document/missing.hpp"
#include "docs_parser/json_write.hpp"
#include "storage/model.hpp"
#include "storage/queries/fiscal_drive.hpp"
#include "util/log.hpp"

namespace backend {

namespace {

constexpr std::string_view kConnectLogTarget = "backend::connect";

spdlog::logger& connect_log() { return util::log::get(kConnectLogTarget); }

// Records go through their storage debug form, which hides the cash box's code and token.
template <class Record>
void connect_trace_record(const Record& record) {
  auto& log = connect_log();
  if (log.should_log(spdlog::level::trace)) log.trace("Backend::connect(): {}", storage::model::debug_string(record));
}

}  // namespace

std::string debug_string(const Connect& connect) {
  return std::string("Connect { auto_login: ") + (connect.auto_login ? "true" : "false") + " }";
}

void write_json(std::string& out, const Connect& connect) {
  docs_parser::json_write::ObjectWriter object(out);
  docs_parser::json_write::write_bool(object.plain_key("autoLogin"), connect.auto_login);
  object.close();
}

boost::asio::awaitable<Result<Connect>> Backend::connect() const {
  Backend self = *this;  // the steps below must not depend on the caller keeping its copy
  auto& log = connect_log();
  log.trace("Backend::connect(): Получаем информацию о текущей кассе и находим/создаем/обновляем ее в БД");
  auto info = co_await self.kkt.get_common_info();
  if (!info) {
    // The register's own text is for the log only; the caller learns that the register could
    // not be read.
    log.info("Не удалось получить общую информацию о кассе: {}", info.error().text());
    co_return std::unexpected(Error::business(kConnectNoCommonInfo));
  }
  auto connected = co_await detail::connect_with(self, std::move(*info));
  // Documents the drive registered while this database missed them are stored by a task of their
  // own; the connect does not wait for it.
  if (connected) co_await document::recover_missing_documents(std::move(self));
  co_return connected;
}

namespace detail {

boost::asio::awaitable<Result<Connect>> connect_with(Backend backend, kkt_commands::kkt::CommonInfo info) {
  auto& log = connect_log();
  auto fs_number = info.fsNumber;

  log.trace("Backend::connect(): Находим/создаем/обновляем кассу в БД");
  auto cashbox = co_await backend::cashbox::find_or_create_cashbox(backend.storage, std::move(info));
  if (!cashbox) co_return std::unexpected(std::move(cashbox.error()));
  connect_trace_record(*cashbox);

  if (!cashbox->id) co_return std::unexpected(Error::business(kConnectNoCashboxId));
  if (!fs_number) co_return std::unexpected(Error::business(kConnectNoFiscalDrive));

  log.trace("Backend::connect(): Определен номер текущего фискального накопителя");
  log.trace("Backend::connect(): Находим или создаем ФН в базе");
  auto drive = co_await storage::fiscal_drive::find_or_create_current(backend.storage, *cashbox->id,
                                                                       std::move(*fs_number));
  if (!drive) co_return std::unexpected(Error(std::move(drive.error())));
  connect_trace_record(*drive);

  log.trace("Backend::connect(): Сохраняем в сессию информацию о текущей кассе и ФН");
  backend.session->connect(Current{*cashbox->id, drive->id.value_or(0)});

  log.trace("Backend::connect(): Проверяем, является ли владелец кабинета единственным сотрудником");
  auto auto_login = co_await backend::coworker::is_owner_only_coworker(backend);
  if (!auto_login) co_return std::unexpected(std::move(auto_login.error()));

  const Connect result{*auto_login};
  if (log.should_log(spdlog::level::debug)) log.debug("Завершение Backend::connect() -> {}", debug_string(result));
  co_return result;
}

}  // namespace detail
}  // namespace backend
