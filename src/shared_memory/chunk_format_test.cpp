/*
 * Checks the byte layout of both area kinds and the chunk helpers against hand-worked values. Each
 * write test fills the buffer with 0xEE first, so any byte the code did not write still shows as
 * 0xEE. The helper tests cover edge sizes around kMaxChunkPayload, every drop reason chunk_fault()
 * reports, and take_chunk() growing and cutting a message. The last test replays the kept fuzz
 * inputs through feed_every_reader().
 */
#include "shared_memory/chunk_format.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "shared_memory/chunk_checks.hpp"
#include "util/test_support.hpp"

namespace tessel_shared_memory {
namespace detail_chunk_format_test {

TEST(ChunkArea, HeaderFieldsLieWhereTheLayoutPutsThem) {
  std::vector<std::uint8_t> bytes(v2::kChunkAreaSize, 0xEE);
  v2::ChunkArea area(bytes);
  area.write({0x01020304, 0x0A0B0C0D, 3, 1, 0}, "xyz");
  // Little-endian: total 0x01020304 is stored as 04 03 02 01 and length 3 as 3 0 0 0. Then last=1,
  // read=0 and "xyz" at +14, and the first 0xEE marks where the write stopped.
  const std::vector<std::uint8_t> expected = {0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 3, 0, 0, 0,
                                              1,    0,    'x',  'y',  'z',  0xEE};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + expected.size()), expected);
  area.mark_read();
  EXPECT_EQ(bytes[13], 1);
  EXPECT_EQ(area.header(), (ChunkHeader{0x01020304, 0x0A0B0C0D, 3, 1, 1}));
  EXPECT_EQ(bytes[v2::kChunkAreaSize - 1], 0xEE);  // the reserved tail is never written
}

TEST(LegacyArea, HeaderFieldsLieWhereTheLayoutPutsThem) {
  std::vector<std::uint8_t> bytes(v1::kLegacyAreaSize, 0xEE);
  v1::LegacyArea area(bytes);
  area.write(1, 2, {5, 4, 1, 1, 0}, "z");
  // version 1, direction 2, total 5, offset 4 and length 1 each take four bytes. last=1 and read=0
  // follow, with 'z' at +22.
  const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 4,   0,
                                              0, 0, 1, 0, 0, 0, 1, 0, 'z', 0xEE};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + expected.size()), expected);
  EXPECT_EQ(area.version(), 1u);
  EXPECT_EQ(area.direction(), 2u);
}

TEST(NextChunk, SplitsAtThePayloadSize) {
  struct Case {
    std::size_t size, position;
    ChunkHeader expected;
  };
  // A message of 1,048,577 bytes splits into a full, non-last chunk and then a 1-byte last chunk
  // at 1,048,576. An empty message still gets one chunk, marked last.
  const Case cases[] = {
      {0, 0, {0, 0, 0, 1, 0}},
      {1, 0, {1, 0, 1, 1, 0}},
      {1'048'576, 0, {1'048'576, 0, 1'048'576, 1, 0}},
      {1'048'577, 0, {1'048'577, 0, 1'048'576, 0, 0}},
      {1'048'577, 1'048'576, {1'048'577, 1'048'576, 1, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(next_chunk(c.size, c.position), c.expected) << c.size << " @" << c.position;
}

TEST(ChunkFault, NamesWhyABadChunkIsDropped) {
  const std::string prefix = "Приём сообщения: сегмент выходит за пределы буфера; ";
  struct Case {
    ChunkHeader chunk;
    std::optional<std::string> fault;
  };
  // In 0xFFFFFFF0 + 0x20, the u32 sum would wrap to 0x10, which is under 256. The fault is still
  // reported because the sum is computed without wrap-around.
  const Case cases[] = {
      {{10, 0, 10, 1, 0}, std::nullopt},
      {{0, 0, 0, 1, 0}, std::nullopt},
      {{kMaxMessage, kMaxMessage - kMaxChunkPayload, kMaxChunkPayload, 1, 0}, std::nullopt},
      {{10, 5, 6, 1, 0}, prefix + "5 + 6 > 10"},
      {{0x100, 0xFFFFFFF0, 0x20, 1, 0}, prefix + "4294967280 + 32 > 256"},
      {{2'000'000, 0, 1'048'577, 0, 0}, prefix + "1048577 > 1048576"},
      {{0xFFFFFFFF, 0, 10, 0, 0}, prefix + "4294967295 > 67108864"},
  };
  for (const auto& c : cases) EXPECT_EQ(chunk_fault(c.chunk), c.fault);
}

TEST(TakeChunk, ResizesToTheMessageAndCopiesInPlace) {
  Message message = "old contents that are longer";
  const std::vector<std::uint8_t> payload = {'a', 'b'};
  // The message is cut to 5 bytes, "old c", and "ab" lands at offset 3, giving "oldab".
  take_chunk({5, 3, 2, 1, 0}, payload, message);
  EXPECT_EQ(message, std::string("old") + "ab");
  // "oldab" grows to 7 bytes with two zero bytes, and "ab" overwrites offset 0.
  take_chunk({7, 0, 2, 0, 0}, payload, message);
  EXPECT_EQ(message, std::string("ab") + "dab" + std::string(2, '\0'));
}

TEST(ChunkChecks, KeptFuzzInputsStayWithinTheirBounds) {
  util::testing::for_each_kept_input("src/shared_memory/fuzz_corpus/shm_chunk",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       // An empty string means no reader found a fault; the fuzz
                                       // target aborts on any other text.
                                       EXPECT_EQ(checks::feed_every_reader(input), "");
                                     });
}

}  // namespace detail_chunk_format_test
}  // namespace tessel_shared_memory
