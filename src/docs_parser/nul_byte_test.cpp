// A NUL byte in a JSON text: the parser underneath takes it for the end of the text, so both
// readings refuse it themselves, at its own byte, the same way.

#include <gtest/gtest.h>

#include <string>

#include "docs_parser/parser_error.hpp"
#include "docs_parser/strict_json.hpp"

namespace docs_parser::nul_byte_test {

TEST(NulByte, RefusedWhereverItStands) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::size_t byte;
  };
  const Case cases[] = {
      {"[1]\0 x"s, 4}, {"{\"a\":1}\0"s, 8}, {"\0[1]"s, 1}, {"[1\0]"s, 3}, {"\"a\0b\""s, 3}, {"1 \0\0"s, 3},
  };
  for (const auto& c : cases) {
    const auto plain = parse_json_text(c.text);
    const auto strict = parse_strict_json_text(c.text);
    ASSERT_FALSE(plain) << c.byte;
    ASSERT_FALSE(strict) << c.byte;
    EXPECT_EQ(plain.error().byte, c.byte);
    EXPECT_EQ(strict.error(), plain.error());
    EXPECT_NE(plain.error().log_text().find("NUL"), std::string::npos);
  }
  // Escaped, the character is an ordinary part of a string.
  const auto escaped = parse_strict_json_text(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->value[0].get<std::string>(), "a\0b"s);
}

}  // namespace docs_parser::nul_byte_test
