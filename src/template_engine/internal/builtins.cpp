/*
 * Supplies the standard filters and tests that install_standard registers by name into a
 * registry's state, plus the date parsing and strftime formatting behind the date filter. Filters
 * take the subject value and a JSON object of named arguments. Tests take a pointer to the
 * subject, null when it is absent, and a JSON array of positional arguments. Each failure detected
 * here comes back as an error text wrapped in CallFail.
 */
#include "template_engine/internal/builtins.hpp"

#include <clocale>
#include <ctime>
#include <locale.h>

#include <date/date.h>

#include "template_engine/internal/values.hpp"

namespace template_engine::internal {
namespace {

// A failed filter, test or date formatting, carried as its message.
using CallFail = std::unexpected<std::string>;

// Reads exactly `n` digits at `pos`.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  // Bounds are checked before reading, so a short text fails without reading past its end. On any
  // failure `pos` and `out` are left unchanged. Example: "07" with n = 2 gives out = 7 and
  // advances pos by 2.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

// Consumes one character only when it matches; at the end of the text it fails.
bool expect_char(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

locale_t c_locale() {
  // Created once on the first call and then reused, so strftime_l formats names and numbers in the
  // "C" locale whatever the process's global locale is.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::expected<void, std::string> check_args(const Json& args,
                                            std::initializer_list<std::string_view> known) {
  // Rejects any key not in `known`, so a misspelled argument name is reported instead of ignored.
  // An empty `known` list makes every argument an error.
  for (auto it = args.begin(); it != args.end(); ++it) {
    bool ok = false;
    for (std::string_view k : known) ok = ok || it.key() == k;
    if (!ok) return CallFail("unknown argument \"" + it.key() + "\"");
  }
  return {};
}

std::expected<Json, std::string> date_filter(const Json& value, const Json& args) {
  if (auto ok = check_args(args, {"format"}); !ok) return CallFail(ok.error());
  // Without a format argument the result keeps only the date part, as YYYY-MM-DD.
  std::string_view pattern = "%Y-%m-%d";
  if (auto it = args.find("format"); it != args.end()) {
    if (!it->is_string()) return CallFail("format must be a text");
    pattern = it->get_ref<const std::string&>();
  }
  if (!value.is_string())
    return CallFail("expects a date text YYYY-MM-DDTHH:MM:SS, not " + std::string(type_name(value)));
  auto text = format_date(value.get_ref<const std::string&>(), pattern);
  if (!text) return CallFail(std::move(text.error()));
  return Json(std::move(*text));
}

std::expected<Json, std::string> join_filter(const Json& value, const Json& args) {
  if (auto ok = check_args(args, {"sep"}); !ok) return CallFail(ok.error());
  // An absent sep joins items with nothing between them. Separators go only between items, so an
  // empty array gives an empty text.
  std::string_view sep;
  if (auto it = args.find("sep"); it != args.end()) {
    if (!it->is_string()) return CallFail("sep must be a text");
    sep = it->get_ref<const std::string&>();
  }
  if (!value.is_array()) return CallFail("expects an array, not " + std::string(type_name(value)));
  std::string out;
  bool first = true;
  for (const Json& item : value) {
    if (!first) out += sep;
    first = false;
    append_printed(item, out);
  }
  return Json(std::move(out));
}

std::expected<Json, std::string> length_filter(const Json& value, const Json& args) {
  if (auto ok = check_args(args, {}); !ok) return CallFail(ok.error());
  // Texts are measured with utf8_length rather than by byte count; arrays count elements and
  // objects count keys.
  if (value.is_string())
    return Json(static_cast<std::uint64_t>(utf8_length(value.get_ref<const std::string&>())));
  if (value.is_array() || value.is_object()) return Json(static_cast<std::uint64_t>(value.size()));
  return CallFail("expects a text, array or object, not " + std::string(type_name(value)));
}

std::expected<Json, std::string> trim_filter(const Json& value, const Json& args) {
  if (auto ok = check_args(args, {}); !ok) return CallFail(ok.error());
  if (!value.is_string()) return CallFail("expects a text, not " + std::string(type_name(value)));
  const std::string& s = value.get_ref<const std::string&>();
  constexpr const char* space = " \t\r\n\v\f";
  // Example: "  ab\n" gives first = 2 and last = 3, so substr(2, 2) is "ab". An empty text, or one
  // of only whitespace, returns an empty text.
  std::size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return Json(std::string());
  std::size_t last = s.find_last_not_of(space);
  return Json(s.substr(first, last - first + 1));
}

std::expected<const Json*, std::string> one_arg(const Json& args) {
  // Tests receive their arguments positionally, so exactly one element is required.
  if (args.size() != 1) return CallFail("takes exactly one argument");
  return &args[0];
}

std::expected<bool, std::string> containing_test(const Json* value, const Json& args) {
  auto arg = one_arg(args);
  if (!arg) return CallFail(arg.error());
  const Json& needle = **arg;
  // An absent subject is an error here, while the string and number tests below answer false for
  // it.
  if (value == nullptr) return CallFail("the tested value is absent");
  if (value->is_string()) {
    if (!needle.is_string()) return CallFail("a text can only contain a text");
    return value->get_ref<const std::string&>().find(needle.get_ref<const std::string&>()) !=
           std::string::npos;
  }
  if (value->is_array()) {
    for (const Json& item : *value) {
      if (equal(item, needle)) return true;
    }
    return false;
  }
  if (value->is_object()) {
    if (!needle.is_string()) return CallFail("object keys are texts");
    // For objects the needle is a key: the test asks whether that key exists, not whether some
    // value matches.
    return value->contains(needle.get_ref<const std::string&>());
  }
  return CallFail("cannot look inside " + std::string(type_name(*value)));
}

std::expected<bool, std::string> affix_test(const Json* value, const Json& args, bool prefix) {
  auto arg = one_arg(args);
  if (!arg) return CallFail(arg.error());
  if (value == nullptr) return CallFail("the tested value is absent");
  if (!value->is_string() || !(*arg)->is_string()) return CallFail("tests texts only");
  const std::string& s = value->get_ref<const std::string&>();
  const std::string& a = (*arg)->get_ref<const std::string&>();
  // An empty affix matches every text at either end.
  return prefix ? s.starts_with(a) : s.ends_with(a);
}

}  // namespace

std::expected<std::string, std::string> format_date(std::string_view text,
                                                    std::string_view pattern) {
  // Every parse failure reports the whole input text in its message.
  const auto bad = [&] {
    std::string message = "\"";
    message += text;
    message += "\" is not a date of the form YYYY-MM-DDTHH:MM:SS";
    return CallFail(std::move(message));
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::size_t pos = 0;
  // The date part is fixed-width: four year digits, then two each for month and day.
  if (!read_digits(text, pos, 4, year) || !expect_char(text, pos, '-') ||
      !read_digits(text, pos, 2, month) || !expect_char(text, pos, '-') ||
      !read_digits(text, pos, 2, day)) {
    return bad();
  }
  // After the date, a 'T' or a space introduces HH:MM. Seconds, and then a fraction with at least
  // one digit, are each optional, and nothing may follow. The fraction is checked but not kept.
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != ' ') return bad();
    ++pos;
    if (!read_digits(text, pos, 2, hour) || !expect_char(text, pos, ':') ||
        !read_digits(text, pos, 2, minute)) {
      return bad();
    }
    if (pos < text.size()) {
      if (!expect_char(text, pos, ':') || !read_digits(text, pos, 2, second)) return bad();
      if (pos < text.size()) {
        if (!expect_char(text, pos, '.')) return bad();
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++digits;
        if (digits == 0 || pos != text.size()) return bad();
      }
    }
  }
  using namespace date;
  const year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                           date::day{static_cast<unsigned>(day)}};
  // year_month_day::ok rejects impossible calendar values such as month 13 or day 30 of month 2;
  // the time fields are range-checked by hand.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return bad();
  // The pattern reaches strftime as a C string, so an embedded NUL would silently cut it short.
  if (pattern.find('\0') != std::string_view::npos) return CallFail("the format holds a NUL byte");

