#pragma once
// A compiled regular expression that every thread shares read-only, and the search state that
// each call owns (the engine's match data is never shared between threads).
//
// Every pattern is compiled twice: with UTF and Unicode properties, so that \s and \d are the
// Unicode classes, for subjects that are valid UTF-8; and byte-wise for subjects that are not,
// which the UTF engine refuses to scan at all. Callers check the subject once (util::is_valid_utf8)
// and say which form to use.

#include <cstddef>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace misc_util::internal {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

struct Span {
  std::size_t begin = npos;
  std::size_t end = npos;
  bool matched() const { return begin != npos; }
};

class Pattern {
 public:
  // `source` is one of this program's fixed patterns; one that does not compile is a defect of
  // the program, so the process stops with a message instead of running without it.
  // `limit_start` lets searches bound the offset at which a match may start.
  explicit Pattern(std::string_view source, bool limit_start = false);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

 private:
  friend class Search;
  pcre2_real_code_8* utf_ = nullptr;
  pcre2_real_code_8* bytes_ = nullptr;
  bool limit_start_ = false;
};

class Search {
 public:
  enum class Result { found, none, failed };

  // `subject` must stay alive while the search is used; `utf` says whether it is valid UTF-8.
  Search(const Pattern& pattern, std::string_view subject, bool utf);
  ~Search();
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // The leftmost match that starts at or after `from` and, when `start_limit` is not npos, no
  // later than `start_limit` (only for patterns built with limit_start). `failed` means the
  // engine gave up (a resource limit); the subject from `from` on was not examined.
  Result find(std::size_t from, std::size_t start_limit = npos);

  // Group `index` of the last match found; unmatched groups have begin == npos.
  Span group(std::size_t index) const;

 private:
  pcre2_real_code_8* code_;
  pcre2_real_match_data_8* data_ = nullptr;
  pcre2_real_match_context_8* context_ = nullptr;
  std::string_view subject_;
  bool utf_;
};

}  // namespace misc_util::internal
