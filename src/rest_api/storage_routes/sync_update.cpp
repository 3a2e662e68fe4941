/*
 * Turns the Storage group's sync, update and demo commands into reply text. Each POST handler
 * awaits one backend operation that yields a Result<void>, and done() maps it to the shared null
 * success envelope or to the error envelope. The GET handlers hand their results to the reply
 * writers, flag() among them for the two boolean answers. Where an operation takes an options
 * record, the record and the operation are built before the co_await.
 */
#include "rest_api/storage_routes/sync_update.hpp"

#include <utility>

#include "backend/demo.hpp"
#include "backend/response.hpp"
#include "backend/sync/code.hpp"
#include "backend/sync/coworker.hpp"
#include "backend/sync/goods.hpp"
#include "backend/sync/progress.hpp"
#include "backend/update/install.hpp"
#include "rest_api/common/writers.hpp"

namespace rest_api::storage_routes {

namespace detail_sync_update {

namespace response = backend::response;

// The success envelope shared by every handler whose operation gives back nothing: no message
// (std::nullopt) and an Empty payload.
std::string ok_null() { return response::reply_json(response::Ok<response::Empty>{std::nullopt, response::Empty{}}); }

// Takes the result by value so its error can be moved into response::reply; a success goes to
// ok_null().
std::string done(backend::Result<void> result) {
  if (!result) return response::reply(std::move(result.error()));
  return ok_null();
}

// A boolean success envelope with no message, written through the typed JSON writer; used by
// sync_is_goods_changed and demo_connected.
std::string flag(bool value) { return response::reply_json_typed(response::Ok<bool>{std::nullopt, value}); }

}  // namespace detail_sync_update

boost::asio::awaitable<std::string> sync_set_code(backend::Backend backend, std::string body) {
  // Operations taking option records get them from named variables, and are made outside the
  // awaiting expression: g++ 12 mishandles class temporaries passed to a coroutine there.
  backoffice::ClientOptions options;
  // The options are default-constructed, so the operation runs with default client options.
  auto operation = backend::sync::set_sync_code(std::move(backend), std::move(body), std::move(options));
  co_return detail_sync_update::done(co_await std::move(operation));
}

// The body parameter is unnamed because the goods synchronisation is started without any input.
boost::asio::awaitable<std::string> sync_goods_run(backend::Backend backend, std::string) {
  backoffice::ClientOptions options;
  auto operation = backend::sync::goods::start_sync_goods(std::move(backend), std::move(options));
  co_return detail_sync_update::done(co_await std::move(operation));
}

boost::asio::awaitable<std::string> sync_coworkers_run(backend::Backend backend, std::string) {
  backoffice::ClientOptions options;
  auto operation = backend::sync::coworker::start_sync_coworkers(std::move(backend), std::move(options));
  co_return detail_sync_update::done(co_await std::move(operation));
}

boost::asio::awaitable<std::string> update_install(backend::Backend backend, std::string body) {
  backend::update::UpdateOptions options;
  auto operation = backend::update::install(std::move(backend), std::move(body), std::move(options));
  co_return detail_sync_update::done(co_await std::move(operation));
}

// remind_later takes no options record, so it is awaited directly inside the co_return expression.
boost::asio::awaitable<std::string> update_remind_later(backend::Backend backend, std::string body) {
  co_return detail_sync_update::done(co_await backend::update::remind_later(std::move(backend), std::move(body)));
}

boost::asio::awaitable<std::string> demo_sign_in(backend::Backend backend, std::string) {
  co_return detail_sync_update::done(co_await backend::demo::sign_in(std::move(backend)));
}

boost::asio::awaitable<std::string> demo_sign_up(backend::Backend backend, std::string) {
  co_return detail_sync_update::done(co_await backend::demo::sign_up(std::move(backend)));
}

boost::asio::awaitable<std::string> demo_sign_out(backend::Backend backend, std::string) {
  co_return detail_sync_update::done(co_await backend::demo::sign_out(std::move(backend)));
}

// Whatever sync_get_code yields, value or error, goes whole to common::write_ok_reply, which
// builds the reply.
boost::asio::awaitable<GetAnswer> sync_get_code(backend::Backend backend, std::string) {
  co_return common::write_ok_reply(co_await backend::sync::sync_get_code(std::move(backend)));
}

// The state is read without co_await, and the backend is passed as an lvalue rather than moved.
boost::asio::awaitable<GetAnswer> sync_goods_state(backend::Backend backend, std::string) {
  co_return write_sync_state_reply(backend::sync::sync_get_goods_state(backend));
}

boost::asio::awaitable<GetAnswer> sync_coworkers_state(backend::Backend backend, std::string) {
  co_return write_sync_state_reply(backend::sync::sync_get_coworkers_state(backend));
}

// The awaited value goes straight into flag(), so this reply has no error branch.
boost::asio::awaitable<GetAnswer> sync_is_goods_changed(backend::Backend backend, std::string) {
  co_return detail_sync_update::flag(co_await backend::sync::sync_is_goods_changed(std::move(backend)));
}

boost::asio::awaitable<GetAnswer> demo_connected(backend::Backend backend, std::string) {
  auto connected = co_await backend::demo::is_connected(std::move(backend));
  // A failed check answers with the error envelope; only a value reaches flag().
  if (!connected) co_return backend::response::reply(std::move(connected.error()));
  co_return detail_sync_update::flag(*connected);
}

boost::asio::awaitable<GetAnswer> update_info(backend::Backend backend, std::string) {
  // The info is used without an error check: it is written as JSON text and then embedded as the
  // object of a success envelope with no message.
  const auto info = co_await backend::update::update_info(std::move(backend));
  std::string value;
  backend::update::write_json(value, info);
  std::string text;
  backend::response::write_ok_object(text, std::nullopt, value);
  co_return text;
}

}  // namespace rest_api::storage_routes