  // The tm fields are filled directly instead of being derived through a time-zone-aware call, so
  // the output is the written date-time as it stands. tm_wday uses the C encoding with Sunday = 0,
  // and tm_yday counts days since the start of the same year.
  const sys_days days{ymd};
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_wday = static_cast<int>(weekday{days}.c_encoding());
  tm.tm_yday = (days - sys_days{date::year{year} / January / 1}).count();
  tm.tm_isdst = 0;
  tm.tm_zone = "";

  // A trailing mark tells an empty result from a buffer too small (both return 0).
  std::string format(pattern);
  format += '|';
  // Example: the default pattern plus its mark is 9 bytes, so the buffer starts at 100 bytes with
  // a cap of 1408. Each retry quadruples the size, up to that cap.
  std::string out(64 + format.size() * 4, '\0');
  const std::size_t max_size = 256 + format.size() * 128;
  for (;;) {
    std::size_t n = strftime_l(out.data(), out.size(), format.c_str(), &tm, c_locale());
    if (n > 0) {
      // n counts the mark but not the terminating NUL, so resizing to n - 1 drops the mark.
      out.resize(n - 1);
      return out;
    }
    // Once the capped size has also failed, formatting stops instead of growing without bound.
    if (out.size() >= max_size) return CallFail("the formatted date is too long");
    out.resize(std::min(out.size() * 4, max_size));
  }
}

void install_standard(Registry::State& state) {
  // Assigning by name replaces any entry already registered under the same name.
  state.filters["date"] = date_filter;
  state.filters["join"] = join_filter;
  state.filters["length"] = length_filter;
  state.filters["trim"] = trim_filter;
  state.tests["containing"] = containing_test;
  state.tests["starting_with"] = [](const Json* v, const Json& a) { return affix_test(v, a, true); };
  state.tests["ending_with"] = [](const Json* v, const Json& a) { return affix_test(v, a, false); };
  // These two type tests answer false for an absent value instead of failing.
  state.tests["string"] = [](const Json* v, const Json&) -> std::expected<bool, std::string> {
    return v != nullptr && v->is_string();
  };
  state.tests["number"] = [](const Json* v, const Json&) -> std::expected<bool, std::string> {
    return v != nullptr && v->is_number();
  };
}

}  // namespace template_engine::internal
