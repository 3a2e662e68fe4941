/*
 * Converts texts between UTF-8 and the host's zero-terminated UTF-16, renders host variants in a
 * plain and a debug form, and builds debug log lines of method parameters. Text variants are read
 * by variant_text, which the display forms, write_param and RepeatedParamLine all use, and every
 * string parameter passes through the sensitive-info mask before it reaches a line. log_params and
 * log_params_masked build a whole line per call. RepeatedParamLine renders its leading parameters
 * once into a buffer that has room in front for the method name, then on each log call appends
 * only the trailing parameters and the result.
 */
#include "ormix_tessel_ext/common.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "misc_util/sensetive_info.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace ormix_tessel_ext::common {

namespace na = platform::native_api;

std::u16string to_utf16(std::string_view text) {
  auto units = util::utf8_to_utf16(text);
  // The zero unit is counted in the string's size, so a caller that copies size() units, such as
  // host_copy, hands the host a terminated text.
  units.push_back(u'\0');
  return units;
}

std::string from_utf16(const WCHAR_T* text) {
  // Apart from null, the view's length is found by scanning up to the first zero unit.
  if (text == nullptr) return {};
  return util::utf16_to_utf8(std::u16string_view(text));
}

std::optional<std::string> variant_text(const tVariant& value) {
  switch (value.vt & na::kTypeMask) {
    case na::VTYPE_PSTR: {
      if (value.pstrVal == nullptr) return std::nullopt;
      std::string_view bytes(value.pstrVal, value.strLen);
      // The text is cut at the first zero byte within strLen. When there is none, find gives npos
      // and substr keeps all strLen bytes. Example: strLen 5 over "ab\0cd" gives "ab".
      bytes = bytes.substr(0, bytes.find('\0'));
      return util::repair_utf8(bytes);
    }
    case na::VTYPE_PWSTR: {
      if (value.pwstrVal == nullptr) return std::nullopt;
      std::u16string_view units(value.pwstrVal, value.wstrLen);
      // The same cut applies to wide units: wstrLen bounds the read and an inner zero ends it
      // earlier.
      units = units.substr(0, units.find(u'\0'));
      return util::utf16_to_utf8(units);
    }
    default:
      return std::nullopt;
  }
}

namespace {

template <class Float>
std::string shortest_fixed(Float value) {
  char buffer[512];
  // Without a precision, to_chars in fixed format writes the shortest digits that read back as the
  // same value, so 30.0 gives "30" and 0.1 gives "0.1". If it reports an error, fmt's default form
  // is used instead.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc{}) return fmt::format("{}", value);
  return std::string(buffer, result.ptr);
}

// The form both texts share; `quoted` selects the debug form of strings and Booleans.
std::string variant_form(const tVariant& value, bool debug) {
  // The type is masked with kTypeMask before the switch, so bits outside the mask do not change
  // the case chosen; the default case prints the unmasked vt.
  switch (value.vt & na::kTypeMask) {
    case na::VTYPE_EMPTY: return "<EMPTY>";
    case na::VTYPE_NULL: return "<NULL>";
    case na::VTYPE_I1: return std::to_string(value.i8Val);
    case na::VTYPE_I2: return std::to_string(value.shortVal);
    case na::VTYPE_I4:
    case na::VTYPE_INT: return std::to_string(value.lVal);
    case na::VTYPE_I8: return std::to_string(value.llVal);
    case na::VTYPE_UI1: return std::to_string(value.ui8Val);
    case na::VTYPE_UI2: return std::to_string(value.ushortVal);
    case na::VTYPE_UI4:
    case na::VTYPE_UINT: return std::to_string(value.ulVal);
    case na::VTYPE_UI8: return std::to_string(value.ullVal);
    case na::VTYPE_R4: return shortest_fixed(value.fltVal);
    case na::VTYPE_R8: return shortest_fixed(value.dblVal);
    case na::VTYPE_BOOL: {
      std::string text = value.bVal ? "true" : "false";
      if (debug) {
        std::uint32_t word = 0;
        // memcpy reads the variant's first four bytes as an integer without a pointer cast; they
        // are appended in hex.
        std::memcpy(&word, &value, sizeof word);
        text += fmt::format(" ({:#x})", word);
      }
      return text;
    }
    case na::VTYPE_PSTR:
    case na::VTYPE_PWSTR: {
      auto text = variant_text(value);
      // A string variant with a null pointer renders as an empty string, not as "<NULL>".
      if (!text) return {};
      return debug ? "\"" + *text + "\"" : *text;
    }
    default:
      return fmt::format("<type = {}>", value.vt);
  }
}

constexpr std::string_view kCommonTarget = "ormix_tessel_ext::common";

// Gives "name(" and the parameters joined by ", " but no closing bracket; callers append ")" or ")
// -> result".
std::string params_line(std::string_view name, std::span<const tVariant> params, bool masked) {
  std::string line(name);
  line += '(';
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) line += ", ";
    write_param(line, params[i], masked);
  }
  return line;
}

}  // namespace

std::string VariantDisplay(const tVariant& value) { return variant_form(value, false); }
std::string VariantDebug(const tVariant& value) { return variant_form(value, true); }

