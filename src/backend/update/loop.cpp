/*
 * Runs the background update check. run_check takes the update lock, loads the state, asks the
 * back office through do_check and records the outcome in the two failure fields. It then saves
 * the state and returns it, releasing the lock only after the save. check_loop repeats this
 * forever and waits one period after each run has ended. start spawns the loop detached on the
 * backend's executor, or only logs when there is none.
 */
#include "backend/update/loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <utility>

#include "backend/update/check.hpp"
#include "backend/update/state.hpp"
#include "util/log.hpp"

namespace backend::update {

boost::asio::awaitable<UpdateState> run_check(Backend backend, UpdateOptions options) {
  auto& log = util::log::get("backend::update");
  log.trace("Запуск процесса проверки обновлений");
  log.trace("Берем блокировку процесса проверки обновлений");
  // The guard is held until the return, after the save, so an install or a postponement waits for
  // the whole run.
  auto guard = co_await lock::acquire(backend);
  log.trace("Получаем состояние проверки обновлений");
  UpdateState state = co_await load_state(backend);

  auto checked = co_await do_check(backend, state, std::move(options));
  if (checked) {
    log.trace("Проверка обновлений завершено успешно");
    log.trace("Обнуляем старые ошибки в состоянии");
    // A success clears both failure texts.
    state.last_transport_error = kNull;
    state.last_critical_error = kNull;
  } else {
    const std::string failure = checked.error().text();
    log.error("Проверка обновлений завершена с ошибкой: {}", failure);
    // Only the Critical kind goes to last_critical_error; every other kind is recorded as a
    // transport failure. Each branch clears the other field.
    if (checked.error().kind == UpdateCheckError::Kind::Critical) {
      log.trace("Ошибка критического типа");
      state.last_critical_error = failure;
      state.last_transport_error = kNull;
    } else {
      log.trace("Ошибка транспортного типа");
      state.last_transport_error = failure;
      state.last_critical_error = kNull;
    }
  }

  log.trace("Пытаемся сохранить измененное состояние");
  auto saved = co_await save_state(backend, state);
  // A failed save is only logged; the checked state is still returned, and the next run loads
  // whatever was stored before.
  if (!saved) log.error("Не удалось сохранит состояние: {}", saved.error().text());
  co_return state;  // the lock goes with the guard, after the save
}

boost::asio::awaitable<void> check_loop(Backend backend, UpdateOptions options) {
  auto& log = util::log::get("backend::update");
  for (;;) {
    // run_check takes its options by value and they are moved there, so each run gets a fresh copy
    // while options.period stays readable below.
    UpdateOptions run_options = options;
    // An exception from a run is logged and does not end the loop.
    try {
      (void)co_await run_check(backend, std::move(run_options));
    } catch (const std::exception& failure) {
      log.error("Проверка обновлений прервана: {}", failure.what());
    }
    // The timer is created after the run has ended, so the period counts from that end and missed
    // periods are never caught up.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, options.period);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

void start(Backend backend, UpdateOptions options) {
  auto executor = backend.executor;
  // Without an executor, nothing is spawned and the check never runs.
  if (!executor) {
    util::log::get("backend::update").error("Проверка обновлений не запущена: нет исполнителя задач сервиса");
    return;
  }
  boost::asio::co_spawn(executor, check_loop(std::move(backend), std::move(options)), boost::asio::detached);
}

}  // namespace backend::update
