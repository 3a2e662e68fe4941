/*
 * Checks md5 and md5_hex on four known texts, through both the text and the byte overloads, and
 * checks that the raw digest's byte order matches its hexadecimal form.
 */
#include "util/md5.hpp"
#include "util/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Md5, Rfc1321Vectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, hex] : cases) {
    EXPECT_EQ(util::md5_hex(text), hex) << text;
    // The byte-span overload must give the same digest as the string_view one.
    EXPECT_EQ(util::md5_hex(util::testing::bytes(text)), hex) << text;
  }
  const auto digest = util::md5(std::string_view("abc"));
  // The digest's first and last bytes are the first and last two digits of the "abc" hex above.
  EXPECT_EQ(digest.front(), 0x90);
  EXPECT_EQ(digest.back(), 0x72);
}

}  // namespace
