/*
 * Keeps one listener's open connections in a mutex-guarded map, so that once draining has begun
 * the last removal cancels the all-closed token; also hands an HTTP/2 body received whole to the
 * routes, and picks the status for an unparsable head.
 */
#include "http_server/connection.hpp"

namespace http_server::detail {

std::uint64_t Registry::add(std::weak_ptr<Drainable> connection) {
  std::lock_guard lock(mutex_);
  const auto id = next_++;
  open_.emplace(id, std::move(connection));
  return id;
}

void Registry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  open_.erase(id);
  // Whichever comes second, this removal or begin_drain, sees the empty map and cancels.
  if (draining_ && open_.empty()) all_closed_.cancel();
}

std::vector<std::shared_ptr<Drainable>> Registry::begin_drain() {
  std::lock_guard lock(mutex_);
  draining_ = true;
  if (open_.empty()) all_closed_.cancel();
  std::vector<std::shared_ptr<Drainable>> live;
  for (const auto& [id, weak] : open_)
    if (auto connection = weak.lock()) live.push_back(std::move(connection));
  return live;
}

std::size_t Registry::size() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

boost::asio::awaitable<std::expected<std::string, std::string>> BufferedBody::read(std::uint64_t length) {
  if (body_.size() != length) co_return std::unexpected(std::string("the body does not have its declared length"));
  co_return std::move(body_);
}

unsigned head_error_status(const boost::system::error_code& error) {
  return error == boost::beast::http::error::header_limit ? 431 : 400;
}

}  // namespace http_server::detail
