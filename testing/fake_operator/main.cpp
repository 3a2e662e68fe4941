// fake-operator --kinds 0,1,2: one fake server per container kind on 127.0.0.1, each on a port of
// its own. Prints "ready <kind> <port>" per listener and serves until SIGTERM or SIGINT; then
// writes every violation it recorded to standard error and exits with 1 if there was any.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_operator/fake_operator.hpp"

namespace {

int usage() {
  std::cerr << "usage: fake-operator --kinds 0,1,2\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fake_operator::ContainerKind> kinds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--kinds" || i + 1 == argc) return usage();
    const std::string_view list = argv[++i];
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      const std::string_view item = list.substr(at, comma - at);
      if (item != "0" && item != "1" && item != "2") return usage();
      kinds.push_back(static_cast<fake_operator::ContainerKind>(item[0] - '0'));
      at = comma + 1;
    }
  }
  if (kinds.empty()) return usage();

  // Blocked before the servers start their threads, so only sigwait below takes the signals.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::unique_ptr<fake_operator::FakeServer>> servers;
  for (const auto kind : kinds) {
    servers.push_back(std::make_unique<fake_operator::FakeServer>(kind));
    std::printf("ready %d %u\n", static_cast<int>(kind), static_cast<unsigned>(servers.back()->port()));
  }
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop, &received);

  bool clean = true;
  for (const auto& server : servers) {
    for (const auto& violation : server->violations()) {
      std::cerr << "kind " << static_cast<int>(server->kind()) << ": " << violation << '\n';
      clean = false;
    }
  }
  servers.clear();
  return clean ? 0 : 1;
}
