/*
 * Splits a request text into its method line and its body, builds the reply text of a status and
 * an optional body, and renders an optional body the way debug log lines show it.
 */
#include "shm_server/text_message.hpp"

#include <fmt/format.h>

namespace tessel_service::shared_mem {

TextRequest split_request(std::string_view text) {
  TextRequest request;
  bool first = true;
  std::size_t start = 0;
  // An empty text leaves both method and body empty. A trailing LF makes start equal the size, so
  // the loop stops without an empty last line.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      request.method = line;
      first = false;
    } else {
      request.body.append(line);
      request.body += '\n';  // between lines; the last one's is taken back below
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // For "m\na\nb" the body grows to "a\nb\n" and ends as "a\nb". For "m\n\n" the one empty body
  // line appends a single LF, and popping it leaves an empty body.
  if (!request.body.empty()) request.body.pop_back();  // the body had lines
  return request;
}

std::string reply_message(std::uint16_t status, const std::optional<std::string>& body) {
  std::string message = fmt::format("{}\n", status);
  if (body) message += *body;
  return message;
}

std::string debug_body(const std::optional<std::string>& body) {
  if (!body) return "None";
  std::string out = "Some(\"";
  for (const char c : *body) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\")";
}

}  // namespace tessel_service::shared_mem
