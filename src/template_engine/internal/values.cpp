/*
 * Defines the language's view of JSON values: truth, printing, type names, equality, ordering and
 * + / - arithmetic. Mixed number kinds (signed, unsigned, float) are brought to a common form
 * before any compare or add. Integer pairs are widened to 128 bits, and pairs involving a float
 * are widened to long double for ordering or to double for adding. The small readers i64/u64/f64
 * assume the caller has already checked the JSON kind.
 */
#include "template_engine/internal/values.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace template_engine::internal {
namespace {

using Int128 = __int128;

// Direct reads of a number or boolean whose kind the caller has checked.
std::int64_t i64(const Json& v) { return v.get_ref<const Json::number_integer_t&>(); }
std::uint64_t u64(const Json& v) { return v.get_ref<const Json::number_unsigned_t&>(); }
double f64(const Json& v) { return v.get_ref<const Json::number_float_t&>(); }

// An integer value as a 128-bit number (both JSON integer kinds fit).
Int128 as_int128(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<Int128>(u64(v));
  return static_cast<Int128>(i64(v));
}

bool is_integer(const Json& v) { return v.is_number_integer(); }  // also true for unsigned

}  // namespace

// Binary values count as true; a discarded value counts as false, like null.
bool is_true(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get_ref<const Json::boolean_t&>();
    case Json::value_t::number_integer: return i64(value) != 0;
    case Json::value_t::number_unsigned: return u64(value) != 0;
    case Json::value_t::number_float: return f64(value) != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    case Json::value_t::binary: return true;
    case Json::value_t::discarded: return false;
  }
  return false;
}

void append_float(double value, std::string& out) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Whole numbers below 2^53 print exactly as integers; this is the common case (quantities).
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    // Here |value| < 2^53 and it is whole, so the int64 cast is exact and 24 bytes hold any such
    // number with its sign; e.g. 2.0 → "2".
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
    // -0.0 casts to 0 and to_chars prints "0", so the sign is added by hand: -0.0 → "-0".
    if (value == 0 && std::signbit(value)) out += '-';
    out.append(digits, r.ptr);
    return;
  }
  // Plain notation of the shortest round-trip digits: at most 309 integer digits, or a
  // fraction with up to 324 leading zeros plus 17 digits.
  char buf[400];
  // Fixed format with no precision gives the shortest digits that read back to the same double, so
  // 1e21 → "1000000000000000000000" and 1e-7 → "0.0000001".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) {  // cannot happen with this buffer; keep a readable fallback
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    end = r.ptr;
  }
  out.append(buf, end);
}

// 24 bytes fit the longest 64-bit decimal: 20 digits, or 19 plus a minus sign.
void append_printed(const Json& value, std::string& out) {
  char buf[24];
  switch (value.type()) {
    case Json::value_t::string: out += value.get_ref<const std::string&>(); return;
    case Json::value_t::number_integer: {
      auto r = std::to_chars(buf, buf + sizeof buf, i64(value));
      out.append(buf, r.ptr);
      return;
    }
    case Json::value_t::number_unsigned: {
      auto r = std::to_chars(buf, buf + sizeof buf, u64(value));
      out.append(buf, r.ptr);
      return;
    }
    case Json::value_t::number_float: append_float(f64(value), out); return;
    case Json::value_t::boolean: out += value.get_ref<const Json::boolean_t&>() ? "true" : "false"; return;
    case Json::value_t::null:
    case Json::value_t::discarded: return;
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      // Compact form (indent -1). Text that is not valid UTF-8 inside an array or object gets
      // replacement characters instead of making dump throw.
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

std::string_view type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer: return "integer";
    case Json::value_t::number_unsigned: return "unsigned integer";
    case Json::value_t::number_float: return "float";
    case Json::value_t::string: return "text";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "discarded";
  }
  return "value";
}

