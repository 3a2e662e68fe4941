// The compact writer: string escapes, the quantity layout, object state and table-driven records.

#include "docs_parser/json_write.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace docs_parser {
namespace {

// Wraps write_string so each case compares the whole appended JSON string, quotation marks
// included, with one expected literal.
std::string string_of(std::string_view text) {
  std::string out;
  json_write::write_string(out, text);
  return out;
}

// Wraps write_quantity the same way, on a fresh string, so the whole result is the quantity text
// alone.
std::string quantity_of(double value) {
  std::string out;
  json_write::write_quantity(out, value);
  return out;
}

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b\\c\nЖ", "\"a\\\"b\\\\c\\n\xD0\x96\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"/ \x7f", "\"/ \x7f\""},
      {"Сумма €", "\"Сумма €\""},
      {"\x20", "\" \""},
  };
  for (const auto& c : cases) EXPECT_EQ(string_of(c.text), c.json) << c.json;
}

// Escapes found at every position of a long text, among plain ASCII and multi-byte runs, as the
// byte-by-byte rule finds them.
TEST(JsonWrite, EscapesAtEveryOffsetOfLongTexts) {
  // The pattern mixes ASCII with two- and three-byte UTF-8 sequences, so the inserted byte lands
  // beside each kind of run as `at` moves.
  const std::string plain = "ab<Товар q=1/>€";
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text;
      while (text.size() < 48) text += plain;
      // The text is at least 48 bytes and `at` stays below 40, so the special byte never ends the
      // text and moves through every position of the repeated pattern.
      text.insert(at, 1, special);
      std::string expected = "\"";
      // The expected string escapes each byte alone and strips its quotation marks, so the test
      // holds only if escaping looks at no neighbouring byte; the split multi-byte bytes still
      // match because bytes from 0x80 up are copied unchanged.
      for (const char c : text) expected += string_of(std::string(1, c)).substr(1, string_of(std::string(1, c)).size() - 2);
      expected += '"';
      ASSERT_EQ(string_of(text), expected) << int(special) << " at " << at;
    }
  }
  // Bytes 0x80 and 0xff are not valid UTF-8 on their own; they are copied as they stand, since
  // write_string does not check the bytes.
  EXPECT_EQ(string_of(std::string(20, ' ') + "\x7f\x80\xff" + std::string(9, '!')),
            "\"" + std::string(20, ' ') + "\x7f\x80\xff" + std::string(9, '!') + "\"");
}

TEST(JsonWrite, QuantityLayout) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on the layout's edges: 1e15 is still plain with ".0" while 1e16 switches to an
  // exponent, 0.00001 is plain while 0.000001 becomes 1e-6, and a literal between two doubles is
  // written as the double it rounds to.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {-2.0, "-2.0"},
      {1500.0, "1500.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},  // not a double: the nearest one is written
      {1e16, "1e16"},
      {1.2345678901234567e16, "1.2345678901234568e16"},
      {-3e20, "-3e20"},
      {0.5, "0.5"},
      {1.25, "1.25"},
      {0.1, "0.1"},
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0.000001, "1e-6"},
      {0.0000015, "1.5e-6"},
      {-0.0000015, "-1.5e-6"},
      {123.456, "123.456"},
      {1234567.125, "1234567.125"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(quantity_of(c.value), c.text) << c.text;
}

TEST(JsonWrite, QuantityReadsBackToTheSameDouble) {
  // Values near the layout edges and with long shortest forms; each text must parse back to
  // exactly the same double, not a neighbour.
  for (double value : {0.1, 1.0 / 3, 2.0 / 3 * 1e17, 123456.789e-9, 4.35, 1e-5, 9.999999999999999e15}) {
    auto text = quantity_of(value);
    EXPECT_EQ(JsonValue::parse(text).get<double>(), value) << text;
  }
}

