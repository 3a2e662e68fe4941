// POST /Marking/<command>: the command table, the register lock around every command but the
// barcode classification, and the reply values of the commands.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "backend/marking/codes.hpp"
#include "backend/marking/keys.hpp"
#include "backend/response.hpp"
#include "docs_parser/json_write.hpp"
#include "rest_api/common.hpp"
#include "rest_api/common/readers.hpp"
#include "rest_api/marking_routes.hpp"
#include "rest_api/marking_routes/confirm_request.hpp"
#include "rest_api/marking_routes/parse_barcode.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace rest_api::marking_routes {

namespace detail_marking_post {

namespace json = docs_parser::json_write;
namespace response = backend::response;

using Handler = boost::asio::awaitable<std::string> (*)(backend::Backend backend, std::string body);

// The confirmation body as a body reader of the REST groups: a fault is logged (debug,
// "rest_api::common") and answered as RequestJsonError "Ошибка десериализации".
backend::Result<ConfirmRequest> parse_confirm_request(std::string_view body) {
  // Answers POST /Marking/<command>. post_marking repairs the body's UTF-8, logs it, and looks the
  // command up by exact name in kCommands. It then either classifies a barcode at once or runs the
  // command's handler while holding the register lock. Each handler reads its own body, calls into
  // backend::marking and turns the outcome into reply text, with response::reply for every failure
  // and ok_null or ok_with for success. Values are built with json::ObjectWriter, so their key
  // order is the order of the writes.
  auto read = read_confirm_request(body);
  if (read) return std::move(*read);
  auto& log = util::log::get("rest_api::common");
  // The level check keeps the message from being formatted when debug output is off.
  if (log.should_log(spdlog::level::debug)) log.debug("deserialization error: {}", read.error());
  // The reader's own error text goes only to the log; the client always gets the same fixed
  // reason, code 20 in the tests.
  return std::unexpected(backend::Error::request_json("Ошибка десериализации"));
}

// Yields {"status":"ok","response":null}, the answer of each command that has no value.
std::string ok_null() { return response::reply_json(response::Ok<response::Empty>{std::nullopt, response::Empty{}}); }

std::string ok_or_error(backend::Result<void> result) {
  if (!result) return response::reply(std::move(result.error()));
  return ok_null();
}

// response_json is placed into the envelope as it is, so it must already be one complete JSON
// value.
std::string ok_with(std::string_view response_json) {
  std::string out;
  response::write_ok_object(out, std::nullopt, response_json);
  return out;
}

// {"checked":…,"result":…}
void write_drive_verdict(std::string& out, const backend::marking::CheckReply& reply) {
  // checked comes before result, which is also byte order, so the same writer serves the sorted
  // reply under "fs".
  json::ObjectWriter object(out);
  json::write_bool(object.plain_key("checked"), reply.checked);
  json::write_bool(object.plain_key("result"), reply.result);
  object.close();
}


// The waited check's reply is a generic JSON value whose objects keep their keys in ascending
// byte order; written here member by member in that order.
void write_sorted_check_reply(std::string& out, const backend::marking::CheckReply& reply) {
  json::ObjectWriter object(out);
  write_drive_verdict(object.plain_key("fs"), reply);
  auto& ism = object.plain_key("ism");
  // A missing processing record is written as null rather than left out, so "ism" is present in
  // every reply.
  if (!reply.processing) {
    ism += "null";
  } else {
    const auto& p = *reply.processing;
    json::ObjectWriter result(ism);
    // The keys below run in byte order: checkMarkingCodeResult, productStatus,
    // requestProcessingCode, result, status, uid. A new key must be put in its place in that
    // order.
    json::write_uint(result.plain_key("checkMarkingCodeResult"), p.checkMarkingCodeResult);
    auto& status = result.plain_key("productStatus");
    if (p.productStatus) {
      json::write_uint(status, *p.productStatus);
    } else {
      status += "null";
    }
    json::write_uint(result.plain_key("requestProcessingCode"), p.requestProcessingCode);
    json::write_bool(result.plain_key("result"), p.result);
    json::write_string(result.plain_key("status"), state_text(p.state));
    json::write_string(result.plain_key("uid"), p.uid);
    result.close();
  }
  object.close();
}

boost::asio::awaitable<std::string> open_session(backend::Backend backend, std::string) {
  // The body is ignored, so an empty or non-JSON one still opens the session.
  co_return ok_or_error(co_await backend::marking::open_session(std::move(backend)));
}

boost::asio::awaitable<std::string> close_session(backend::Backend backend, std::string) {
  co_return ok_or_error(co_await backend::marking::close_session(std::move(backend)));
}

boost::asio::awaitable<std::string> check(backend::Backend backend, std::string body) {
  // The body is read before the backend is called, so an unreadable one is refused ahead of demo
  // mode and every other refusal.
  auto request = common::parse_marking_check(body);
  if (!request) co_return response::reply(std::move(request.error()));
  // Differs from check_sync only in the third argument and in writing the drive verdict alone.
  auto reply = co_await backend::marking::request_marking_code(std::move(backend), std::move(*request), false);
  if (!reply) co_return response::reply(std::move(reply.error()));
  std::string value;
  write_drive_verdict(value, *reply);
  co_return ok_with(value);
}

boost::asio::awaitable<std::string> check_sync(backend::Backend backend, std::string body) {
  auto request = common::parse_marking_check(body);
  if (!request) co_return response::reply(std::move(request.error()));
  auto reply = co_await backend::marking::request_marking_code(std::move(backend), std::move(*request), true);
  if (!reply) co_return response::reply(std::move(reply.error()));
  std::string value;
  // The fuller reply adds the marking system's part under "ism".
  write_sorted_check_reply(value, *reply);
  co_return ok_with(value);
}

boost::asio::awaitable<std::string> confirm(backend::Backend backend, std::string body) {
  // Read before the backend call, so an unreadable confirmation is refused even in demo mode or
  // with no session open.
  auto request = parse_confirm_request(body);
  if (!request) co_return response::reply(std::move(request.error()));
  co_return ok_or_error(
      co_await backend::marking::confirm_marking_code(std::move(backend), std::move(request->uid), request->save));
}

boost::asio::awaitable<std::string> update_keys(backend::Backend backend, std::string) {
  // The awaitable is made in its own statement with the options spelled out: a defaulted
  // argument inside a co_await expression is destroyed twice by g++ 12.
  backend::marking::keys::KeysOptions options = backend::marking::keys::keys_options(backend);
  // keys_options reads backend before it is moved into update_keys; swapping the two steps would
  // read a moved-from object.
  auto update = backend::marking::keys::update_keys(std::move(backend), std::move(options));
  auto result = co_await std::move(update);
  if (!result) co_return response::reply(std::move(result.error()));
  std::string value;
  json::ObjectWriter object(value);
  json::write_uint(object.plain_key("flag"), result->flag);
  auto& message = object.plain_key("message");
  // An empty message is sent as null, not as "".
  if (result->message.empty()) {
    message += "null";
  } else {
    json::write_string(message, result->message);
  }
  object.close();
  co_return ok_with(value);
}

struct Command {
  std::string_view name;
  Handler handler;  // null: the barcode classification, which takes no lock
};

// The size 7 must match the number of entries. Names are compared byte for byte, case included.
constexpr std::array<Command, 7> kCommands{{
    {"openSession", &open_session},
    {"closeSession", &close_session},
    {"check", &check},
    {"checkSync", &check_sync},
    {"confirm", &confirm},
    {"updateKeys", &update_keys},
    {"parseBarcode", nullptr},
}};

// A linear scan; a miss returns null, which post_marking answers with a 404.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace detail_marking_post

boost::asio::awaitable<http_server::Reply> post_marking(std::string command, std::string body,
                                                        backend::Backend backend) {
  // Invalid byte sequences are replaced, as the tests show with \xFF turning into U+FFFD. Only the
  // repaired text is logged and passed on.
  std::string text = util::repair_utf8(body);
  // The raw body is not used after this point.
  body = std::string();
  auto& log = util::log::get("rest_api::marking_routes");
  if (log.should_log(spdlog::level::debug)) log.debug("POST /Marking/{} {}", command, text);
  const auto* found = detail_marking_post::find_command(command);
  // The request line is already logged, so even an unknown command leaves that one line.
  if (!found) co_return common::not_found_reply();

  std::string reply;
  if (!found->handler) {
    // parseBarcode does not touch the register. It runs without the lock and answers even while
    // another command holds it.
    reply = parse_barcode_reply(text);
  } else {
    // The lock is held across the whole handler, including any wait on the marking system, so
    // getResult and the other locked commands queue behind it.
    auto guard = co_await backend.lock_kkt();
    reply = co_await found->handler(std::move(backend), std::move(text));
    // Released before the reply is logged and sent, so the next waiter can start.
    guard.unlock();
  }
  if (log.should_log(spdlog::level::debug)) log.debug("POST /Marking/{} -> {}", command, reply);
  co_return common::reply(std::move(reply));
}

}  // namespace rest_api::marking_routes
