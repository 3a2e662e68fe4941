/*
 * Tests the legacy v1 shared-memory channel. The fixture starts a legacy server whose handler
 * records each request. It answers with "re:" plus the request, or kBig bytes of 'b' for "big",
 * and then opens a LegacyClient on it. Most tests drive the area by hand, writing chunks,
 * signalling and reading the area back, to check chunking, acks, the dropping of bad chunks and
 * stray directions, and shutdown. One test runs a separate peer process, and two build a v1 server
 * directly to check its lock and create errors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shared_memory/channel_fixture.hpp"
#include "shm_peer/legacy_client.hpp"
#include "shm_peer/pattern.hpp"

namespace tessel_shared_memory {
namespace detail_legacy_test {

using namespace testing;
using shm_peer::LegacyClient;

// One byte over the 1'048'576-byte chunk payload that the chunking test expects, so a reply of
// this size takes two chunks: 1'048'576 bytes, then 1.
constexpr std::size_t kBig = 1'048'577;

class LegacyChannel : public ChannelTest {
 protected:
  void SetUp() override {
    serve_legacy([this](Message request) {
      // Requests over 16 bytes are recorded by size alone, e.g. a 1'048'577-byte one as "<1048577
      // bytes>", so handled_ stays short to compare.
      handled_.push_back(request.size() > 16 ? "<" + std::to_string(request.size()) + " bytes>" : request);
      return request == "big" ? Message(kBig, 'b') : "re:" + request;
    });
    auto client = LegacyClient::open();
    // A fatal failure here ends SetUp, so the test body never runs with an empty client_.
    ASSERT_TRUE(client.has_value()) << client.error().display();
    client_.emplace(std::move(*client));
  }

  // Waits for the area to show the reply chunk at `offset` (the ack of a request chunk shares
  // its event, and a chunk may be read before its signal comes).
  LegacyClient::AreaImage next_reply_chunk(std::uint32_t offset = 0, std::chrono::milliseconds limit = 2s) {
    for (;;) {
      auto area = client_->read_area();
      EXPECT_TRUE(area.has_value());
      if (area->direction == v1::kDirectionServerToClient && area->header.offset == offset) return *area;
      // On timeout the last area read is returned after a recorded failure, so the caller fails on
      // its fields instead of hanging.
      if (!client_->wait(limit)) {
        ADD_FAILURE() << "no reply chunk";
        return *area;
      }
    }
  }
  void send_request(std::string_view text) {
    // The whole text goes as one chunk at offset 0, so a request sent this way must fit one
    // chunk's payload.
    ASSERT_TRUE(client_->write_chunk(v1::kDirectionClientToServer, next_chunk(text.size(), 0), text).has_value());
    ASSERT_TRUE(client_->signal().has_value());
  }

  std::vector<std::string> handled_;
  std::optional<LegacyClient> client_;
};

TEST_F(LegacyChannel, MessagesTravelBetweenTwoProcesses) {
  for (const std::size_t size : {std::size_t{1}, kBig}) {
    const auto run = run_peer(generous({"exchange", "--v1", "--size", std::to_string(size)}));
    EXPECT_EQ(run.status, 0);
    const auto request = shm_peer::pattern(size, 0);
    // The reply adds the three bytes of "re:": a 1-byte request yields "ok 4" followed by the
    // digest.
    EXPECT_EQ(run.lines, std::vector<std::string>{"ok " + std::to_string(size + 3) + " " + shm_peer::digest("re:" + request)});
  }
}

TEST_F(LegacyChannel, AReplyDirectionWhileWaitingForARequestIsLoggedAndIgnored) {
  ASSERT_TRUE(client_->write_direction(v1::kDirectionServerToClient).has_value());
  ASSERT_TRUE(client_->signal().has_value());
  EXPECT_FALSE(client_->wait(300ms).has_value()) << "no reply";
  EXPECT_EQ(log_.lines("debug [tessel_shared_memory::v1]"),
            std::vector<std::string>{"debug [tessel_shared_memory::v1] Неожиданное направление во время ожидания запроса: 2"});
  // The stray direction never reaches the handler, and the channel still serves the next exchange.
  EXPECT_TRUE(handled_.empty());
  auto reply = client_->exchange("ping");
  ASSERT_TRUE(reply.has_value()) << reply.error().display();
  EXPECT_EQ(*reply, "re:ping");
}

TEST_F(LegacyChannel, ALongReplyGoesInTwoChunksTheSecondOnlyAfterTheAck) {
  send_request("big");
  const auto first = next_reply_chunk();
  EXPECT_EQ(first.version, 1u);
  EXPECT_EQ(first.header, (ChunkHeader{kBig, 0, 1'048'576, 0, 0}));
  std::this_thread::sleep_for(300ms);
  // Still offset 0 after 300ms: the second chunk is written only once this client signals its ack
  // below.
  EXPECT_EQ(client_->read_area()->header.offset, 0u) << "the second chunk waits for the ack";
  ASSERT_TRUE(client_->signal().has_value());
  const auto second = next_reply_chunk(1'048'576);
  EXPECT_EQ(second.version, 1u);
  EXPECT_EQ(second.header, (ChunkHeader{kBig, 1'048'576, 1, 1, 0}));
  EXPECT_EQ(second.payload, "b");
}

TEST_F(LegacyChannel, ANewRequestWhileAReplyAwaitsItsAckIsServed) {
  send_request("big");
  const auto first = next_reply_chunk();
  ASSERT_EQ(first.header.last, 0);
  send_request("second");
  const auto reply = next_reply_chunk();
  EXPECT_EQ(reply.payload, "re:second");
  // Both requests reached the handler, so a reply awaiting its ack does not hold back a new
  // request.
  EXPECT_EQ(handled_, (std::vector<std::string>{"big", "second"}));
}

TEST_F(LegacyChannel, AnIdleServerStopsWithinASecond) {
  std::this_thread::sleep_for(50ms);  // serving
  stop_server();
  ASSERT_TRUE(served_.has_value());
  EXPECT_TRUE(log_.contains("trace [tessel_shared_memory::v1] SharedMemoryServer::serve() shutdown"));
}

TEST_F(LegacyChannel, ABadRequestChunkIsDroppedUnacked) {
  // Offset 5 plus length 6 passes the 10-byte message end, so the server drops this chunk without
  // an ack.
  ASSERT_TRUE(client_->write_chunk(v1::kDirectionClientToServer, {10, 5, 6, 1, 0}, "").has_value());
  ASSERT_TRUE(client_->signal().has_value());
  EXPECT_FALSE(client_->wait(300ms).has_value()) << "no ack";
  EXPECT_TRUE(log_.contains("debug [tessel_shared_memory::v1] Приём сообщения: сегмент выходит за пределы буфера; 5 + 6 > 10"));
  auto reply = client_->exchange("after");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, "re:after");
}

TEST(LegacyServer, AnAreaShorterThanALegacyAreaEndsServeWithLock) {
  platform::testing::TestNamespace name_space;
  auto server = v1::SharedMemoryServer::create(handler_from([](Message m) { return m; }),
                                               {.user_size = 100, .name = "small"}, {50ms});
  ASSERT_TRUE(server.has_value()) << server.error().display();
  auto config = v1::channel_config(100, "small");
  ASSERT_TRUE(config.has_value());
  auto client = platform::SharedMapping::open(*config);
  ASSERT_TRUE(client.has_value());
  // This signal makes serve read an area far smaller than a legacy one, so serve ends with a Lock
  // error instead of serving.
  ASSERT_TRUE(client->set(v1::kClientWrote).has_value());
  const std::atomic<bool> stop{false};
  const auto served = server->serve(stop);
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error().display(),
            "Ошибка при получении блокировки общей памяти: region 0 holds 100 bytes, expected 1048600 bytes");
}

TEST(LegacyServer, ACreateFailureCarriesTheHelpersTextAlone) {
  platform::testing::TestNamespace name_space;
  auto server = v1::SharedMemoryServer::create(handler_from([](Message m) { return m; }), {.name = "a/b"});
  ASSERT_FALSE(server.has_value());
  // The error carries the mapping helper's text without the "Cannot create shared memory: " prefix
  // that create_or_open adds for the other transports.
  EXPECT_EQ(server.error(), (Error{Error::Kind::Create, "invalid mapping name \"a/b\""}));
}

}  // namespace detail_legacy_test
}  // namespace tessel_shared_memory