namespace {

bool is_text(const tVariant& value) {
  const auto type = value.vt & na::kTypeMask;
  return type == na::VTYPE_PSTR || type == na::VTYPE_PWSTR;
}

// write_param with the variant's text given (`text` is variant_text of `value`).
void write_param_text(std::string& line, const tVariant& value, bool masked, const std::optional<std::string>& text) {
  // A non-text variant ignores both `text` and `masked` and takes its display form.
  if (!is_text(value)) {
    line += VariantDisplay(value);
    return;
  }
  // A text variant with no text appends nothing, which leaves an empty slot between the
  // separators.
  if (!text) return;
  // Every logged text is masked; only the quoting follows the request. Room for the whole text
  // first, its quotes and what usually follows it (the other parameters, ") -> " and the result):
  // a check package is copied into the line once, never grown into.
  const auto hidden = misc_util::sensetive_info::mask(*text);
  line.reserve(line.size() + hidden.view().size() + 256);
  if (masked) line += '"';
  line += hidden.view();
  if (masked) line += '"';
}

}  // namespace

void write_param(std::string& line, const tVariant& value, bool masked) {
  // variant_text runs only for text variants, so numbers and other types never build a string
  // here.
  write_param_text(line, value, masked, is_text(value) ? variant_text(value) : std::nullopt);
}

// The lines below are handed to the logger as they are, never as a format's argument, which
// would copy a large parameter again into a buffer grown step by step.
void log_params(std::string_view name, std::span<const tVariant> params, bool masked) {
  // This is checked before anything is rendered, so no variant is converted or masked while debug
  // logging is off.
  if (!util::log::enabled(kCommonTarget, util::log::Level::debug)) return;
  auto line = params_line(name, params, masked);
  line += ')';
  util::log::get(kCommonTarget).debug(std::string_view(line));
}

void log_params_masked(std::string_view name, std::span<const tVariant> params, bool masked, const tVariant& result) {
  if (!util::log::enabled(kCommonTarget, util::log::Level::debug)) return;
  auto line = params_line(name, params, masked);
  line += ") -> ";
  line += VariantDebug(result);
  util::log::get(kCommonTarget).debug(std::string_view(line));
}

RepeatedParamLine::RepeatedParamLine(std::span<const tVariant> params, std::size_t reused, bool masked,
                                     std::span<const std::optional<std::string>> texts)
    : params_(params),
      reused_(std::min(reused, params.size())),
      masked_(masked),
      enabled_(util::log::enabled(kCommonTarget, util::log::Level::debug)) {
  // With debug off, line_ and shown_ stay empty, so shown_text gives nothing for every index and
  // log returns at once.
  if (!enabled_) return;
  // The room is filled with spaces; log later writes the name and "(" right-aligned into its end.
  line_.assign(kNameRoom, ' ');
  shown_.resize(reused_);
  for (std::size_t i = 0; i < reused_; ++i) {
    if (i > 0) line_ += ", ";
    const std::size_t start = line_.size();
    // variant_text runs only when the caller gave no text for this index and the parameter is a
    // text; a text the caller gave is used as it is.
    const std::optional<std::string> read = i < texts.size() || !is_text(params_[i]) ? std::nullopt : variant_text(params_[i]);
    const std::optional<std::string>& text = i < texts.size() ? texts[i] : read;
    write_param_text(line_, params_[i], masked_, text);
    if (is_text(params_[i]) && text) {
      const std::size_t quotes = masked_ ? 1 : 0;
      // Records where the masked text sits, without its quotes. Example: start 40, masked, hidden
      // text "***": line_ grows to 45, so the pair is (41, 3).
      shown_[i] = std::pair{start + quotes, line_.size() - start - 2 * quotes};
    }
  }
  // Every log call cuts line_ back to this point before it appends its tail.
  head_end_ = line_.size();
}

std::optional<std::string_view> RepeatedParamLine::shown_text(std::size_t i) const {
  if (i >= shown_.size() || !shown_[i]) return std::nullopt;
  // The view points into line_; a later log call may grow line_ and move its buffer.
  return std::string_view(line_).substr(shown_[i]->first, shown_[i]->second);
}

void RepeatedParamLine::log(std::string_view name, const tVariant& result) const {
  if (!enabled_) return;
  std::string tail;
  for (std::size_t i = reused_; i < params_.size(); ++i) {
    // For i above 0 the tail begins with ", ", which joins it to the head. With reused_ at 0, the
    // first tail parameter follows "(" directly.
    if (i > 0) tail += ", ";
    write_param(tail, params_[i], masked_);
  }
  tail += ") -> ";
  tail += VariantDebug(result);
  auto& logger = util::log::get(kCommonTarget);
  if (name.size() + 1 > kNameRoom) {  // no such name in the method table; written the long way
    std::string line(name);
    line += '(';
    // Copies the head without its room of spaces, starting right after kNameRoom.
    line.append(line_, kNameRoom, head_end_ - kNameRoom);
    line += tail;
    logger.debug(std::string_view(line));
    return;
  }
  // Right-aligns the name so that "(" lands at kNameRoom - 1, next to the head. Example: "Open"
  // (4) gives start 27, the name in bytes 27 to 30 and "(" at 31. Bytes before start may still
  // hold an earlier, longer name, but they are never logged.
  const std::size_t start = kNameRoom - name.size() - 1;
  line_.replace(start, name.size(), name);
  line_[kNameRoom - 1] = '(';
  // Drops the previous call's tail, so each line carries only this call's outputs and result.
  line_.resize(head_end_);
  line_ += tail;
  logger.debug(std::string_view(line_).substr(start));
}

}  // namespace ormix_tessel_ext::common
