/*
 * Tests the chunked and legacy channels with a server thread in this process and shm-peer client
 * processes. The peers' printed lines and exit status serve as the verdict. Several tests act as a
 * third party: they open the channel's mapping with the same configuration as the server, then
 * read the chunk areas or write headers, the exchange state word and events directly. This plays a
 * misbehaving client or server. Server log records captured by the fixture check the order of
 * steps and the texts of dropped chunks.
 */
#include <sys/mman.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "shared_memory/channel_fixture.hpp"
#include "shared_memory/client.hpp"
#include "shared_memory/exchange_state.hpp"
#include "shm_peer/pattern.hpp"

namespace tessel_shared_memory {
namespace detail_channel_test {

using namespace testing;
using shm_peer::digest;
using shm_peer::pattern;

// One mebibyte. The payload area holds 1'048'576 bytes (see the bad-chunk texts), so multiples of
// this set the chunk count.
constexpr std::size_t kMiB = 1024 * 1024;

// The test reaches into a running channel's mapping as a third party.
platform::SharedMapping open_mapping(std::string_view name = kTestChannel.name) {
  // Uses the same channel_config as the server, so lock and event indices match. It uses EXPECT
  // rather than ASSERT because gtest's ASSERT can only return from void functions.
  auto config = v2::channel_config(name);
  EXPECT_TRUE(config.has_value());
  auto mapping = platform::SharedMapping::open(*config);
  EXPECT_TRUE(mapping.has_value()) << mapping.error().message;
  return std::move(*mapping);
}

// Copies the first `count` bytes while holding that region's lock, so the read never overlaps a
// server write to the same region.
std::vector<std::uint8_t> region_bytes(platform::SharedMapping& mapping, std::size_t lock, std::size_t count) {
  auto guard = mapping.lock(lock);
  EXPECT_TRUE(guard.has_value());
  return {guard->bytes().begin(), guard->bytes().begin() + count};
}

using ChannelTransport = ChannelTest;

TEST_F(ChannelTransport, MessagesOfEverySizeTravelBetweenTwoProcesses) {
  int handled = 0;
  serve([&](Message request) {
    ++handled;
    return request;
  });
  // 1 byte and exactly 1 MiB each fit one chunk, 1 MiB + 1 needs two, and 5 MiB needs five.
  for (const std::size_t size : {std::size_t{1}, 1 * kMiB, 1 * kMiB + 1, 5 * kMiB}) {
    SCOPED_TRACE(size);
    const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--size", std::to_string(size), "--check-echo"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"ok " + std::to_string(size) + " " + digest(pattern(size, 0))});
  }
  // The handler ran once per size, so no request was lost or run twice.
  EXPECT_EQ(handled, 4);
}

// The peer prints a reply as one hex line of twice its length; a line longer than any buffer a
// reader might use must come back whole, never as several lines.
TEST_F(ChannelTransport, APeersLongOutputLineIsReadWhole) {
  serve([](Message request) { return request; });
  const std::string request = pattern(4000, 3);
  const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--size", "4000", "--seed", "3", "--print"}));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], "ok 4000 " + digest(request));
  std::string hex;
  // The expected hex line puts the high nibble before the low one, in lowercase. For example, byte
  // 0xA3 becomes "a3".
  for (const unsigned char c : request) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  EXPECT_EQ(run.lines[1], "reply " + hex);
}

TEST_F(ChannelTransport, EachChunkIsAckedBeforeTheNextOneInBothDirections) {
  serve([](Message request) { return request; });
  // kMiB + 1 bytes take two chunks in each direction, which gives the two read/ack pairs and two
  // write/send/wait triples below.
  const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--size", std::to_string(kMiB + 1), "--check-echo"}));
  ASSERT_EQ(run.status, 0) << run.lines.at(0);
  // Stopping first joins the server thread, so the shutdown record is logged and no further
  // records arrive while the log is compared.
  stop_server();
  const std::vector<std::string> steps = {"read request",  "send ack",       "read request",  "send ack",
                                          "create response", "response created", "write response", "send response",
                                          "wait for ack",  "write response", "send response", "wait for ack",
                                          "SharedMemoryServer::serve() shutdown"};
  EXPECT_EQ(texts("tessel_shared_memory::v2"), steps);
}

TEST_F(ChannelTransport, AnEmptyRequestSendsNothingAndTheClientGivesUp) {
  bool handled = false;
  serve([&](Message request) {
    handled = true;
    return request;
  });
  // An empty text with a 200 ms first-reply wait. The expected output shows that the client waits
  // on event 1 and gives up with exit status 1.
  const auto run = run_peer({"exchange", "--name", kTestChannel.name, "--text", "", "--first-reply-ms", "200"});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], "error event 1 of /" + name_space_.prefix() + kTestChannel.name + " was not set within 200 ms");
  // The server never received anything to hand to the handler.
  EXPECT_FALSE(handled);
}

