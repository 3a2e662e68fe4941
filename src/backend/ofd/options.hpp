#pragma once
// The durations of the two exchange tasks: the wait between passes and the time limits of the
// client a pass opens. The defaults are the service's; tests shorten them.

#include <chrono>
#include <string_view>

#include "ofd_client/client.hpp"

namespace backend::ofd {

// The log target of both tasks.
inline constexpr std::string_view kLogTarget = "backend::ofd";

struct ExchangeOptions {
  // From the end of one pass to the start of the next, unless a wake-up comes first.
  std::chrono::milliseconds pass_interval = std::chrono::seconds(30);
  // Connect 30 s, write 30 s, read 300 s.
  ofd_client::ClientOptions client;
};

}  // namespace backend::ofd
