#pragma once
// The writer of the XML documents that 1C receives (result tables, settings tables, the add-in's
// driver description), in one fixed form:
//   - the declaration <?xml version="1.0" encoding="utf-8"?>, then the root element at once;
//   - no white space between markup anywhere, no line break at the end;
//   - a start tag is "<", the name and, per attribute in the given order, a blank, the name, "=",
//     and the escaped value in double quotes;
//   - an element without children is closed in its start tag with " />"; one with children ends
//     its start tag with ">" and is closed with "</name>";
//   - attribute values escape & < > " ' line feed and carriage return (escape_attribute); every
//     other character, Cyrillic included, is written as itself.
// The writer builds no tree: it appends to one buffer. Names are written as given (callers pass
// constants). Its failures: an end without a start, a document finished with elements still open
// or without a root, and a finished text that is not UTF-8.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace misc_util::xml {

inline constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// One attribute of a start tag: the value is the text to write, before escaping.
struct Attribute {
  std::string_view name;
  std::string value;

  friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct WriteError {
  enum class Kind { unbalanced, not_utf8 };
  Kind kind = Kind::unbalanced;
  std::string text;  // names no value of the document

  friend bool operator==(const WriteError&, const WriteError&) = default;
};

using WriteResult = std::expected<void, WriteError>;

// Appends `value` with & < > " ' LF CR written as &amp; &lt; &gt; &quot; &apos; &#xA; &#xD;.
void escape_attribute(std::string& out, std::string_view value);

// A floating-point number in its shortest fixed-point form that reads back as the same double:
// 1234.5, 100, 0.1, 19.990000000000002, -3; never an exponent.
std::string format_double(double value);

class Writer {
 public:
  // Starts the buffer with the declaration.
  Writer();

  // Writes a start tag with `attributes` in their order.
  void start_element(std::string_view name, std::span<const Attribute> attributes = {});
  // Closes the innermost open element: " />" when nothing was written inside it.
  WriteResult end_element();
  // The document: fails when an element is still open, no root was written, or the buffer is not
  // UTF-8. The writer is spent afterwards.
  std::expected<std::string, WriteError> finish();

 private:
  std::string out_;
  std::vector<std::string> open_;  // names of the open elements, innermost last
  bool tag_open_ = false;          // the innermost start tag still lacks its ">"
  bool has_root_ = false;
};

}  // namespace misc_util::xml
