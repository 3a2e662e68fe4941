#pragma once
// Loading and saving the update state (structures.hpp) as the global setting
// "storage_update_state". Loading never fails: a missing or unreadable setting gives a fresh
// state (an unreadable one is logged and stays stored until the next save replaces it).

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/update/structures.hpp"

namespace backend::update {

inline constexpr std::string_view kStateKey = "storage_update_state";

boost::asio::awaitable<UpdateState> load_state(Backend backend);
// Replaces the stored record; BusinessError "Ошибка при сохранении состояния обновлений" when
// the setting cannot be written (logged with the cause).
boost::asio::awaitable<Result<void>> save_state(Backend backend, const UpdateState& state);

}  // namespace backend::update
