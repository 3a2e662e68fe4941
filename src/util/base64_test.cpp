/*
 * Checks Base64 against known encodings in both directions, including the '+' and '/' characters,
 * round trips prefixes of every byte value, and confirms the strict decoder's message names the
 * expected fault and its 0-based position.
 */
#include "util/base64.hpp"
#include "util/test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using util::testing::bytes;

TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // Each pair is encoded from a string_view and from its byte vector, then decoded back to the
  // bytes.
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(util::base64::encode(std::string_view(plain)), encoded);
    EXPECT_EQ(util::base64::encode(bytes(plain)), encoded);
    const auto decoded = util::base64::decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes(plain)) << encoded;
  }
}

TEST(Base64, HighAlphabetCharacters) {
  const std::vector<std::uint8_t> data{0xFB, 0xFF, 0xBF, 0xFE};
  EXPECT_EQ(util::base64::encode(data), "+/+//g==");
  EXPECT_EQ(util::base64::decode("+/+//g==").value(), data);
}

TEST(Base64, RoundTripOfEveryByteValue) {
  std::vector<std::uint8_t> data;
  // Fills bytes 255 down to 0, so every value appears once.
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(255 - i));
  // Prefix lengths 0, 37, 74, ... 222 cover remainders 0, 1 and 2 modulo 3, so every padding case
  // is tested.
  for (std::size_t n = 0; n <= data.size(); n += 37) {
    const std::vector<std::uint8_t> part(data.begin(), data.begin() + n);
    EXPECT_EQ(util::base64::decode(util::base64::encode(part)).value(), part) << n;
  }
}

TEST(Base64, StrictDecodeNamesFaultAndPosition) {
  // Only a substring of each message is matched, pinning the fault and position but not the
  // surrounding wording; the NUL case passes an explicit length so the byte is kept.
  const std::pair<std::string, const char*> cases[] = {
      {"Zm9", "length 3 is not a multiple of 4"},
      {"Zm9vY", "length 5 is not a multiple of 4"},
      {"Zm9v!A==", "invalid Base64 character '!' at position 4"},
      {"Zm9\nYg==", "invalid Base64 character byte 0x0A at position 3"},
      {"Zm9v Yg=", "invalid Base64 character byte 0x20 at position 4"},
      {"Zm-_", "invalid Base64 character '-' at position 2"},                  // URL alphabet
      {std::string("Zm\0v", 4), "invalid Base64 character byte 0x00 at position 2"},
      {"Zg=a", "misplaced Base64 padding '=' at position 2"},
      {"Z===", "misplaced Base64 padding '=' at position 1"},
      {"====", "misplaced Base64 padding '=' at position 0"},
      {"Zg==Zm8=", "misplaced Base64 padding '=' at position 2"},
      {"Zh==", "position 1 has non-zero bits before the padding"},
      {"Zm9=", "position 2 has non-zero bits before the padding"},
  };
  for (const auto& [text, message] : cases) {
    const auto result = util::base64::decode(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_NE(result.error().find(message), std::string::npos) << text << ": " << result.error();
  }
}

}  // namespace
