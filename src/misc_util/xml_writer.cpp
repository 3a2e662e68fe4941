/*
 * Builds an XML document in one growing string. start_element appends a tag and pushes its name,
 * end_element closes the innermost open name, and finish() checks balance, a root and UTF-8 before
 * handing the string over.
 */
#include "misc_util/xml_writer.hpp"

#include <charconv>
#include <system_error>

#include "util/utf.hpp"

namespace misc_util::xml {

void escape_attribute(std::string& out, std::string_view value) {
  // Plain bytes are copied in runs. For "a&b", at i = 1 the loop appends "a" then "&amp;" and sets
  // plain to 2, and the final append adds "b".
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string_view escape;
    switch (value[i]) {
      case '&': escape = "&amp;"; break;
      case '<': escape = "&lt;"; break;
      case '>': escape = "&gt;"; break;
      case '"': escape = "&quot;"; break;
      case '\'': escape = "&apos;"; break;
      case '\n': escape = "&#xA;"; break;
      case '\r': escape = "&#xD;"; break;
      default: continue;
    }
    out.append(value.substr(plain, i - plain));
    out.append(escape);
    plain = i + 1;
  }
  out.append(value.substr(plain));
}

std::string format_double(double value) {
  // Fixed notation of the largest double takes 309 digits before the point.
  char buffer[400];
  // Fixed format with no precision gives the shortest digits that read back as the same double. A
  // result that does not fit the buffer yields an empty string.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

Writer::Writer() : out_(kDeclaration) {}

void Writer::start_element(std::string_view name, std::span<const Attribute> attributes) {
  // An unfinished start tag means this element is its child, so that tag gets its ">" first.
  if (tag_open_) out_.push_back('>');
  out_.push_back('<');
  out_.append(name);
  for (const auto& attribute : attributes) {
    out_.push_back(' ');
    out_.append(attribute.name);
    out_.append("=\"");
    escape_attribute(out_, attribute.value);
    out_.push_back('"');
  }
  open_.emplace_back(name);
  tag_open_ = true;
  has_root_ = true;
}

WriteResult Writer::end_element() {
  if (open_.empty()) return std::unexpected(WriteError{WriteError::Kind::unbalanced, "end element without a start"});
  // tag_open_ still set means nothing was written inside since the start tag, so " />" closes it.
  // Otherwise the stored name closes it.
  if (tag_open_) {
    out_.append(" />");
  } else {
    out_.append("</");
    out_.append(open_.back());
    out_.push_back('>');
  }
  open_.pop_back();
  // Cleared so that the parent, which now has a child, ends with "</name>".
  tag_open_ = false;
  return {};
}

std::expected<std::string, WriteError> Writer::finish() {
  if (!open_.empty()) return std::unexpected(WriteError{WriteError::Kind::unbalanced, "unclosed element"});
  if (!has_root_) return std::unexpected(WriteError{WriteError::Kind::unbalanced, "no root element"});
  if (!util::is_valid_utf8(out_)) {
    return std::unexpected(WriteError{WriteError::Kind::not_utf8, "the document is not valid UTF-8"});
  }
  // Moving the buffer out and clearing it leaves out_ empty, declaration included.
  std::string text = std::move(out_);
  out_.clear();
  return text;
}

}  // namespace misc_util::xml
