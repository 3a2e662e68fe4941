#pragma once
// The steps of a connect after the register has been read (Backend::connect reads the common
// information, then runs connect_with), and the texts its business failures carry.

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "kkt_commands/kkt/common_info.hpp"

namespace backend {

inline constexpr std::string_view kConnectNoCommonInfo = "Не удалось получить общую информацию о кассе";
inline constexpr std::string_view kConnectNoCashboxId = "Не определен идентификатор текущей кассы";
inline constexpr std::string_view kConnectNoFiscalDrive = "Не определен текущий фискальный накопитель";

namespace detail {

// Finds or creates the cash box and the drive row of `info`, makes them the session's
// connection and tells whether a cashier signs in without a code. Rows written before a failing
// step stay; the session changes only once both rows are known.
boost::asio::awaitable<Result<Connect>> connect_with(Backend backend, kkt_commands::kkt::CommonInfo info);

}  // namespace detail
}  // namespace backend
