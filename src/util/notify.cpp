/*
 * Makes Notify's wait an awaitable over its token-taking async_wait.
 */
#include "util/notify.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace util {

boost::asio::awaitable<void> Notify::wait() const { co_await async_wait(boost::asio::use_awaitable); }

}  // namespace util
