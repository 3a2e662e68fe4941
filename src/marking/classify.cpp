/*
 * Decides what a scanned byte string is and extracts its identifying value. parse_code() tries
 * digit barcodes with a valid check digit first, then GS1 marking layouts matched by compiled
 * patterns, then the fur mark and the excise marks. It returns the first that fits, or nothing.
 * raw_code() is the fallback for anything else and keeps at most 32 characters that code page 866
 * can hold.
 */
#include "marking/classify.hpp"

// pcre2.h needs this before inclusion; 8 selects the byte-unit functions that the unsuffixed names
// below resolve to.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/cp866.hpp"
#include "util/utf.hpp"

namespace marking {

namespace {

constexpr std::uint8_t kGroupSeparator = 0x1D;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool is_upper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool is_alnum(std::uint8_t c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }

// The characters a GS1 element string may hold: digits, Latin letters, GS and twenty punctuation
// marks. No space, no line break, nothing outside ASCII.
bool is_gs1_character(std::uint8_t c) {
  static constexpr std::string_view kPunctuation = "!\"%&'()*+,-./_:;=<>?";
  return is_alnum(c) || c == kGroupSeparator || kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

// Weights run 1, 3, 1, ... from the rightmost digit, the check digit itself included. For 96385074
// the sum is 4+21+0+15+8+9+6+27 = 90, a multiple of ten, so it holds.
bool gs1_check_digit_holds(std::span<const std::uint8_t> digits) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const unsigned digit = digits[digits.size() - 1 - i] - '0';
    sum += (i % 2 == 0) ? digit : 3 * digit;
  }
  return sum % 10 == 0;
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// One fixed pattern, compiled byte-wise (the subjects are bytes; positions are byte offsets).
class Pattern {
 public:
  explicit Pattern(std::string_view source) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) std::abort();
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Options 0: no UTF mode, so each "." matches one byte, and with LF as newline it matches
    // every byte but 0x0A.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), 0, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (code_ == nullptr) {
      std::fprintf(stderr, "marking: pattern %.*s does not compile at %zu\n", static_cast<int>(source.size()),
                   source.data(), static_cast<std::size_t>(offset));
      std::abort();
    }
    // Compiled to machine code where the library can (pcre2_match then uses it; the matches are
    // the same): the interpreter's backtracking through ".*" costs a frame copy per character.
    (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  struct Group {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  using Groups = std::array<Group, 5>;

  // Groups 0..4 of the leftmost match, or nothing. A resource limit of the engine counts as no
  // match (the subjects are at most a few hundred bytes, so it does not happen in practice).
  std::optional<Groups> match(std::span<const std::uint8_t> subject) const {
    // Match data is created and freed per call, so the Pattern keeps no state between matches.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (data == nullptr) std::abort();
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
                               nullptr);
    std::optional<Groups> groups;
    // A negative rc, for no match or an engine error, gives nothing.
    if (rc > 0) {
      groups.emplace();
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      const std::size_t count = std::min<std::size_t>(pcre2_get_ovector_count(data), groups->size());
      for (std::size_t i = 0; i < count; ++i) {
        if (ovector[2 * i] != PCRE2_UNSET) (*groups)[i] = {ovector[2 * i], ovector[2 * i + 1]};
      }
    }
    pcre2_match_data_free(data);
    return groups;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// Each layout is compiled the first time a classification reaches it; the static guard makes a
// second thread wait for the first.
const Pattern& tail88_serial13() {
  // Group 1 holds the 14 digits, group 2 the serial, groups 3 and 4 the 91 and 92 elements with
  // their prefixes. The greedy ".*" makes the engine take the rightmost 91 after which the rest
  // still fits; bytes after the 92 element are allowed.
  static const Pattern p(R"re(^01(\d{14})21(.{13})\x1d?.*(91.{4})\x1d?(92.{88}))re");
  return p;
}
const Pattern& tail44_serial20() {
  static const Pattern p(R"re(^01(\d{14})21(.{20})\x1d?.*(91.{4})\x1d?(92.{44}))re");
  return p;
}
const Pattern& tail44_serial13() {
  static const Pattern p(R"re(^01(\d{14})21(.{13})\x1d?.*(91.{4})\x1d?(92.{44}))re");
  return p;
}
const Pattern& ai8005_serial7() {
  // No ".*" here: the 8005 element must follow the serial directly, after at most one GS.
  static const Pattern p(R"re(^01(\d{14})21(.{7})\x1d?8005\d{6}\x1d?93.{4})re");
  return p;
}
const Pattern& ai93_serial13() {
  static const Pattern p(R"re(^01(\d{14})21(.{13})\x1d?.*93.{4})re");
  return p;
}
const Pattern& ai93_serial6() {
  static const Pattern p(R"re(^01(\d{14})21(.{6})\x1d?.*93.{4})re");
  return p;
}
const Pattern& gs1_serial_up_to_20() {
  static const Pattern p(R"re(^01(\d{14})21(.{1,20})\x1d)re");
  return p;
}

// The value is "01", the GTIN, "21" and the serial, whatever else the code holds: for GTIN
// 12345678901231 and serial X7 it is 011234567890123121X7.
std::string gtin_and_serial(std::span<const std::uint8_t> subject, const Pattern::Groups& g) {
  return "01" + text_of(subject.subspan(g[1].begin, g[1].end - g[1].begin)) + "21" +
         text_of(subject.subspan(g[2].begin, g[2].end - g[2].begin));
}

ScannedCode plain(CodeKind kind, std::string value, std::span<const std::uint8_t> raw) {
  ScannedCode code;
  code.kind = kind;
  code.value = std::move(value);
  code.format = MarkingFormat::Plain;
  code.raw = bytes_of(raw);
  return code;
}

std::optional<ScannedCode> parse_digits(std::span<const std::uint8_t> text) {
  switch (text.size()) {
    case 8: return plain(CodeKind::ean8, text_of(text), text);
    case 13: return plain(CodeKind::ean13, text_of(text), text);
    case 14: return plain(CodeKind::itf14, text_of(text), text);
    default: return std::nullopt;
  }
}

std::optional<ScannedCode> parse_gs1(std::span<const std::uint8_t> text) {
  // The layout patterns see only the first kMaxRawLength bytes.
  const auto haystack = text.first(std::min(text.size(), kMaxRawLength));

  struct TailLayout {
    const Pattern& (*pattern)();
    MarkingFormat format;
  };
  // Tried in order, and the first match wins: the 88-character tail before the 44-character ones,
  // the 20-character serial before the 13-character one.
  static constexpr std::array<TailLayout, 3> kTails = {{
      {tail88_serial13, MarkingFormat::Tail88},
      {tail44_serial20, MarkingFormat::Tail44},
      {tail44_serial13, MarkingFormat::Tail44},
  }};
  for (const auto& layout : kTails) {
    if (auto groups = layout.pattern().match(haystack)) {
      ScannedCode code;
      code.kind = CodeKind::gs1m;
      code.value = gtin_and_serial(haystack, *groups);
      code.format = layout.format;
      code.raw = bytes_of(haystack);
      // Offsets of the 91 and 92 prefixes in haystack, which is also what raw holds, so they index
      // code.raw.
      code.ai91_start = (*groups)[3].begin;
      code.ai92_start = (*groups)[4].begin;
      return code;
    }
  }

  static constexpr std::array<const Pattern& (*)(), 3> kTail4 = {ai8005_serial7, ai93_serial13, ai93_serial6};
  for (const auto pattern : kTail4) {
    if (auto groups = pattern().match(haystack)) {
      ScannedCode code;
      code.kind = CodeKind::gs1m;
      code.value = gtin_and_serial(haystack, *groups);
      code.format = MarkingFormat::Tail4;
      code.raw = bytes_of(haystack);
      return code;
    }
  }

  // The short code: GTIN, seven characters of serial, eight of check code (not examined).
  if (text.size() == 29 && std::all_of(text.begin(), text.begin() + 14, is_digit)) {
    // 29 = 14 GTIN digits + 7 serial + 8 check code; only the GTIN part is required to be digits.
    ScannedCode code;
    code.kind = CodeKind::kmk;
    code.value = "01" + text_of(text.subspan(0, 14)) + "21" + text_of(text.subspan(14, 7));
    code.format = MarkingFormat::Short;
    code.raw = bytes_of(text);
    return code;
  }

  if (auto groups = gs1_serial_up_to_20().match(text)) {
    return plain(CodeKind::gs1, gtin_and_serial(text, *groups), haystack);
  }
  return std::nullopt;
}

// Two, six and ten letters or digits joined by hyphens.
bool is_fur_mark(std::span<const std::uint8_t> text) {
  if (text.size() != 20) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Positions 2 and 9 are the hyphens: 2 + 1 + 6 + 1 + 10 = 20 characters.
    const bool ok = (i == 2 || i == 9) ? text[i] == '-' : is_alnum(text[i]);
    if (!ok) return false;
  }
  return true;
}

std::optional<ScannedCode> parse_excise_mark(std::span<const std::uint8_t> text) {
  // Only digits and uppercase Latin letters qualify; then the length alone picks the mark.
  if (!std::all_of(text.begin(), text.end(), [](std::uint8_t c) { return is_digit(c) || is_upper(c); })) {
    return std::nullopt;
  }
  if (text.size() == 150) return plain(CodeKind::egais3, text_of(text.first(14)), text);
  // 68 characters: the value is the 23 characters from offset 8, that is offsets 8 to 30.
  if (text.size() == 68) return plain(CodeKind::egais2, text_of(text.subspan(8, 23)), text);
  return std::nullopt;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<ScannedCode> parse_code(std::span<const std::uint8_t> scanned) {
  // std::all_of is true on an empty span, hence the empty check inside.
  if (std::all_of(scanned.begin(), scanned.end(), is_digit)) {
    if (scanned.empty()) return std::nullopt;
    // Digits with a valid check digit are decided here: a length other than 8, 13 or 14 returns
    // nothing without trying the other kinds. Digits whose check fails go on to the later stages.
    if (gs1_check_digit_holds(scanned)) return parse_digits(scanned);
  }
  // Any space, control byte other than GS or non-ASCII byte skips the GS1 stage.
  if (!scanned.empty() && std::all_of(scanned.begin(), scanned.end(), is_gs1_character)) {
    if (auto code = parse_gs1(scanned)) return code;
  }
  if (is_fur_mark(scanned)) return plain(CodeKind::fur, text_of(scanned), scanned);
  return parse_excise_mark(scanned);
}

std::optional<ScannedCode> parse_code(std::string_view scanned) { return parse_code(as_bytes(scanned)); }

ScannedCode raw_code(std::span<const std::uint8_t> scanned) {
  constexpr std::size_t kMaxValue = 32;
  const std::string_view text(reinterpret_cast<const char*>(scanned.data()), scanned.size());
  // Keep each character that code page 866 has, up to 32 of them (one byte each there).
  std::string encoded;
  // The loop stops at 32 encoded bytes; pos advances by each step's length, so multi-byte
  // characters are read whole.
  for (std::size_t pos = 0; pos < text.size() && encoded.size() < kMaxValue;) {
    const auto step = util::decode_utf8_step(text, pos);
    pos += step.length;
    std::string character;
    util::append_utf8(step.code_point, character);
    const std::string byte = util::cp866::encode(character);
    // A character outside the code page encodes as "?", and it is skipped unless the scanned
    // character was itself a question mark.
    if (byte == "?" && step.code_point != U'?') continue;  // not in the code page
    encoded += byte;
  }
  // The value is decoded back from code page 866, while raw keeps the original bytes up to
  // kMaxRawLength.
  return plain(CodeKind::unknown, util::cp866::decode(encoded),
               scanned.first(std::min(scanned.size(), kMaxRawLength)));
}

ScannedCode raw_code(std::string_view scanned) { return raw_code(as_bytes(scanned)); }

}  // namespace marking
