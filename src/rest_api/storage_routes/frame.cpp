/*
 * Dispatches the Storage group's GET and POST commands over the row tables. A lookup finds the
 * row, its handler gives the reply, and debug lines show the body and reply through the row's log
 * form. It also defines the log forms that hide secrets.
 */
#include "rest_api/storage_routes/frame.hpp"

#include <array>
#include <utility>

#include "misc_util/json_mask.hpp"
#include "rest_api/common.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace rest_api::storage_routes {

namespace detail_frame {

constexpr std::string_view kLogTarget = "rest_api::storage_routes";

spdlog::logger& log() { return util::log::get(kLogTarget); }

// A null form puts the text into the log as it is.
std::string logged(LogForm form, std::string_view text) { return form ? form(text) : std::string(text); }

}  // namespace detail_frame

// Rows are tried in table order and the first match wins, so an argument-taking row whose name
// prefixes a later row's name takes that row's commands. Example: a row "doc" taking arguments
// matches "doc/5/7" and gives arguments "/5/7".
const GetRow* find_get_row(std::span<const GetRow> rows, std::string_view command, std::string_view& arguments) {
  for (const auto& row : rows) {
    if (command == row.name) {
      // An exact match clears any earlier value, so the handler gets an empty string.
      arguments = {};
      return &row;
    }
    if (row.takes_arguments && command.starts_with(row.name)) {
      arguments = command.substr(row.name.size());
      return &row;
    }
  }
  return nullptr;
}

const PostRow* find_post_row(std::span<const PostRow> rows, std::string_view command) {
  for (const auto& row : rows) {
    if (command == row.name) return &row;
  }
  return nullptr;
}

boost::asio::awaitable<http_server::Reply> get_storage(std::string command, backend::Backend backend) {
  std::string_view arguments;
  const GetRow* row = find_get_row(get_rows(), command, arguments);
  if (!row) co_return common::not_found_reply();
  auto answer = co_await row->handler(std::move(backend), std::string(arguments));
  // A handler's own HTTP reply goes out untouched and unlogged.
  if (auto* own = std::get_if<http_server::Reply>(&answer)) co_return std::move(*own);
  auto& text = std::get<std::string>(answer);
  auto& log = detail_frame::log();
  if (log.should_log(spdlog::level::debug)) {
    log.debug("GET /Storage/{} -> {}", command, detail_frame::logged(row->reply_form, text));
  }
  co_return common::reply(std::move(text));
}

boost::asio::awaitable<http_server::Reply> post_storage(std::string command, std::string body,
                                                        backend::Backend backend) {
  // The body is repaired to valid UTF-8 before lookup and logging. The original is then emptied,
  // so only one copy of a large body stays alive.
  std::string text = util::repair_utf8(body);
  body = {};
  const PostRow* row = find_post_row(post_rows(), command);
  auto& log = detail_frame::log();
  if (log.should_log(spdlog::level::debug)) {
    const std::string shown =
        row ? detail_frame::logged(row->body_form, text) : misc_util::json_mask::byte_count(text.size());
    log.debug("POST /Storage/{} {}", command, shown);
  }
  if (!row) co_return common::not_found_reply();
  std::string reply = co_await row->handler(std::move(backend), std::move(text));
  if (log.should_log(spdlog::level::debug)) {
    log.debug("POST /Storage/{} -> {}", command, detail_frame::logged(row->reply_form, reply));
  }
  co_return common::reply(std::move(reply));
}

std::string hidden_text(std::string_view) { return "****"; }

std::string customer_data_hidden(std::string_view text) { return misc_util::json_mask::mask(text); }

std::string cashier_secrets_hidden(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kKeys{"phone", "inn"};
  return misc_util::json_mask::mask(text, kKeys);
}

}  // namespace rest_api::storage_routes