namespace {

// Same-kind integers compare directly. Two floats have the same kind but skip both branches and go
// to the long double path, where NaN gives unordered.
std::partial_ordering compare_numbers(const Json& a, const Json& b) {
  if (a.type() == b.type()) {
    if (a.is_number_unsigned()) return u64(a) <=> u64(b);
    if (a.is_number_integer()) return i64(a) <=> i64(b);
  }
  // Signed against unsigned: 128 bits hold both ranges, so -1 < 18446744073709551615 comes out
  // right, where a 64-bit cast would wrap.
  if (is_integer(a) && is_integer(b)) return as_int128(a) <=> as_int128(b);
  // long double holds every 64-bit integer exactly on the targets we build for.
  auto as_long_double = [](const Json& v) -> long double {
    if (v.is_number_float()) return f64(v);
    if (v.is_number_unsigned()) return static_cast<long double>(u64(v));
    return static_cast<long double>(i64(v));
  };
  return as_long_double(a) <=> as_long_double(b);
}

}  // namespace

bool equal(const Json& a, const Json& b) {
  // Numbers of any kinds are checked before the kind test, so 2 == 2.0 is true; a NaN on either
  // side gives unordered, which is not equal.
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto ib = b.begin();
      // Walks both objects in step; this matches keys by position, relying on nlohmann::json's
      // default object keeping keys sorted.
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !equal(ia.value(), ib.value())) return false;
      }
      return true;
    }
    // Strings, booleans and null use the library's own ==, which for these kinds compares content.
    default: return a == b;
  }
}

std::expected<std::partial_ordering, std::string> compare(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return compare_numbers(a, b);
  if (a.is_string() && b.is_string()) {
    // Byte-wise comparison of the UTF-8 text, so 'a' < 'b'; no locale is used.
    int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? std::partial_ordering::less
                 : c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
  }
  return std::unexpected("cannot order " + std::string(type_name(a)) + " and " +
                         std::string(type_name(b)));
}

std::expected<Json, std::string> add(const Json& a, const Json& b, bool subtract) {
  if (!a.is_number() || !b.is_number()) {
    // Names b first, as in "cannot subtract text from integer" for a - b with a an integer and b a
    // text.
    return std::unexpected(std::string("cannot ") + (subtract ? "subtract " : "add ") +
                           std::string(type_name(b)) + (subtract ? " from " : " to ") +
                           std::string(type_name(a)));
  }
  if (is_integer(a) && is_integer(b)) {
    // Two 64-bit integers can't overflow 128 bits. The result is kept unsigned only if both
    // operands were unsigned, else signed if it fits, else unsigned if it fits. E.g.
    // 18446744073709551615 + -1 = 18446744073709551614 is past int64 max but non-negative, so it
    // comes out unsigned.
    Int128 r = subtract ? as_int128(a) - as_int128(b) : as_int128(a) + as_int128(b);
    const bool both_unsigned = a.is_number_unsigned() && b.is_number_unsigned();
    if (both_unsigned && r >= 0 && r <= std::numeric_limits<std::uint64_t>::max())
      return Json(static_cast<std::uint64_t>(r));
    if (r >= std::numeric_limits<std::int64_t>::min() &&
        r <= std::numeric_limits<std::int64_t>::max())
      return Json(static_cast<std::int64_t>(r));
    if (r >= 0 && r <= std::numeric_limits<std::uint64_t>::max())
      return Json(static_cast<std::uint64_t>(r));
    return std::unexpected(std::string("integer overflow"));
  }
  auto as_double = [](const Json& v) -> double {
    if (v.is_number_float()) return f64(v);
    if (v.is_number_unsigned()) return static_cast<double>(u64(v));
    return static_cast<double>(i64(v));
  };
  // With a float on either side both become double, so an integer above 2^53 can lose low digits
  // here.
  return Json(subtract ? as_double(a) - as_double(b) : as_double(a) + as_double(b));
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Counts every byte that is not a continuation byte (10xxxxxx); "шт" is 4 bytes and gives 2.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace template_engine::internal