TEST_F(ChannelTransport, ChunkAreasHoldTheirFieldsByteByByte) {
  Message reply;
  // The handler returns `reply` by reference capture, so each case sets it before its peer runs.
  serve([&](Message) { return reply; });
  auto mapping = open_mapping();
  struct Case {
    std::string request, reply;
    std::vector<std::uint8_t> request_area, reply_area;
  };
  const Case cases[] = {
      {"abc", "hello",
       {3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 'a', 'b', 'c'},
       {5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 1, 'h', 'e', 'l', 'l', 'o'}},
      // An empty reply is one chunk: total 0, length 0, last 1 (read 1: the client took it).
      {"x", "", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 'x'}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    reply = c.reply;
    const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", c.request}));
    ASSERT_EQ(run.lines, std::vector<std::string>{"ok " + std::to_string(c.reply.size()) + " " + digest(c.reply)});
    // Read after the peer has ended, so each area holds the last chunk written in its direction.
    EXPECT_EQ(region_bytes(mapping, v2::kRequestLock, c.request_area.size()), c.request_area);
    EXPECT_EQ(region_bytes(mapping, v2::kReplyLock, c.reply_area.size()), c.reply_area);
  }
}

TEST_F(ChannelTransport, EveryCreateWritesTheVersionWord) {
  for (const std::uint32_t version : {2u, 3u}) {
    SCOPED_TRACE(version);
    const v2::ChannelConfig channel{version, "channel_v" + std::to_string(version)};
    // The server is only created, never served. `first` stays alive, so the second create finds
    // the mapping still there.
    auto first = v2::SharedMemoryServer::create(channel, handler_from([](Message m) { return m; }));
    ASSERT_TRUE(first.has_value());
    auto mapping = open_mapping(channel.name);
    const std::vector<std::uint8_t> word = {static_cast<std::uint8_t>(version), 0, 0, 0};
    EXPECT_EQ(region_bytes(mapping, v2::kVersionLock, 4), word);
    // Zeroing the word directly means the next check passes only if the second create writes it
    // again.
    std::memset((*mapping.lock(v2::kVersionLock)).bytes().data(), 0, 4);
    // A server made again while the old mapping is still there opens it and writes the word again.
    auto second = v2::SharedMemoryServer::create(channel, handler_from([](Message m) { return m; }));
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_EQ(region_bytes(mapping, v2::kVersionLock, 4), word);
  }
}

TEST_F(ChannelTransport, ThePeersRequestOverAnotherPeersUnfinishedOneIsServedWhole) {
  serve([](Message request) { return request; });
  // A 3 MiB request takes several chunks. The peer pauses after the first one and prints "paused
  // 1".
  auto dying = start_peer({"exchange", "--name", kTestChannel.name, "--size", std::to_string(3 * kMiB),
                           "--pause-after-chunks", "1"});
  ASSERT_EQ(first_line(*dying), "paused 1");
  // SIGKILL gives the peer no chance to release anything, so it dies holding the client lock
  // mid-request.
  dying->stop(SIGKILL);
  // The dead peer held the client lock mid-request: the next one takes it over.
  const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--size", "100", "--seed", "7", "--check-echo"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{"ok 100 " + digest(pattern(100, 7))});
}

