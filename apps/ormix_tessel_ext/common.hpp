#pragma once
// Texts between the add-in (UTF-8) and the 1C host (UTF-16 units, NUL-terminated), and the two
// text forms of a host variant that the parameter log lines use.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/native_api.hpp"

namespace ormix_tessel_ext::common {

using platform::native_api::WCHAR_T;

// `text` as UTF-16 units followed by one zero unit (bad UTF-8 becomes U+FFFD); size() counts the
// zero unit too: an empty text gives the single zero unit.
std::u16string to_utf16(std::string_view text);
// A NUL-terminated host text as UTF-8; unpaired surrogates become U+FFFD; null gives "".
std::string from_utf16(const WCHAR_T* text);

// The text of a narrow or wide string variant: at most its length in bytes or units, ending
// earlier at a zero (so nothing past the host's block is read); bad sequences become U+FFFD.
// Nothing for any other type or a null pointer.
std::optional<std::string> variant_text(const tVariant& value);

// "<EMPTY>", "<NULL>", numbers in decimal (floating point in the shortest fixed form: 30.0 is
// "30"), true/false, a string's text, "<type = N>" for the rest.
std::string VariantDisplay(const tVariant& value);
// The same, strings in double quotes and a Boolean followed by its 32-bit word: "true (0x1)".
std::string VariantDebug(const tVariant& value);

// Appends one parameter to a log line: with `masked` and a text, the text with the customer data
// hidden, in double quotes; otherwise its VariantDisplay form, a text unquoted but with the
// customer data hidden all the same (the log is debug by default).
void write_param(std::string& line, const tVariant& value, bool masked);

// The parameter line "name(p0, p1, ...)" at debug level under ormix_tessel_ext::common (not built
// when that level is off).
void log_params(std::string_view name, std::span<const tVariant> params, bool masked);
// "name(p0, ...) -> <result in its VariantDebug form>".
void log_params_masked(std::string_view name, std::span<const tVariant> params, bool masked, const tVariant& result);

// The parameter line of a method that logs its parameters twice (on entry and with its result):
// the parameters before `reused` are rendered once, those from `reused` on (outputs) each time.
// `texts` may give the variant_text of the first parameters, read already by the method (a check
// package is converted once for the log and the request alike); it must hold exactly what
// variant_text gives for each of them.
class RepeatedParamLine {
 public:
  RepeatedParamLine(std::span<const tVariant> params, std::size_t reused, bool masked,
                    std::span<const std::optional<std::string>> texts = {});
  // "name(p0, ...) -> <result in its VariantDebug form>" at debug level under ormix_tessel_ext::common.
  void log(std::string_view name, const tVariant& result) const;
  // The text of parameter `i` (one of the first `reused`) as the line shows it, masked; nothing
  // when the line is not written or the parameter shows no text.
  std::optional<std::string_view> shown_text(std::size_t i) const;

 private:
  // Room before the head for a name and "(": each line is written from line_ itself, so a check
  // package in the head is never copied again for a line.
  static constexpr std::size_t kNameRoom = 32;

  std::span<const tVariant> params_;
  std::size_t reused_;
  bool masked_;
  bool enabled_;
  // kNameRoom bytes of room, then the first `reused` parameters separated by ", " (ending at
  // head_end_), then while a line is written the rest of it.
  mutable std::string line_;
  std::size_t head_end_ = 0;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> shown_;  // offset and size in line_
};

// The parameters as a span (a null array gives an empty span).
inline std::span<const tVariant> params_of(const tVariant* params, long count) {
  if (params == nullptr || count <= 0) return {};
  return {params, static_cast<std::size_t>(count)};
}

}  // namespace ormix_tessel_ext::common
