// shm-peer: the other process of the shared-memory tests and benchmarks. It inherits the
// caller's TESSEL_NAMESPACE, so it meets the caller's channels and no one else's.

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "shared_memory/client.hpp"
#include "shared_memory/server.hpp"
#include "shm_peer/legacy_client.hpp"
#include "shm_peer/pattern.hpp"

namespace {

namespace tsm = tessel_shared_memory;

// Printed to stdout for --help, and to stderr with exit code 2 for a bad command line.
constexpr std::string_view kUsage = R"(usage: shm-peer [options] COMMAND
commands:
  exchange        one or more exchanges; prints per exchange "ok <size> <digest>" (the reply's
                  length and 64-bit FNV-1a digest in hex), "error <error text>" (the request did
                  not run) or "unknown <error text>" (it failed after the service took the
                  request: it may have run), and exits 1 when any failed
  hold-lock N     takes lock N of the channel, prints "held" and sleeps until killed
  serve-echo      serves the channel with a handler that sends each request back; prints
                  "ready", ends on SIGTERM
  serve-hold      as serve-echo, but prints "handled <request>" for each request it runs, and
                  the request "hold" is never answered (the handler sleeps until killed)
  bounce          on a mapping of two events: waits for event 0 and sets event 1, over and over;
                  prints "ready", ends on SIGTERM
options:
  --name NAME            channel name (default ormix_tessel_ext_shared_mem_v3, or
                         ormix_tessel_ext_shared_mem with --v1)
  --v1                   the legacy channel, through the test-only legacy client
  --text TEXT            the request (default: --size 1)
  --size N               a request of N bytes of the pattern of --seed
  --seed S               the pattern's seed (default 0); each further exchange takes the next seed
  --count N              exchanges to make (default 1)
  --check-echo           a reply that differs from its request counts as a failure ("mismatch")
  --print                prints each reply too, in hex, on a line "reply <hex>"
  --first-reply-ms N     the wait for the first reply chunk (default 30000)
  --chunk-ms N           the wait for each ack and later reply chunk (default 1000)
  --stall-ms N           past those waits, how long the server's progress may stand still (3000)
  --ceiling-ms N         the longest a whole exchange may last (default 600000)
  --pause-after-chunks K after K acked request chunks prints "paused K" and sleeps until killed
)";

// Set by SIGTERM or SIGINT; the serve and bounce loops check it between rounds.
std::atomic<bool> stop{false};

void on_signal(int) { stop.store(true); }

struct Options {
  std::string name;
  bool legacy = false;
  std::optional<std::string> text;
  std::size_t size = 1;
  std::uint32_t seed = 0;
  int count = 1;
  bool check_echo = false;
  bool print = false;
  tsm::ClientTimings timings;
  std::size_t pause_after = 0;
  std::string command;
  std::size_t lock_index = 0;
};

// Accepts only when the whole text parses: "12" passes, "12ms" and "" fail; a negative value fails
// for an unsigned field.
bool number(std::string_view text, auto& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  std::optional<std::string> name;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves i past the option's value; a missing value yields nullopt, so the option falls through
    // to the final rejection.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    std::optional<std::string_view> v;
    long long ms = 0;
    // Any unknown word, missing value or bad number rejects the whole command line; if several
    // commands appear, the last one wins.
    if (arg == "--v1") options.legacy = true;
    else if (arg == "--check-echo") options.check_echo = true;
    else if (arg == "--print") options.print = true;
    else if (arg == "--name" && (v = value())) name = std::string(*v);
    else if (arg == "--text" && (v = value())) options.text = std::string(*v);
    else if (arg == "--size" && (v = value()) && number(*v, options.size)) {}
    else if (arg == "--seed" && (v = value()) && number(*v, options.seed)) {}
    else if (arg == "--count" && (v = value()) && number(*v, options.count)) {}
    else if (arg == "--first-reply-ms" && (v = value()) && number(*v, ms)) options.timings.first_reply = std::chrono::milliseconds(ms);
    else if (arg == "--chunk-ms" && (v = value()) && number(*v, ms)) options.timings.chunk = std::chrono::milliseconds(ms);
    else if (arg == "--stall-ms" && (v = value()) && number(*v, ms)) options.timings.stall = std::chrono::milliseconds(ms);
    else if (arg == "--ceiling-ms" && (v = value()) && number(*v, ms)) options.timings.ceiling = std::chrono::milliseconds(ms);
    else if (arg == "--pause-after-chunks" && (v = value()) && number(*v, options.pause_after)) {}
    else if (arg == "exchange" || arg == "serve-echo" || arg == "serve-hold" || arg == "bounce")
      options.command = std::string(arg);
    else if (arg == "hold-lock" && (v = value()) && number(*v, options.lock_index)) options.command = "hold-lock";
    else return std::nullopt;
  }
  if (options.command.empty()) return std::nullopt;
  // Resolved after the loop, so --v1 picks the default name wherever it appears, unless --name is
  // given.
  options.name = name ? *name
                      : std::string(options.legacy ? tsm::v1::kLegacyChannelName : tsm::v2::kChannelV3.name);
  return options;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Flushed per line so a parent reading the pipe sees each line at once.
  std::fflush(stdout);
}

