#include "misc_util/internal/utf8.hpp"

#include <gtest/gtest.h>

namespace misc_util::internal {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  for (std::string_view text : {"", "plain ascii", "Иванов Иван", "\u20AC", "\U0001F600", "\uFFFD",
                                "\xEF\xBB\xBF", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
  }
}

TEST(Utf8, RejectsMalformedText) {
  const std::string_view cases[] = {
      "\x80",              // lone continuation byte
      "\xC0\xAF",          // overlong "/"
      "\xC1\xBF",          // overlong
      "\xE0\x9F\xBF",      // overlong three-byte form
      "\xED\xA0\x80",      // surrogate U+D800
      "\xF0\x8F\xBF\xBF",  // overlong four-byte form
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",  // lead byte never used
      "\xFF",
      "\xD0",              // truncated at the end
      "\xE2\x82",          // truncated at the end
      "\xD0 ",             // continuation byte missing
      "\xC8\xE2\xE0\xED\xEE\xE2",  // a name in a single-byte Cyrillic code page
  };
  for (std::string_view text : cases) EXPECT_FALSE(is_valid_utf8(text)) << testing::PrintToString(text);
}

}  // namespace
}  // namespace misc_util::internal