// Stale signals: a client gives up while a slow handler runs (it reached its ceiling); its reply
// must reach no one.
TEST_F(ChannelTransport, AReplyNobodyWaitsForReachesNoLaterClient) {
  std::atomic<int> handled{0};
  serve([&](Message request) {
    ++handled;
    // Every handler takes a moment, so a client that woke on a stale signal reads the area
    // before its own reply is there.
    std::this_thread::sleep_for(request == "slow" ? 400ms : 20ms);
    return "re:" + request;
  });
  const auto gave_up = run_peer(
      {"exchange", "--name", kTestChannel.name, "--text", "slow", "--first-reply-ms", "100", "--ceiling-ms", "100"});
  EXPECT_EQ(gave_up.status, 1);
  // Each later client must get the reply to its own text. The "re:" prefix adds 3 bytes to its
  // size.
  for (int i = 0; i < 10; ++i) {
    const std::string request = "request " + std::to_string(i);
    const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", request}));
    EXPECT_EQ(run.lines, std::vector<std::string>{"ok " + std::to_string(request.size() + 3) + " " + digest("re:" + request)})
        << i;
  }
  // 11 is the abandoned slow request plus the ten later ones.
  EXPECT_EQ(handled.load(), 11) << "no request runs twice";
}

TEST(ShmPeer, HelpPrintsTheUsage) {
  const auto run = run_peer({"--help"});
  EXPECT_EQ(run.status, 0);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_TRUE(run.lines[0].starts_with("usage: shm-peer")) << run.lines[0];
}

TEST_F(ChannelTransport, ClientsOfTwoProcessesNeverInterleave) {
  serve([](Message request) { return request; });
  // 2 MiB + 10 bytes need two full payload areas and a third holding 10 bytes.
  const std::string size = std::to_string(2 * kMiB + 10);  // three chunks
  auto first = start_peer(generous({"exchange", "--name", kTestChannel.name, "--size", size, "--count", "50", "--seed",
                                     "1000", "--check-echo"}));
  auto second = start_peer(generous({"exchange", "--name", kTestChannel.name, "--size", size, "--count", "50", "--seed",
                                      "2000", "--check-echo"}));
  int ok = 0;
  // Both peers run at once. Their outputs are only read afterwards, first one to its end and then
  // the other.
  for (auto* peer : {first.get(), second.get()})
    for (std::string line; !(line = first_line(*peer)).empty();) {
      EXPECT_TRUE(line.starts_with("ok ")) << line;
      ++ok;
    }
  EXPECT_EQ(first->wait(), 0);
  EXPECT_EQ(second->wait(), 0);
  // 50 exchanges from each of the two peers.
  EXPECT_EQ(ok, 100);
}

TEST_F(ChannelTransport, AnIdleServeSeesTheStopFlagWithinASliceOfItsWait) {
  // The default timings: a whole wait is a second, the idle slice a tenth of it.
  static_assert(ServerTimings{}.idle_wait() == 100ms && ServerTimings{}.wait == 1000ms);
  // A whole wait of a minute against the slice: a bound far from both holds on a loaded machine.
  serve([](Message request) { return request; }, ServerTimings{.wait = 60s});
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  stop_server();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_TRUE(served_.has_value());
  // The shutdown trace shows that serve returned through its stop path rather than an error.
  EXPECT_TRUE(log_.contains("trace [tessel_shared_memory::v2] SharedMemoryServer::serve() shutdown"));
}

