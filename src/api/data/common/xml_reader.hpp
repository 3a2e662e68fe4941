#pragma once
// The strict reader of the XML tables 1C sends (check packages, registration tables, text
// documents, cashier tables, marking-code requests). Every table reader of the 1C interfaces
// reads through it.
//
// It gives the document as events in document order: each element's start, with its local name
// and its attributes in the order written (local names; values with the five predefined entities
// and character references decoded, literal tab, line feed and carriage return as blanks), then
// its end. Text, comments, CDATA and processing instructions give no events. Prefixes are
// resolved only to be checked: element and attribute names are handed over by their local part.
//
// The text is read as UTF-8 whatever its declaration says. Malformed input is an error; the
// visitor may have been given the events before the fault, and a reader drops what it made of
// them:
//   - an empty text, no root element, two root elements, text other than white space outside
//     the root;
//   - a text that is not UTF-8 or holds a NUL byte;
//   - an unclosed element, a mismatched end tag, broken markup;
//   - an attribute given twice in one element, "<" in an attribute value;
//   - an "&" that does not start one of &amp; &lt; &gt; &quot; &apos; or a character reference
//     to a character XML allows;
//   - a prefix (of an element or an attribute) that no enclosing element declares;
//   - a DOCTYPE: the tables carry no DTD, so none is read, no entity of one is expanded and no
//     file it names is opened.
// No step recurses over the nesting depth: any depth the memory holds is read.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessel_service::api::data::common {

// One attribute of a start element; both views live until the visitor returns.
struct XmlAttribute {
  std::string_view name;   // local name
  std::string_view value;  // decoded
};
using XmlAttributes = std::span<const XmlAttribute>;

struct XmlReadError {
  std::string text;  // what and where (a byte offset); quotes nothing of the document

  friend bool operator==(const XmlReadError&, const XmlReadError&) = default;
};

class XmlVisitor {
 public:
  virtual void start_element(std::string_view name, XmlAttributes attributes) = 0;
  virtual void end_element(std::string_view name) { (void)name; }

 protected:
  ~XmlVisitor() = default;
};

// Hands `visitor` the events in order, or fails at the first fault (the text, the markup or an
// element): the UTF-8 check and pugixml's parse of the whole text come before the first event.
std::expected<void, XmlReadError> read_xml(std::string_view text, XmlVisitor& visitor);

// How many times "<" and one of `names` (unprefixed) followed by a blank, "/" or ">" occur in
// `text`, without parsing it: an estimate of how many such elements the text holds, for readers
// that size a list of large records once instead of growing it. Markup in comments, CDATA and
// processing instructions counts too, so the caller bounds what it reserves by the text's size.
std::size_t count_start_tags(std::string_view text, std::span<const std::string_view> names);

// How many rows (FiscalString, TextString, Barcode) a check package's list should be sized for. A
// row record is large: the list is sized once rather than grown by doubling, which moves every
// record and touches twice the memory. The count is bounded by one row for every 64 bytes of text,
// so that a text of little but start tags in comments cannot reserve far beyond its size; a text of
// many shorter elements grows its list past that as before.
std::size_t expected_check_rows(std::string_view text);

// The events as owned values, for tests and small callers.
struct XmlEvent {
  struct OwnedAttribute {
    std::string name;
    std::string value;
    friend bool operator==(const OwnedAttribute&, const OwnedAttribute&) = default;
  };
  bool start = true;  // false: an end
  std::string name;
  std::vector<OwnedAttribute> attributes;  // empty for an end

  friend bool operator==(const XmlEvent&, const XmlEvent&) = default;
};
std::expected<std::vector<XmlEvent>, XmlReadError> read_xml_events(std::string_view text);

}  // namespace tessel_service::api::data::common
