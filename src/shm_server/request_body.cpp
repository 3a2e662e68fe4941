/*
 * Turns a failure's 1-based byte into a line and column, logs that at debug level, and gives
 * BodyParse. end_of_value supplies the byte for failures found after the JSON itself was read.
 */
#include "shm_server/request_body.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/log.hpp"

namespace tessel_service::shared_mem::detail_request_body {

std::string describe_at(std::string_view body, std::string_view description, std::size_t byte) {
  // `byte` counts from 1; the line is the one holding it, the column its place in that line.
  const std::size_t before = std::min(byte == 0 ? 0 : byte - 1, body.size());
  const std::string_view head = body.substr(0, before);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
  const std::size_t line_start = head.rfind('\n') == std::string_view::npos ? 0 : head.rfind('\n') + 1;
  return fmt::format("{} at line {} column {}", description, line, before - line_start + 1);
}

std::size_t end_of_value(std::string_view body) {
  const std::size_t last = body.find_last_not_of(" \t\r\n");
  // A body of white space only gives 0.
  return last == std::string_view::npos ? 0 : last + 1;
}

ServerError failed(std::string_view body, std::string_view description, std::size_t byte) {
  auto& log = util::log::get(kTextLogTarget);
  // The should_log check means the description is not built when debug is off.
  if (log.should_log(spdlog::level::debug)) log.debug("Deserialization error: {}", describe_at(body, description, byte));
  return ServerError::BodyParse{};
}

}  // namespace tessel_service::shared_mem::detail_request_body
