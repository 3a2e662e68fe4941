#pragma once
// The "Storage" group: its GET and POST handlers and the tables of commands they answer.
//
// A command is one row: its exact name (bytes, case counts), its handler and how its texts go
// into the debug log. The handlers take no lock of their own; the operations they call take what
// they need.
//
// GET /Storage/<command>: a row whose name equals the command runs its handler; a row marked as
// taking arguments also takes every command that begins with its name (the rest are the
// arguments). The handler gives the reply text, which is logged
//   debug [rest_api::storage_routes] GET /Storage/<command> -> <reply text>
// and sent with status 200; or an HTTP reply of its own, sent as it is, unlogged. A command that
// no row takes: 404, empty, unlogged.
//
// POST /Storage/<command>: the body is turned into text (bad UTF-8 as U+FFFD), then logged
//   debug [rest_api::storage_routes] POST /Storage/<command> <body>
// for every request; a command that no row takes is then answered 404, empty, with nothing more
// logged (its body is logged as its length only: it may be a mistyped sign-in). Otherwise the
// row's handler gives the reply text, logged
//   debug [rest_api::storage_routes] POST /Storage/<command> -> <reply text>
// and sent with status 200.
//
// Secrets stay out of the log: a row may log its body and its reply in a form of its own (an
// access code as "****", a buyer's data hidden, see misc_util/json_mask.hpp); a row without a
// form logs the text as it is.

#include <boost/asio/awaitable.hpp>

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "backend/backend.hpp"
#include "http_server/message.hpp"

namespace rest_api::storage_routes {

// The text that stands for `text` in the log.
using LogForm = std::string (*)(std::string_view text);

// What a GET command answers: a reply text, or an HTTP reply of its own (sent unlogged).
using GetAnswer = std::variant<std::string, http_server::Reply>;

struct GetRow {
  std::string_view name;
  // The command's arguments (the rest of the command behind the name; "" unless the row takes
  // arguments) and a clone of the service object.
  boost::asio::awaitable<GetAnswer> (*handler)(backend::Backend backend, std::string arguments);
  bool takes_arguments = false;
  LogForm reply_form = nullptr;  // null: as sent
};

struct PostRow {
  std::string_view name;
  // The body text and a clone of the service object; gives the whole reply text.
  boost::asio::awaitable<std::string> (*handler)(backend::Backend backend, std::string body);
  LogForm body_form = nullptr;   // null: as received
  LogForm reply_form = nullptr;  // null: as sent
};

// The group's commands (rows.cpp).
std::span<const GetRow> get_rows();
std::span<const PostRow> post_rows();

// The row that takes `command`, or null; for a row taking arguments `arguments` gets the rest.
const GetRow* find_get_row(std::span<const GetRow> rows, std::string_view command, std::string_view& arguments);
const PostRow* find_post_row(std::span<const PostRow> rows, std::string_view command);

// The handlers of the route tree's "Storage" group, over the rows above.
boost::asio::awaitable<http_server::Reply> get_storage(std::string command, backend::Backend backend);
boost::asio::awaitable<http_server::Reply> post_storage(std::string command, std::string body,
                                                        backend::Backend backend);

// The log forms the rows use.
// "****", whatever the text.
std::string hidden_text(std::string_view text);
// The text with the buyer's data hidden (misc_util::json_mask::mask with its customer keys);
// a text that is not JSON as its length.
std::string customer_data_hidden(std::string_view text);
// A signed-in cashier's reply with its "phone" and "inn" hidden.
std::string cashier_secrets_hidden(std::string_view text);

}  // namespace rest_api::storage_routes