TEST_F(ChannelTransport, AnIdleLegacyServeSeesTheStopFlagWithinASliceOfItsWait) {
  // The legacy server gets the same 60 s wait, and its stop is bounded by the same 20 s.
  serve_legacy([](Message request) { return request; }, ServerTimings{.wait = 60s});
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  stop_server();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_TRUE(served_.has_value());
}

// ---- Malformed chunks, in both directions --------------------------------------------------

struct BadChunk {
  // Labels the case in the trace only; the server's debug line is matched against `line`.
  const char* name;
  ChunkHeader chunk;
  std::string line;
};
const std::string kBadPrefix = "Приём сообщения: сегмент выходит за пределы буфера; ";
const BadChunk kBadChunks[] = {
    {"outside its message", {10, 5, 6, 1, 0}, kBadPrefix + "5 + 6 > 10"},
    {"32-bit overflow", {0x100, 0xFFFFFFF0, 0x20, 1, 0}, kBadPrefix + "4294967280 + 32 > 256"},
    {"longer than the payload area", {2'000'000, 0, 1'048'577, 0, 0}, kBadPrefix + "1048577 > 1048576"},
    {"a total past the bound", {0xFFFFFFFF, 0, 10, 0, 0}, kBadPrefix + "4294967295 > 67108864"},
};

TEST_F(ChannelTransport, ABadRequestChunkIsDroppedUnackedAndTheNextRequestServed) {
  serve([](Message request) { return request; });
  auto mapping = open_mapping();
  for (const auto& bad : kBadChunks) {
    SCOPED_TRACE(bad.name);
    {
      // The bad header is written into the request area with an empty payload, under the request
      // lock as the server expects.
      auto guard = mapping.lock(v2::kRequestLock);
      ASSERT_TRUE(guard.has_value());
      v2::ChunkArea(guard->bytes()).write(bad.chunk, {});
    }
    // Counting the debug lines first means only the lines this one offer produced are compared.
    const auto before = log_.lines("debug [tessel_shared_memory::v2]").size();
    {
      // Offered as a client offers its chunks: under the offer lock, held until the ack wait ends.
      auto offering = mapping.lock(v2::kOfferLock);
      ASSERT_TRUE(offering.has_value());
      // Moves the state word to Offered with a fresh ticket, as a client does before signalling a
      // request.
      auto state = mapping.header_word(v2::exchange_state::kStateWord);
      state.store(
          v2::exchange_state::word(v2::exchange_state::next_ticket(state.load()), v2::exchange_state::Phase::Offered));
      ASSERT_TRUE(mapping.set(v2::kRequestWritten).has_value());
      // A dropped chunk is never acked, so the 300 ms wait for kRequestTaken must run out.
      EXPECT_FALSE(mapping.wait(v2::kRequestTaken, 300ms).has_value()) << "no ack";
    }
    const auto debug = log_.lines("debug [tessel_shared_memory::v2]");
    EXPECT_EQ(std::vector<std::string>(debug.begin() + static_cast<std::ptrdiff_t>(before), debug.end()),
              std::vector<std::string>{"debug [tessel_shared_memory::v2] " + bad.line});
    // After each dropped chunk, a valid request must still be served whole.
    const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", "next"}));
    EXPECT_EQ(run.lines, std::vector<std::string>{"ok 4 " + digest("next")});
  }
}