TEST(JsonWrite, ObjectWriterSeparatesMembers) {
  // The string starts with "x" to show that ObjectWriter appends after existing text instead of
  // replacing it.
  std::string out = "x";
  {
    json_write::ObjectWriter object(out);
    EXPECT_TRUE(object.empty());
    json_write::write_amount_field(object, 0);
    EXPECT_FALSE(object.empty());
    // A NaN quantity still writes its key, with null as the value, and gets the "," separator
    // because the object is no longer empty.
    json_write::write_quantity_field(object, std::nan(""));
    // key() escapes the quotation mark inside the key; the largest uint64 value shows that its 20
    // digits fit the 24-byte buffer of write_uint.
    json_write::write_uint(object.key("a\"b"), 18446744073709551615u);
    json_write::write_int(object.key("neg"), -150);
    object.close();
  }
  EXPECT_EQ(out, R"(x{"amount":0,"quantity":null,"a\"b":18446744073709551615,"neg":-150})");

  std::string empty;
  // An object closed without members comes out as {}.
  json_write::ObjectWriter object(empty);
  object.close();
  EXPECT_EQ(empty, "{}");
}

// Nested has serialize, so it satisfies SelfWriting and ValueWriter writes it by calling
// serialize; that is how a record nests inside Shape.
struct Nested {
  std::optional<std::string> s;
  void serialize(std::string& out) const;
  bool operator==(const Nested&) const = default;
};

struct NestedSchema {
  using Record = Nested;
  static constexpr std::string_view name = "Nested";
  static constexpr auto fields = std::tuple{json_read::field<&Nested::s>("s")};
};

void Nested::serialize(std::string& out) const { json_write::write_record<NestedSchema>(out, *this); }

// A field's own writer gets the inner std::string, never the optional, and runs only when the
// value is present; each byte goes through unsigned char because std::toupper needs a non-negative
// argument.
void write_upper(std::string& out, const std::string& text) {
  std::string upper(text);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  json_write::write_string(out, upper);
}

// Shape has one member for each ValueWriter case plus one with its own writer; only name is not
// optional.
struct Shape {
  std::string name;
  std::optional<std::uint32_t> count;
  std::optional<bool> flag;
  std::optional<std::vector<std::uint32_t>> codes;
  std::optional<std::vector<std::string>> phones;
  std::optional<Nested> nested;
  std::optional<double> quantity;
  std::optional<std::string> shout;
};

struct ShapeSchema {
  using Record = Shape;
  static constexpr std::string_view name = "Shape";
  // The table order is the order members are written in; the last field gives &write_upper in the
  // writer slot, so its value is upper-cased on output.
  static constexpr auto fields = std::tuple{
      json_read::field<&Shape::name>("name", json_read::Presence::required),
      json_read::field<&Shape::count>("count"),
      json_read::field<&Shape::flag>("flag"),
      json_read::field<&Shape::codes>("codes"),
      json_read::field<&Shape::phones>("phones"),
      json_read::field<&Shape::nested>("nested"),
      json_read::field<&Shape::quantity>("quantity"),
      json_read::field<&Shape::shout, nullptr, &write_upper>("shout"),
  };
};

std::string write(const Shape& shape) {
  std::string out;
  json_write::write_record<ShapeSchema>(out, shape);
  return out;
}

TEST(JsonWrite, RecordsWritePresentFieldsInDeclarationOrder) {
  // Only name is present: a non-optional member is written even when empty, and every absent
  // optional is left out.
  EXPECT_EQ(write(Shape{""}), R"({"name":""})");
  // Everything present: an empty vector writes [], an empty Nested writes {}, 2.0 keeps its ".0",
  // and "ab" goes through write_upper.
  EXPECT_EQ(write(Shape{"n", 0, false, std::vector<std::uint32_t>{}, std::vector<std::string>{}, Nested{}, 2.0, "ab"}),
            R"({"name":"n","count":0,"flag":false,"codes":[],"phones":[],"nested":{},"quantity":2.0,"shout":"AB"})");
  // The absent count, flag and shout are left out entirely, while the present NaN quantity is
  // written as null.
  Shape sparse{"x"};
  sparse.codes = {{5, 0, 5}};
  sparse.phones = {{"+7", "\"q\""}};
  sparse.nested = Nested{"Ж"};
  sparse.quantity = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(write(sparse), R"({"name":"x","codes":[5,0,5],"phones":["+7","\"q\""],"nested":{"s":"Ж"},"quantity":null})");
}

}  // namespace
}  // namespace docs_parser