[[noreturn]] void sleep_until_killed() {
  // pause() returns after each caught signal, and SIGTERM and SIGINT only set `stop`, so this loop
  // ends only through a signal that terminates the process.
  for (;;) ::pause();
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // High nibble first: a byte 0xA5 becomes "a5".
    out += kDigits[static_cast<std::uint8_t>(c) >> 4];
    out += kDigits[static_cast<std::uint8_t>(c) & 15];
  }
  return out;
}

int exchange(const Options& options) {
  int failures = 0;
  // Each exchange opens a fresh client; the exit code is 1 when any exchange failed.
  for (int i = 0; i < options.count; ++i) {
    // With --seed 5 --count 3 the requests use seeds 5, 6 and 7; --text sends the same text every
    // time.
    const std::string request = options.text ? *options.text : shm_peer::pattern(options.size, options.seed + i);
    std::expected<tsm::Message, tsm::Error> reply;
    if (options.legacy) {
      auto client = shm_peer::LegacyClient::open(options.name, options.timings);
      reply = client ? client->exchange(request) : std::unexpected(client.error());
    } else {
      auto client = tsm::v2::SharedMemoryClient::open(options.name, options.timings);
      if (client && options.pause_after > 0)
        client->on_request_chunk_acked = [&](std::size_t chunks) {
          if (chunks < options.pause_after) return;
          say("paused " + std::to_string(chunks));
          sleep_until_killed();
        };
      reply = client ? client->exchange(request) : std::unexpected(client.error());
    }
    if (!reply) {
      ++failures;
      // "unknown" marks an error after the service may have run the request; other errors are
      // "error".
      say((reply.error().kind == tsm::Error::Kind::OutcomeUnknown ? "unknown " : "error ") + reply.error().display());
      continue;
    }
    if (options.check_echo && *reply != request) {
      ++failures;
      // A mismatch line carries the exchange's index.
      say("mismatch " + std::to_string(i));
      continue;
    }
    say("ok " + std::to_string(reply->size()) + " " + shm_peer::digest(*reply));
    if (options.print) say("reply " + hex(*reply));
  }
  return failures == 0 ? 0 : 1;
}

int hold_lock(const Options& options) {
  // Always the v2 channel configuration of the name, even with --v1.
  auto config = tsm::v2::channel_config(options.name);
  if (!config) return say("error " + config.error().display()), 1;
  auto mapping = platform::SharedMapping::open(*config);
  if (!mapping) return say("error " + mapping.error().message), 1;
  auto guard = mapping->lock(options.lock_index);
  if (!guard) return say("error " + guard.error().message), 1;
  say("held");
  // Never returns, so the lock stays held for the life of the process.
  sleep_until_killed();
}

int serve_echo(const Options& options, bool hold) {
  // The echo handler returns each request unchanged; in hold mode it first prints the request, and
  // "hold" blocks the handler for good.
  auto server = tsm::v2::SharedMemoryServer::create({3, options.name}, tsm::handler_from([hold](tsm::Message m) {
    if (hold) {
      say("handled " + m);
      if (m == "hold") sleep_until_killed();
    }
    return m;
  }));
  if (!server) return say("error " + server.error().display()), 1;
  say("ready");
  // Serving resumes until `stop` is set; any serve error ends the process with 1.
  while (!stop.load())
    if (auto served = server->serve(stop); !served) return say("error " + served.error().display()), 1;
  return 0;
}

int bounce(const Options& options) {
  auto config = platform::MappingConfig::make(options.name, 4);
  // Event 0 is the one waited on, and event 1 is the one set.
  if (!config || !config->add_event() || !config->add_event()) return say("error configuration"), 1;
  auto mapping = platform::SharedMapping::create(*config);
  if (!mapping) return say("error " + mapping.error().message), 1;
  // The mapping's name is to be removed when it closes.
  mapping->unlink_on_close();
  say("ready");
  while (!stop.load())
    if (mapping->wait(0, std::chrono::milliseconds(1000))) (void)mapping->set(1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --help anywhere wins, even among arguments that would not parse.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  // From here SIGTERM and SIGINT only set `stop`, so the serve and bounce loops return 0.
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  if (options->command == "exchange") return exchange(*options);
  if (options->command == "hold-lock") return hold_lock(*options);
  if (options->command == "serve-echo") return serve_echo(*options, false);
  if (options->command == "serve-hold") return serve_echo(*options, true);
  // Only "bounce" is left, since parse() accepts just five commands.
  return bounce(*options);
}