TEST_F(ChannelTransport, ABadReplyChunkFailsTheClientBeforeItCopiesAnything) {
  // The test plays the server on a mapping of its own; the client runs on a thread.
  const v2::ChannelConfig channel{3, "played"};
  auto config = v2::channel_config(channel.name);
  ASSERT_TRUE(config.has_value());
  auto server = platform::SharedMapping::create(*config);
  ASSERT_TRUE(server.has_value());
  for (const auto& bad : kBadChunks) {
    SCOPED_TRACE(bad.name);
    std::expected<Message, Error> reply;
    std::thread client([&] {
      auto opened = v2::SharedMemoryClient::open(channel.name, {.first_reply = 5s, .chunk = 5s});
      reply = opened ? opened->exchange("x") : std::unexpected(opened.error());
    });
    // Waits for the client to signal that its one-chunk request is written.
    ASSERT_TRUE(server->wait(v2::kRequestWritten, 5s).has_value());
    // Taken as a server takes a chunk.
    auto state = server->header_word(v2::exchange_state::kStateWord);
    std::uint32_t offered = state.load();
    ASSERT_EQ(v2::exchange_state::phase(offered), v2::exchange_state::Phase::Offered);
    // Taken keeps the offered ticket. The exchange fails if the client changed the word in
    // between.
    ASSERT_TRUE(state.compare_exchange_strong(
        offered, v2::exchange_state::word(v2::exchange_state::ticket(offered), v2::exchange_state::Phase::Taken)));
    ASSERT_TRUE(server->set(v2::kRequestTaken).has_value());
    {
      auto guard = server->lock(v2::kReplyLock);
      ASSERT_TRUE(guard.has_value());
      v2::ChunkArea(guard->bytes()).write(bad.chunk, {});
    }
    // Replied with the same ticket, then kReplyWritten, as a server publishes a reply chunk.
    state.store(v2::exchange_state::word(v2::exchange_state::ticket(offered), v2::exchange_state::Phase::Replied));
    ASSERT_TRUE(server->set(v2::kReplyWritten).has_value());
    client.join();
    ASSERT_FALSE(reply.has_value());
    // The request was taken: it may have run, and its reply is lost.
    EXPECT_EQ(reply.error(), (Error{Error::Kind::OutcomeUnknown, "Ошибка формата входящего сообщения."}));
    EXPECT_TRUE(log_.contains("debug [tessel_shared_memory::v2] " + bad.line));
    // A zero wait only polls the event: the client must not have acked the bad reply chunk.
    EXPECT_FALSE(server->wait(v2::kReplyTaken, 0ms).has_value()) << "not acked";
  }
}

// ---- Who may use a channel -----------------------------------------------------------------

TEST_F(ChannelTransport, AnObjectOthersMayUseOrAnotherUserOwnsIsNeverUsed) {
  const std::string system_name = "/" + name_space_.prefix() + kTestChannel.name;
  // O_EXCL makes this a fresh object. fchmod then sets 0666 exactly, whatever the umask removed at
  // creation.
  const int fd = ::shm_open(system_name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string refusal;
  };
  std::vector<Case> cases = {{"mode 0666", [] {}, system_name + " is open to group or others (mode 0666)"}};
  // Only root can hand the object to another user, so that case runs only with effective user 0.
  if (::geteuid() == 0)
    cases.push_back({"another user's", [&] {
                                         ASSERT_EQ(::fchmod(fd, 0600), 0);
                                         ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
                                       },
                     system_name + " belongs to user 65534, not to this process's user 0"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto server = v2::SharedMemoryServer::create(kTestChannel, handler_from([](Message m) { return m; }));
    ASSERT_FALSE(server.has_value());
    // The server reports a Create error with the prefixed text and logs it. The client reports an
    // Open error with the bare refusal.
    EXPECT_EQ(server.error(), (Error{Error::Kind::Create, "Cannot create shared memory: " + c.refusal}));
    EXPECT_TRUE(log_.contains("error [tessel_shared_memory::v2] Cannot create shared memory: " + c.refusal));
    auto client = v2::SharedMemoryClient::open(kTestChannel.name);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(), (Error{Error::Kind::Open, c.refusal}));
    EXPECT_EQ(client.error().display(), "Ошибка при подключении к общей памяти: " + c.refusal);
  }
  ::close(fd);
}

