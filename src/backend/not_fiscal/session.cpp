// The session check and the header every non-fiscal document starts from: the register's common
// information and clock, and the signed-in cashier as the cash box knows them.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "backend/not_fiscal/operations.hpp"
#include "storage/queries/coworker.hpp"

namespace backend::not_fiscal {

namespace detail_session {

// Last name, first name and middle name, each only when the cashier has it, one space between
// parts; the empty text when the cashier has none of them.
std::string operator_name(const storage::coworker::Coworker& coworker) {
  std::string name;
  for (const auto* part : {&coworker.lastname, &coworker.firstname, &coworker.middlename}) {
    if (!*part) continue;
    if (!name.empty()) name += ' ';
    name += **part;
  }
  return name;
}

// The register reports the drive's number as a blank-padded field: all blanks means it has none,
// and a drive row must never be made for an empty number.
std::optional<std::string> drive_number(std::optional<std::string> reported) {
  if (reported && reported->empty()) return std::nullopt;
  return reported;
}

}  // namespace detail_session

Result<SessionIds> session_ids(const Backend& backend) {
  // Two separate reads: the session's lock is held only to copy each value.
  const auto current = backend.session->current();
  if (!current) return std::unexpected(Error(current.error()));
  const auto coworker_id = backend.session->current_id();
  if (!coworker_id) return std::unexpected(Error(coworker_id.error()));
  return SessionIds{current->cashbox_id, current->fiscal_drive_id, *coworker_id};
}

boost::asio::awaitable<Result<OperatorHeader>> find_operator(Backend backend, SessionIds ids) {
  auto info = co_await backend.kkt.get_common_info();
  if (!info) co_return std::unexpected(std::move(info.error()));
  auto clock = co_await backend.kkt.get_date_time();
  if (!clock) co_return std::unexpected(std::move(clock.error()));
  // Only a cashier linked to the session's cash box counts; an unlinked one is a database error.
  auto coworker = co_await storage::coworker::queries::find_by_id(backend.storage, ids.cashbox_id, ids.coworker_id);
  if (!coworker) co_return std::unexpected(Error(std::move(coworker.error())));

  OperatorHeader out;
  NotFiscalHeader& header = out.header;
  header.version = 1;
  header.date_time = std::move(*clock);
  header.fiscal_drive_number = detail_session::drive_number(std::move(info->fsNumber));
  header.kkt_reg_id = std::move(info->kktRegId);
  header.user = std::move(info->user);
  header.user_inn = std::move(info->userInn);
  header.operator_name = detail_session::operator_name(*coworker);
  header.operator_inn = std::move(coworker->inn);
  // A shift number only while the register reports the shift open; an open shift whose number
  // was not read counts as 0.
  if (info->shiftIsOpened.value_or(false)) header.shift_number = info->shiftNumber.value_or(0);
  out.bso = info->bsoSign.value_or(false);
  co_return out;
}

}  // namespace backend::not_fiscal
