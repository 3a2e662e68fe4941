/*
 * Turns an arrived back-office answer into its parsed JSON envelope or an error. decode_body takes
 * the charset parameter from the Content-Type with charset_of. It converts other charsets to UTF-8
 * through iconv in convert, and otherwise repairs the bytes as UTF-8. parse_envelope then parses
 * that text and sorts it by its "success" member. read_answer in the header reads "data" only
 * after parse_envelope succeeds, and it reports schema failures through unreadable_envelope, so
 * both kinds of JSON failure leave the same debug record, which holds the body's length only.
 */
#include "backoffice/answer.hpp"

#include <cerrno>
#include <iconv.h>

#include "docs_parser/parser_error.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace backoffice {
namespace detail_answer {

// The log target of every debug record written here.
constexpr std::string_view kTarget = "backoffice";

// ASCII-only lowering: every byte outside A..Z, non-ASCII bytes included, passes unchanged, so no
// locale takes part.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower_word` must already be lower case. Differing lengths fail at once, so "Charset" matches
// "charset" but "charsets" does not.
bool equals_lower(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// Only spaces and tabs are stripped, at both ends; an all-blank text becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The charset parameter of a Content-Type value ("text/html; charset=\"windows-1251\""), or empty.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  // Each pass drops everything up to and including the current ';', then takes the parameter up to
  // the next one, or to the end when pos is npos. For "text/plain; format=x; Charset=koi8-r", the
  // first pass skips "format=x" and the second returns "koi8-r". The first charset parameter wins.
  while (pos != std::string_view::npos) {
    content_type.remove_prefix(pos + 1);
    pos = content_type.find(';');
    std::string_view parameter = trim(content_type.substr(0, pos));
    const auto equals = parameter.find('=');
    // A parameter without '=' is skipped and the search goes on.
    if (equals == std::string_view::npos) continue;
    if (!equals_lower(trim(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = trim(parameter.substr(equals + 1));
    // Quotes are stripped only when both ends are quotes, so "\"CP1251\"" gives CP1251.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

// `body` converted from `charset` with iconv; an undecodable byte becomes U+FFFD. Nothing when
// iconv does not know the charset.
std::optional<std::string> convert(const std::string& charset, std::string_view body) {
  // Only plain charset names reach iconv: no "//" options, paths or other punctuation.
  for (char c : charset) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == ':';
    // A failed name check or an overlong name gives nothing before iconv_open, and decode_body
    // then falls back to UTF-8 repair.
    if (!plain) return std::nullopt;
  }
  if (charset.size() > 64) return std::nullopt;
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  // iconv_open signals an unknown charset with (iconv_t)-1.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(body.size() * 2);
  char buffer[4096];
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  while (true) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    // Output passes through the fixed buffer, whose filled part is appended after every call
    // whatever the result. An empty body makes the first call with a null input: it returns
    // success with nothing left, so the result is empty.
    const std::size_t done = ::iconv(cd, in_left != 0 ? &in : nullptr, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (done != static_cast<std::size_t>(-1)) {
      if (in_left == 0) {
        // Flush a stateful encoding's shift sequence.
        dst = buffer;
        dst_left = sizeof buffer;
        ::iconv(cd, nullptr, nullptr, &dst, &dst_left);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        break;
      }
      continue;
    }
    // E2BIG only means the buffer filled; the input pointer has already advanced, so the loop goes
    // on with a fresh buffer.
    if (errno == E2BIG) continue;
    // EILSEQ (a byte the charset does not map) or EINVAL (a sequence cut off at the end).
    util::append_utf8(util::kReplacementCharacter, out);
    // Exactly one byte is skipped per error. A bad sequence therefore yields one U+FFFD for each
    // skipped byte that still fails to convert.
    ++in;
    --in_left;
    if (in_left == 0) break;
  }
  ::iconv_close(cd);
  return out;
}

Result<docs_parser::JsonValue> parse_envelope(const HttpAnswer& answer) {
  const std::string text = decode_body(answer.content_type, answer.body);
  auto parsed = docs_parser::parse_json_text(text);
  auto& log = util::log::get(kTarget);
  if (!parsed) {
    // A text that is no JSON logs the parser's description and the body's size, never the body.
    log.debug("cannot parse response json ({} bytes): {}", answer.body.size(), parsed.error().log_text());
    return std::unexpected(BackofficeError::ResponseDeserializationError{});
  }
  const docs_parser::JsonValue* success = nullptr;
  if (parsed->is_object()) {
    if (auto found = parsed->find("success"); found != parsed->end()) success = &*found;
  }
  // A boolean "success" on an object is the only thing that decides. When it is true, the whole
  // parsed value is returned and "data" is left to the schema read.
  if (success != nullptr && success->is_boolean()) {
    if (success->get<bool>()) return std::move(*parsed);
    std::string message;
    // "error" is taken only when it is a string, so {"success":false,"error":5} gives an empty
    // message.
    if (auto error = parsed->find("error"); error != parsed->end() && error->is_string()) {
      message = error->get<std::string>();
    }
    return std::unexpected(BackofficeError::BackofficeApiRuntimeError{answer.status, std::move(message)});
  }
  // This covers a missing or non-boolean "success" and any value that is not an object.
  log.debug("unexpected response format: {} bytes", answer.body.size());
  return std::unexpected(BackofficeError::BackofficeServerRuntimeError{answer.status});
}

// read_answer calls this when the envelope schema does not read, which keeps its record in the
// same form as a JSON text failure.
BackofficeError unreadable_envelope(std::size_t body_bytes, const docs_parser::ReadError& error) {
  util::log::get(kTarget).debug("cannot parse response json ({} bytes): {}", body_bytes, error.log_text());
  return BackofficeError::ResponseDeserializationError{};
}

}  // namespace detail_answer

std::string decode_body(std::string_view content_type, std::string_view body) {
  const std::string charset = detail_answer::charset_of(content_type);
  // "utf-8" and "utf8", in any case, skip iconv. When convert gives nothing, control falls through
  // to repair.
  if (!charset.empty() && !detail_answer::equals_lower(charset, "utf-8") &&
      !detail_answer::equals_lower(charset, "utf8")) {
    if (auto converted = detail_answer::convert(charset, body)) return std::move(*converted);
  }
  // UTF-8, named or not, and charsets nobody knows: ill-formed bytes become U+FFFD.
  return util::repair_utf8(body);
}

}  // namespace backoffice