TEST_F(ChannelTransport, AHalfMadeOrForeignLayoutObjectOfOursIsMadeAnew) {
  const std::string system_name = "/" + name_space_.prefix() + kTestChannel.name;
  // Size 0 stands for an object whose creator died before sizing it, and 4096 for a layout other
  // than the channel's.
  for (const off_t size : {off_t{0}, off_t{4096}}) {
    SCOPED_TRACE(size);
    const int fd = ::shm_open(system_name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    {
      auto server = v2::SharedMemoryServer::create(kTestChannel, handler_from([](Message m) { return m; }));
      ASSERT_TRUE(server.has_value()) << server.error().display();
      auto mapping = open_mapping();
      // 2 is kChannelV2's version, written into the remade object.
      EXPECT_EQ(region_bytes(mapping, v2::kVersionLock, 4), (std::vector<std::uint8_t>{2, 0, 0, 0}));
    }
    // Destroying the server that remade the object removes it from the namespace.
    EXPECT_FALSE(name_space_.mapping_exists(kTestChannel.name));
  }
}

TEST_F(ChannelTransport, ARequestSignalledToAServerThatDiedIsNotRun) {
  {
    // What a killed service leaves: its mapping, with a whole request signalled in it.
    auto config = v2::channel_config(kTestChannel.name);
    ASSERT_TRUE(config.has_value());
    auto left = platform::SharedMapping::create(*config);
    ASSERT_TRUE(left.has_value());
    auto guard = left->lock(v2::kRequestLock);
    ASSERT_TRUE(guard.has_value());
    // Writes "ghost" as the chunk, then signals kRequestWritten, so the stale signal is already
    // set before any server exists.
    v2::ChunkArea(guard->bytes()).write(next_chunk(5, 0), "ghost");
    ASSERT_TRUE(left->set(v2::kRequestWritten).has_value());
  }
  std::vector<Message> handled;
  serve([&](Message request) {
    handled.push_back(request);
    return request;
  });
  // Gives the new server time to see, and skip, the request left signalled by the dead one.
  std::this_thread::sleep_for(300ms);
  const auto run = run_peer(generous({"exchange", "--name", kTestChannel.name, "--text", "live"}));
  EXPECT_EQ(run.lines, std::vector<std::string>{"ok 4 " + digest("live")});
  stop_server();
  // Only the live client's request reached the handler.
  EXPECT_EQ(handled, std::vector<Message>{"live"});
}

TEST(ChannelConfig, LaysOutTheRegionsTheClientLockAndTheOfferLock) {
  auto config = v2::channel_config("c");
  ASSERT_TRUE(config.has_value());
  // 4 + 1'048'592 + 1'048'592 = 2'097'188: the version word plus a request and a reply region.
  EXPECT_EQ(config->user_size(), 2'097'188u);
  const std::vector<platform::MappingConfig::Region> locks = {
      {0, 4}, {4, 1'048'592}, {1'048'596, 1'048'592}, {0, 0}, {0, 0}};
  EXPECT_EQ(config->locks(), locks);
  EXPECT_EQ(config->events(), 4u);
  // A slash is rejected by the mapping helper, and the failure is displayed with the Create
  // prefix.
  auto bad = v2::channel_config("a/b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "Ошибка при создании общей памяти: invalid mapping name \"a/b\"");
}

TEST(Error, DisplayTextsCarryTheirPrefixes) {
  const std::pair<Error, std::string> cases[] = {
      {{Error::Kind::Create, "t"}, "Ошибка при создании общей памяти: t"},
      {{Error::Kind::Open, "t"}, "Ошибка при подключении к общей памяти: t"},
      {{Error::Kind::Lock, "t"}, "Ошибка при получении блокировки общей памяти: t"},
      {{Error::Kind::Signal, "t"}, "Ошибка при установке сигнала в общей памяти: t"},
      {{Error::Kind::Other, "t"}, "t"},
  };
  // Other is the only kind displayed without a prefix.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

}  // namespace detail_channel_test
}  // namespace tessel_shared_memory
