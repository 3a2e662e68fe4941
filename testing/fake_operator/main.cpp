// fake-operator --kinds 0,1,2 [--faults drop=P,stall=P,half=P] [--seed N] (--help: the usage): one fake server per
// container kind on 127.0.0.1, each on a port of its own. Prints "ready <kind> <port>" per
// listener and serves until SIGTERM or SIGINT; then writes every violation it recorded to
// standard error and exits with 1 if there was any.
//
// --faults makes connections misbehave at random on their first request: dropped (closed after
// reading it), stalled (never answered, left open) or answered with half a container, with the
// chances given (each 0 to 1, together at most 1; a kind left out is 0). The draws come from
// --seed N (default 1), one per connection in the order each server accepts them.
//
// After the ready lines, one line per request container, as soon as it is read whole:
//   container <kind> <connection> <drive> <document> <behaviour>
// <connection> counts a server's connections from 0; <drive> is the drive number of the header;
// <document> the number of the operator message's document (kind 0) or of the notification
// (kind 1), "-" for a connection check, a code check or a key request; <behaviour> what the fake
// does with it: "answer" (the receipt is written at once), "drop", "stall", "half". Standard
// output is flushed after each line; whoever starts the program must keep reading it (or point it
// at a file).

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <charconv>

#include "fake_operator/fake_operator.hpp"
#include "ofd_bodies/bodies.hpp"
#include "ofd_client/container_format.hpp"

namespace {

constexpr const char* kUsage = "usage: fake-operator --kinds 0,1,2 [--faults drop=P,stall=P,half=P] [--seed N]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

int help() {
  std::cout << kUsage
            << "Fake servers on 127.0.0.1, one per container kind: 0 the fiscal data operator, 1 the\n"
               "marking system, 2 the marking-key server. Prints \"ready <kind> <port>\" per listener,\n"
               "then one \"container ...\" line per request; serves until SIGTERM or SIGINT.\n"
               "  --faults drop=P,stall=P,half=P  connections misbehave at random with these chances\n"
               "  --seed N                        the seed of those draws (default 1)\n"
               "  --help                          this text\n";
  return 0;
}

std::mutex output_mutex;

void print_container(fake_operator::ContainerKind kind, const fake_operator::Request& request,
                     fake_operator::Behaviour behaviour) {
  namespace format = ofd_client::codec;
  std::string drive(request.header.begin() + format::kDriveNumberOffset,
                    request.header.begin() + format::kDriveNumberOffset + format::kDriveNumberSize);
  while (!drive.empty() && drive.back() == ' ') drive.pop_back();
  if (drive.empty() || drive.find_first_of(" \n\r\t") != std::string::npos) drive = "?";
  std::string document = "-";
  if (kind == fake_operator::ContainerKind::Operator) {
    if (auto message = ofd_bodies::parse_operator_message(request.body)) document = std::to_string(message->document);
  } else if (kind == fake_operator::ContainerKind::MarkingSystem) {
    if (auto notification = ofd_bodies::parse_notification(request.body)) {
      document = std::to_string(notification->number);
    }
  }
  const std::string line = "container " + std::to_string(static_cast<int>(kind)) + ' ' +
                           std::to_string(request.connection) + ' ' + drive + ' ' + document + ' ' +
                           std::string(fake_operator::behaviour_name(behaviour)) + '\n';
  std::lock_guard lock(output_mutex);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fake_operator::ContainerKind> kinds;
  fake_operator::ConnectionFaults faults;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return help();
    if (i + 1 == argc) return usage();
    const std::string_view value = argv[++i];
    if (arg == "--faults") {
      auto parsed = fake_operator::parse_connection_faults(value);
      if (!parsed) return usage();
      faults = *parsed;
      continue;
    }
    if (arg == "--seed") {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
      if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return usage();
      continue;
    }
    if (arg != "--kinds") return usage();
    for (std::size_t at = 0; at <= value.size();) {
      const std::size_t comma = std::min(value.find(',', at), value.size());
      const std::string_view item = value.substr(at, comma - at);
      if (item != "0" && item != "1" && item != "2") return usage();
      kinds.push_back(static_cast<fake_operator::ContainerKind>(item[0] - '0'));
      at = comma + 1;
    }
  }
  if (kinds.empty()) return usage();

  std::signal(SIGPIPE, SIG_IGN);  // a reader of the event lines that went away ends nothing
  // Blocked before the servers start their threads, so only sigwait below takes the signals.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::unique_ptr<fake_operator::FakeServer>> servers;
  for (const auto kind : kinds) {
    auto server = std::make_unique<fake_operator::FakeServer>(kind);
    // Each kind draws from its own sequence: what one server accepts never shifts another's.
    server->set_connection_faults(faults, seed + static_cast<std::uint64_t>(kind));
    server->on_container([kind](const fake_operator::Request& request, fake_operator::Behaviour behaviour) {
      print_container(kind, request, behaviour);
    });
    std::lock_guard lock(output_mutex);
    std::printf("ready %d %u\n", static_cast<int>(kind), static_cast<unsigned>(server->port()));
    servers.push_back(std::move(server));
  }
  {
    std::lock_guard lock(output_mutex);
    std::fflush(stdout);
  }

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
