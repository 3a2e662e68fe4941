#pragma once
// The cash box row of the attached register: found by the register's serial number, created the
// first time a register is seen (with a copy of the default coworker as its first cashier), and
// refreshed from the register's common information on every connect.

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "backend/error.hpp"
#include "kkt_commands/kkt/common_info.hpp"
#include "storage/cashbox.hpp"
#include "storage/executor.hpp"

namespace backend::cashbox {

inline constexpr std::string_view kNoSerialNumber = "Не определен заводской номер кассы";

// The saved row of the register `info` describes. The register must report its serial number
// (else BusinessError kNoSerialNumber, nothing read or written). A new row starts with no uid,
// code or token, cash 0; the default coworker is copied to it as its first cashier, and a failed
// copy is the StorageError of the call although the new row stays. A found row that has no
// coworker linked at all gets the copy tried again; a failure there is only logged (warn): the
// cash box is usable, and the next call tries once more. The lookup and the update of a found
// row run as one database job (no cash booked in between is overwritten), and a found row the
// register's identification leaves unchanged is not written.
boost::asio::awaitable<Result<storage::cashbox::Cashbox>> find_or_create_cashbox(storage::Storage storage,
                                                                                 kkt_commands::kkt::CommonInfo info);

// Saves `cashbox` with its identification taken from `info` (registration number, serial number,
// model, user's INN: an absent value clears the column) and demo 0; every other column keeps what
// `cashbox` carries. Inserts when it has no id (the result carries the new id), else updates.
boost::asio::awaitable<Result<storage::cashbox::Cashbox>> save_cashbox(storage::Storage storage,
                                                                       storage::cashbox::Cashbox cashbox,
                                                                       kkt_commands::kkt::CommonInfo info);

}  // namespace backend::cashbox
