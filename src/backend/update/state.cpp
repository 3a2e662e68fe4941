/*
 * Keeps the update state in the global setting named by kStateKey. load_state reads the setting
 * and turns every failure into a fresh UpdateState: a read error is logged, and a parse error logs
 * the parser's detail at debug level plus a fixed error line. save_state stores write_state's text
 * and turns a write failure into a business error.
 */
#include "backend/update/state.hpp"

#include <string>
#include <utility>

#include "backend/settings.hpp"
#include "util/log.hpp"

namespace backend::update {

boost::asio::awaitable<UpdateState> load_state(Backend backend) {
  auto& log = util::log::get("backend::update");
  auto stored = co_await settings::get_global_setting(backend, std::string(kStateKey));
  if (!stored) {
    log.error("Ошибка при получении состояния обновлений: {}", stored.error().text());
    co_return UpdateState{};
  }
  // A setting with no stored value gives a fresh state and writes no log line.
  if (!*stored) co_return UpdateState{};
  auto state = read_state(**stored);
  if (!state) {
    // The parser's detail goes to a separate logger at debug level; the error line itself carries
    // none of the stored text.
    util::log::get("backend::update::structures").debug("{}", state.error());
    log.error("Ошибка при получении состояния обновлений: Ошибка при десериализации состояния");
    co_return UpdateState{};
  }
  co_return std::move(*state);
}

boost::asio::awaitable<Result<void>> save_state(Backend backend, const UpdateState& state) {
  std::string text = write_state(state);
  auto stored = co_await settings::set_global_setting(backend, std::string(kStateKey), std::move(text));
  if (!stored) {
    util::log::get("backend::update").error("Ошибка при сохранении состояния обновлений: {}", stored.error().text());
    co_return std::unexpected(Error::business("Ошибка при сохранении состояния обновлений"));
  }
  co_return Result<void>{};
}

}  // namespace backend::update
