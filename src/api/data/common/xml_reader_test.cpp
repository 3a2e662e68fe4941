// The strict reader: events in document order, decoding, and every malformed input it refuses.

#include "api/data/common/xml_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tessel_service::api::data::common {
namespace {

using Events = std::vector<XmlEvent>;

// The braces follow XmlEvent's member order: the start flag, the name, then the attributes, which
// default to none.
XmlEvent start(std::string name, std::vector<XmlEvent::OwnedAttribute> attributes = {}) {
  return {true, std::move(name), std::move(attributes)};
}
// An end event carries only a name, so an expected list compares equal only when the reader
// reports no attributes on its ends.
XmlEvent end(std::string name) { return {false, std::move(name), {}}; }

// Only elements give events: the declaration, the comment, the text, the processing instruction
// and the CDATA give none, and a self-closed element gives a start and its end. The declared
// encoding is not applied: "Ж" comes back as the bytes it was written in.
TEST(XmlReader, EventsInDocumentOrder) {
  const auto events = read_xml_events(
      R"(<?xml version="1.0" encoding="windows-1251"?><!-- c --><CheckPackage><Parameters A="1" B="Ж" />)"
      R"(text<Positions><FiscalString Name="x"/></Positions><?pi x?><![CDATA[<ignored>]]></CheckPackage>)");
  ASSERT_TRUE(events) << events.error().text;
  const Events expected = {
      start("CheckPackage"),       start("Parameters", {{"A", "1"}, {"B", "Ж"}}), end("Parameters"),
      start("Positions"),          start("FiscalString", {{"Name", "x"}}),         end("FiscalString"),
      end("Positions"),            end("CheckPackage"),
  };
  EXPECT_EQ(*events, expected);
}

// References decode even to line breaks, while a literal tab, LF or CR LF in a value each becomes
// one space: "a\tb\nc\r\nd" reads "a b c d". Element text gives no event, and E="" keeps an empty
// value.
TEST(XmlReader, DecodesReferencesAndNormalisesLiteralWhiteSpace) {
  const auto events = read_xml_events(
      "<R V=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x416;&#xA;&#13;\" W=\"a\tb\nc\r\nd\" E=\"\">t &amp; &#x41;</R>");
  ASSERT_TRUE(events) << events.error().text;
  EXPECT_EQ(*events, (Events{start("R", {{"V", "&<>\"'AЖ\n\r"}, {"W", "a b c d"}, {"E", ""}}), end("R")}));
}

// Prefixes are dropped from element and attribute names. The xmlns declarations are not reported
// as attributes, and the xml prefix needs no declaration.
TEST(XmlReader, NamesByLocalPartWithDeclaredPrefixes) {
  const auto events = read_xml_events(
      R"(<p:Root xmlns:p="urn:a" xmlns:q="urn:b" xmlns="urn:c"><p:Item q:Name="1" Other="2" xml:lang="ru" /></p:Root>)");
  ASSERT_TRUE(events) << events.error().text;
  EXPECT_EQ(*events, (Events{start("Root"), start("Item", {{"Name", "1"}, {"Other", "2"}, {"lang", "ru"}}), end("Item"),
                             end("Root")}));
}

// The NUL case passes its length, 11, explicitly, because the literal's embedded NUL would end a C
// string there.
TEST(XmlReader, RefusesMalformedInput) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "empty text"},
      {"   ", "white space only"},
      {"<!-- only -->", "no root element"},
      {"<A><B></A>", "unclosed element"},
      {"<A>", "unclosed root"},
      {"<A></B>", "mismatched end tag"},
      {R"(<A x="1" x="2" />)", "repeated attribute"},
      {R"(<A xmlns:p="u" xmlns:q="u" p:x="1" q:x="2" />)", "repeated attribute by namespace"},
      {R"(<A x="&nbsp;" />)", "unknown entity in a value"},
      {"<A>&nbsp;</A>", "unknown entity in text"},
      {R"(<A x="a & b" />)", "bare ampersand"},
      {R"(<A x="&#0;" />)", "reference to NUL"},
      {R"(<A x="&#xD800;" />)", "reference to a surrogate"},
      {R"(<A x="&#x110000;" />)", "reference beyond Unicode"},
      {R"(<A x="&#;" />)", "empty reference"},
      {std::string("<A x=\"1\0\" />", 11), "NUL byte"},
      {"<A x=\"\xFF\" />", "invalid UTF-8"},
      {R"(<A x="<" />)", "\"<\" in a value"},
      {"<A /><B />", "two roots"},
      {"<A />text", "text after the root"},
      {"text<A />", "text before the root"},
      {R"(<A p:x="1" />)", "undeclared attribute prefix"},
      {R"(<p:A />)", "undeclared element prefix"},
      {R"(<!DOCTYPE A><A />)", "DOCTYPE"},
      {"<A x=1 />", "unquoted value"},
      {"<A", "cut off"},
  };
  // Only the failure is checked, not the error's text; `why` just labels which case passed.
  for (const auto& [text, why] : cases) {
    const auto events = read_xml_events(text);
    EXPECT_FALSE(events) << why;
  }
}

// Names and values are scanned a word at a time: a prefix, a reference or a "<" is found at any
// place, and a repeat among any number of attributes.
TEST(XmlReader, ScansNamesAndValuesOfEveryLength) {
  // Lengths 1 to 20 move the end of a name, the reference and the "<" across every offset of a
  // scanned block.
  for (std::size_t length = 1; length <= 20; ++length) {
    const std::string name(length, 'n');
    const std::string plain(length, 'v');
    // The attributes q:n… and n… share a local name but differ as full names, so both are kept;
    // the first value's &amp; decodes to "&".
    const auto events = read_xml_events("<q:" + name + " xmlns:q=\"urn:q\" q:" + name + "=\"" + plain + "&amp;\" " +
                                        name + "=\"" + plain + "\"/>");
    ASSERT_TRUE(events) << length << ": " << events.error().text;
    EXPECT_EQ(*events, (Events{start(name, {{name, plain + "&"}, {name, plain}}), end(name)})) << length;

    // Each refusal puts its fault right after `length` plain bytes.
    EXPECT_FALSE(read_xml_events("<A x=\"" + plain + "<\"/>")) << length;
    EXPECT_FALSE(read_xml_events("<A x=\"" + plain + "&bad;\"/>")) << length;
    EXPECT_FALSE(read_xml_events("<A p:" + name + "=\"1\"/>")) << length;
  }
  // Counts on both sides of 16 and 64 try the repeat search on short and long lists, and each
  // index is repeated once, so the repeat stands at every distance from its first.
  for (const std::size_t count : {2u, 9u, 16u, 17u, 40u, 64u, 65u}) {
    std::string element = "<A";
    for (std::size_t i = 0; i < count; ++i) element += " a" + std::to_string(i) + "=\"1\"";
    // The element without a repeat must read, so each refusal below comes from the added repeat
    // alone.
    ASSERT_TRUE(read_xml_events(element + "/>")) << count;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_FALSE(read_xml_events(element + " a" + std::to_string(i) + "=\"2\"/>")) << count << " " << i;
    }
  }
}

// A start tag reads the same whatever its spacing and quoting, wherever its parts fall in the
// text (the start, the end, a long value's middle).
TEST(XmlReader, StartTagsReadTheSameInEveryLayout) {
  // A 40-byte value and a 30-byte name keep a tag's parts well away from both ends of the text.
  const std::string long_value(40, 'v');
  const std::string long_name(30, 'n');
  // For example, long_value, CR LF, long_value and a tab read as long_value, a space, long_value
  // and a space, while &#xA; after a CR LF stays a newline.
  const std::pair<std::string, Events> cases[] = {
      {"<A x='1'/>", {start("A", {{"x", "1"}}), end("A")}},
      {"<A x = \"1\"\ty\n=\r\n'2' ></A>", {start("A", {{"x", "1"}, {"y", "2"}}), end("A")}},
      {R"(<A x='say "hi"' y="it's" z="a>b/c" />)", {start("A", {{"x", "say \"hi\""}, {"y", "it's"}, {"z", "a>b/c"}}), end("A")}},
      {"<A\n\tx=\"1\"\n/>", {start("A", {{"x", "1"}}), end("A")}},
      {"<Чек Сумма=\"10\" Имя=\"Иванов\"/>", {start("Чек", {{"Сумма", "10"}, {"Имя", "Иванов"}}), end("Чек")}},
      {"<A x=\"\"/>", {start("A", {{"x", ""}}), end("A")}},
      {"<A x=\"" + long_value + "\r\n" + long_value + "\t\"/>",
       {start("A", {{"x", long_value + " " + long_value + " "}}), end("A")}},
      {"<A x=\"" + long_value + "&amp;" + long_value + "\r\n&#xA;\"/>",
       {start("A", {{"x", long_value + "&" + long_value + " \n"}}), end("A")}},
      {"<A xmlns:p=\"urn:p\" p:" + long_name + "=\"1\" " + long_name + ".x-y_z=\"2\"/>",
       {start("A", {{long_name, "1"}, {long_name + ".x-y_z", "2"}}), end("A")}},
      {"<" + long_name + " a=\"1\"/>", {start(long_name, {{"a", "1"}}), end(long_name)}},
      // pugixml takes a lone colon for a name: its local part is empty.
      {"<A :=\"1\" b=\"2\"/>", {start("A", {{"", "1"}, {"b", "2"}}), end("A")}},
  };
  for (const auto& [text, expected] : cases) {
    const auto events = read_xml_events(text);
    ASSERT_TRUE(events) << text << ": " << events.error().text;
    EXPECT_EQ(*events, expected) << text;
  }
  // Faults of a value are found where the value runs past a block and where it ends the text.
  for (const std::string& tail : {std::string("<\"/>"), std::string("&bad;\"/>")}) {
    // The fault here comes after two 40-byte values; the line below puts it right after the
    // opening quote, where the text ends.
    EXPECT_FALSE(read_xml_events("<A y=\"" + long_value + "\" x=\"" + long_value + tail)) << tail;
    EXPECT_FALSE(read_xml_events("<A x=\"" + tail)) << tail;
  }
  // Two lone colons have the same empty local name, so they count as a repeated attribute.
  EXPECT_FALSE(read_xml_events("<A :=\"1\" :=\"2\"/>"));
}

// A named reference is exactly one of the five names and its ";"; nothing near it passes.
TEST(XmlReader, NamedReferencesAreWholeNamesWithTheirSemicolon) {
  // Decoding is a single pass: "&#38;lt;" gives "&" and then the plain text "lt;", and "&amp;amp;"
  // gives "&amp;". Names are case-sensitive, and a missing ";" or a space before it fails.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"&amp;amp;", "&amp;"},   {"&lt;&gt;", "<>"},  {"&quot;&apos;", "\"'"}, {"&#38;lt;", "&lt;"},
      {"&ampx;", std::nullopt}, {"&amp", std::nullopt}, {"&quot", std::nullopt}, {"&am;", std::nullopt},
      {"&AMP;", std::nullopt},  {"&#x;", std::nullopt}, {"&lt ;", std::nullopt},
  };
  for (const auto& [value, decoded] : cases) {
    const auto events = read_xml_events("<A x=\"" + value + "\"/>");
    // nullopt marks a value the whole read must refuse.
    if (!decoded) {
      EXPECT_FALSE(events) << value;
      continue;
    }
    ASSERT_TRUE(events) << value << ": " << events.error().text;
    EXPECT_EQ(*events, (Events{start("A", {{"x", *decoded}}), end("A")})) << value;
  }
}

// A DOCTYPE is refused whole: no entity of it is expanded, no file it names is opened.
TEST(XmlReader, DoctypeIsRefusedAndExpandsNothing) {
  const auto internal = read_xml_events(R"(<!DOCTYPE A [<!ENTITY e "expanded">]><A x="&e;" />)");
  ASSERT_FALSE(internal);
  // The error text must not hold the entity's replacement, so it was not expanded even into a
  // message.
  EXPECT_EQ(internal.error().text.find("expanded"), std::string::npos);

  // A real file with a marker is written, so that if the reader opened it, "SECRET" could show in
  // the error text.
  const auto secret = std::filesystem::temp_directory_path() / "xml_reader_test_secret.txt";
  std::ofstream(secret) << "SECRET-TEXT";
  const auto external = read_xml_events("<!DOCTYPE A [<!ENTITY e SYSTEM \"file://" + secret.string() +
                                        "\">]><A x=\"&e;\">&e;</A>");
  // The file is removed before the asserts, so a failing assert leaves nothing behind.
  std::filesystem::remove(secret);
  ASSERT_FALSE(external);
  EXPECT_EQ(external.error().text.find("SECRET"), std::string::npos);
}

TEST(XmlReader, DeepNestingNeverRecurses) {
  // 100000 levels would exhaust the stack of a recursive walk; all 200000 events must come back,
  // opening first and closing last.
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  const auto events = read_xml_events(text);
  ASSERT_TRUE(events) << events.error().text;
  EXPECT_EQ(events->size(), 2u * kDepth);
  EXPECT_TRUE(events->front().start);
  EXPECT_FALSE(events->back().start);
}

// A fault that only the walk finds ends the read with the error, after the events before it;
// one the parse finds comes before any event.
TEST(XmlReader, FaultsEndTheRead) {
  // Only start_element is overridden; the visitor's other callbacks keep the base behaviour.
  struct Counter final : XmlVisitor {
    int starts = 0;
    void start_element(std::string_view, XmlAttributes) override { ++starts; }
  };
  Counter late;
  // The repeated x is met only on reaching C, after A and B were reported, so two starts are
  // counted.
  EXPECT_FALSE(read_xml(R"(<A><B /><C x="1" x="2" /></A>)", late));
  EXPECT_EQ(late.starts, 2);
  Counter early;
  // The unclosed C is found by the parse before any callback, so no start is counted.
  EXPECT_FALSE(read_xml(R"(<A><B /><C></A>)", early));
  EXPECT_EQ(early.starts, 0);
}

// The estimate counts whole unprefixed names only, wherever they stand, and never fails.
TEST(XmlReader, CountsStartTagsByWholeName) {
  static constexpr std::string_view kNames[] = {"FiscalString", "Barcode"};
  // Longer names, a prefix, an end tag and a "<Barcode" cut off at the text's end count nothing; a
  // tab or newline ends a name, and a tag inside a comment is counted, giving 3.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {R"(<R><FiscalString Name="a"/><FiscalString>t</FiscalString><Barcode/></R>)", 3},
      {"<FiscalStrings/><FiscalString_/><p:FiscalString/></FiscalString><Barcode", 0},
      {"<FiscalString\t/><FiscalString\n/><!-- <Barcode> -->", 3},
      {"", 0},
      {"<", 0},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(count_start_tags(text, kNames), count) << text;
}

}  // namespace
}  // namespace tessel_service::api::data::common
