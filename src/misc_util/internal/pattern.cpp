/*
 * Wraps PCRE2 regular expressions. A Pattern compiles its source twice, once in UTF mode with
 * Unicode properties and once over plain bytes, and a Search picks one of the two by its utf flag.
 * The Search owns the match data and, when the pattern was built with limit_start, a match context
 * for the start-offset limit. find() runs one match from a given offset, and group() reads capture
 * positions from the last match. A Search keeps a pointer into its Pattern and a view of its
 * subject, so both must outlive it.
 */
#include "misc_util/internal/pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace misc_util::internal {
namespace {

// Aborts instead of returning on any failure, so a source that does not compile stops the program
// when the Pattern is built, with the error offset and PCRE2's message written to stderr.
pcre2_code* compile(std::string_view source, bool utf, bool limit_start) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) std::abort();
  // A line break is LF alone whatever the library's build default is.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  std::uint32_t options = 0;
  if (utf) options |= PCRE2_UTF | PCRE2_UCP;
  // PCRE2 honours an offset limit in a match context only when the pattern was compiled with this
  // option, so the flag must reach both the compile step and Search.
  if (limit_start) options |= PCRE2_USE_OFFSET_LIMIT;
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options,
                                   &error, &error_offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "misc_util: pattern %.*s does not compile at %zu: %s\n", static_cast<int>(source.size()),
                 source.data(), static_cast<std::size_t>(error_offset), reinterpret_cast<const char*>(message));
    std::abort();
  }
  return code;
}

}  // namespace

Pattern::Pattern(std::string_view source, bool limit_start)
    : utf_(compile(source, true, limit_start)), bytes_(compile(source, false, limit_start)), limit_start_(limit_start) {}

Pattern::~Pattern() {
  pcre2_code_free(utf_);
  pcre2_code_free(bytes_);
}

Search::Search(const Pattern& pattern, std::string_view subject, bool utf)
    : code_(utf ? pattern.utf_ : pattern.bytes_), subject_(subject), utf_(utf) {
  data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  if (data_ == nullptr) std::abort();
  if (pattern.limit_start_) {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) std::abort();
  }
}

Search::~Search() {
  pcre2_match_context_free(context_);
  pcre2_match_data_free(data_);
}

Search::Result Search::find(std::size_t from, std::size_t start_limit) {
  // A start offset past the end would be an error for pcre2_match, so it is reported here as no
  // match.
  if (from > subject_.size()) return Result::none;
  if (context_ != nullptr) {
    // PCRE2_UNSET lifts the limit, and any other value bars matches that start after it. The limit
    // is set on every call because the context is reused across calls.
    pcre2_set_offset_limit(context_, start_limit == npos ? PCRE2_UNSET : start_limit);
  }
  // The caller has checked the whole subject once; the engine need not do it on every call.
  const std::uint32_t options = utf_ ? PCRE2_NO_UTF_CHECK : 0;
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), from, options,
                             data_, context_);
  if (rc == PCRE2_ERROR_NOMATCH) return Result::none;
  // Any other negative code, such as an exceeded match limit, is reported as failed, kept apart
  // from a plain miss.
  if (rc < 0) return Result::failed;
  return Result::found;
}

Span Search::group(std::size_t index) const {
  if (index >= pcre2_get_ovector_count(data_)) return {};
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
  // A group that exists but took no part in the match is left unset by PCRE2, so it gives the
  // empty Span, as an index past the groups does.
  if (ovector[2 * index] == PCRE2_UNSET) return {};
  return {ovector[2 * index], ovector[2 * index + 1]};
}

}  // namespace misc_util::internal
