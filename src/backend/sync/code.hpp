#pragma once
// The cash box's tie to the back office as the REST sync commands see it: connecting it under a
// synchronisation code, reading the stored code back, and whether the last goods
// synchronisation marked the goods as changed.
//
// The code and the token are secrets: neither reaches a log here (the back-office client keeps
// the token out of its own records; the routes log the code as "****").

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backoffice/client.hpp"
#include "storage/cashbox.hpp"

namespace backend::sync {

inline constexpr std::string_view kNoCommonInfo = "Не удалось получить общую информацию о кассе";
inline constexpr std::string_view kBackofficeConnectFailed = "Ошибка подключения к ЛК";

// Connects the attached register's cash box to the back office under `code` (taken as it is,
// line breaks included):
//   1. the register's common information (BusinessError kNoCommonInfo when it cannot be read;
//      the register's own text goes to the info log only);
//   2. the cash-box row of that information, found, created or refreshed (its errors pass);
//      the session's cash box is neither read nor changed;
//   3. POST …/sync/connect to the demo endpoints when the row's demo is 1, else the production
//      ones, with {"syncCode","kktNumber","model","inn"} ("" for an absent column);
//   4. any back-office failure: logged (error, "backend::sync") and BusinessError
//      kBackofficeConnectFailed, the row as step 2 left it;
//   5. the row saved with the code and the new token (StorageError on failure).
// `options` are the back-office client's (tests pass their CA and a short time-out).
boost::asio::awaitable<Result<void>> set_sync_code(Backend backend, std::string code,
                                                   backoffice::ClientOptions options = {});

// Steps 3 to 5 of set_sync_code for a cash-box row already found (its id, identification, demo
// flag and token are used as they are). Note that the refresh of step 2 stores demo 0, so through
// set_sync_code the production endpoints are the ones reached.
boost::asio::awaitable<Result<void>> connect_cashbox(Backend backend, storage::cashbox::Cashbox row, std::string code,
                                                     backoffice::ClientOptions options = {});

// The code stored in the connected cash box's row (absent when it has none): NotConnected, or
// StorageError when the row cannot be read.
boost::asio::awaitable<Result<std::optional<std::string>>> sync_get_code(Backend backend);

// Whether the goods synchronisation marked the goods as changed: true only when the setting
// storage_goods_sync_changed reads exactly "true"; every other text, no value and a failed read
// (no cash box and nothing cached) give false. Never fails.
boost::asio::awaitable<bool> sync_is_goods_changed(Backend backend);

}  // namespace backend::sync

namespace backend::settings {

// The setting storage_goods_sync_changed of the connected cash box (cache, row, default "false").
boost::asio::awaitable<Result<std::optional<std::string>>> is_goods_sync_changed(Backend backend);

}  // namespace backend::settings
