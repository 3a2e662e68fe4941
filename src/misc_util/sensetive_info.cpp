#include "misc_util/sensetive_info.hpp"

#include <algorithm>
#include <vector>

#include "misc_util/internal/pattern.hpp"
#include "util/utf.hpp"

namespace misc_util::sensetive_info {
namespace {

using internal::npos;
using internal::Pattern;
using internal::Search;

// Group 1 is what stays (name, "=", white space); the rest of the match is the quoted value.
// The quantifiers are possessive: a value is scanned once, without backtracking, however long.
#define MASKED_VALUE R"re((?:"(?:[^"\\]++|\\.)*+"|'[^']*+'|\\"(?:[^"\\]++|\\[^"])*+\\"))re"

const Pattern& customer_attribute() {
  static const Pattern pattern(
      R"re((?ms)((?:CustomerInfo|CustomerINN|CustomerEmail|CustomerPhone)\s*+=\s*+))re" MASKED_VALUE);
  return pattern;
}

// The start tag of a CustomerDetail element up to the next "<", which no attribute value holds.
const Pattern& customer_detail_tag() {
  static const Pattern pattern(R"re(<(?:[\w.-]+:)?CustomerDetail\b[^<]*+)re");
  return pattern;
}

const Pattern& customer_detail_attribute() {
  static const Pattern pattern(
      R"re((?ms)((?:Info|INN|DateOfBirth|DocumentData|Address)\s*+=\s*+))re" MASKED_VALUE, true);
  return pattern;
}

#undef MASKED_VALUE

struct Scan {
  std::vector<internal::Span> values;  // quoted values to hide, possibly overlapping
  std::size_t failed_at = npos;        // where the engine gave up: nothing after it is shown

  void fail(std::size_t at) { failed_at = std::min(failed_at, at); }
};

// Collects the values of `pattern` whose match starts in [from, start_limit]. The next search
// starts just inside the value found, not after it: should a value's text swallow the name of
// the next attribute (a lone backslash before its closing quote), that attribute is still found
// and its value hidden together with the first.
void collect(const Pattern& pattern, std::string_view text, bool utf, std::size_t from, std::size_t start_limit,
             Scan& scan) {
  Search search(pattern, text, utf);
  while (true) {
    switch (search.find(from, start_limit)) {
      case Search::Result::none:
        return;
      case Search::Result::failed:
        scan.fail(from);
        return;
      case Search::Result::found:
        break;
    }
    const internal::Span value{search.group(1).end, search.group(0).end};
    scan.values.push_back(value);
    from = value.begin + 1;
  }
}

std::string_view replacement(char opening) {
  switch (opening) {
    case '\'':
      return "'****'";
    case '\\':
      return R"(\"****\")";
    default:
      return R"("****")";
  }
}

}  // namespace

MaskedText mask(std::string_view text) {
  // Every name masked here starts with "Customer" (a CustomerDetail tag holds the others): a text
  // without it, as most logged texts are, needs no search.
  if (text.find("Customer") == std::string_view::npos) return MaskedText(text);
  const bool utf = util::is_valid_utf8(text);
  Scan scan;
  collect(customer_attribute(), text, utf, 0, npos, scan);

  Search tags(customer_detail_tag(), text, utf);
  for (std::size_t from = 0;;) {
    const auto result = tags.find(from);
    if (result == Search::Result::failed) scan.fail(from);
    if (result != Search::Result::found) break;
    const internal::Span tag = tags.group(0);
    collect(customer_detail_attribute(), text, utf, tag.begin, tag.end, scan);
    from = tag.end;
  }

  if (scan.values.empty() && scan.failed_at == npos) return MaskedText(text);

  std::ranges::sort(scan.values, {}, &internal::Span::begin);
  const std::size_t shown_until = std::min(scan.failed_at, text.size());
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < scan.values.size();) {
    const std::size_t begin = scan.values[i].begin;
    if (begin >= shown_until) break;
    std::size_t end = scan.values[i].end;
    for (++i; i < scan.values.size() && scan.values[i].begin < end; ++i) end = std::max(end, scan.values[i].end);
    out.append(text.substr(copied, begin - copied));
    out.append(replacement(text[begin]));
    copied = end;
  }
  if (copied < shown_until) out.append(text.substr(copied, shown_until - copied));
  // The engine gave up (a resource limit): what it did not examine is withheld, not shown.
  if (scan.failed_at != npos && copied < text.size()) out.append("****");
  return MaskedText(std::move(out));
}

}  // namespace misc_util::sensetive_info
