/*
 * Turns the raw text of POST /Kkt request bodies into typed values, and on refusal gives an
 * explanation string that holds no body content. Record bodies go through read_record_body: a
 * strict parse, a refusal of any record key repeated at the top level, then a field-by-field read
 * driven by a schema tuple. Media names share read_media_text, whether the name stands alone or
 * sits inside the connection record. The archive body gets a nesting-depth pre-scan before the
 * ordinary parser runs. The clock text is checked against a fixed character shape before its
 * digits become UTC seconds within the register's range.
 */
#include "rest_api/kkt_routes/post_bodies.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "docs_parser/json_read.hpp"
#include "docs_parser/parser_error.hpp"
#include "docs_parser/strict_json.hpp"
#include "util/time.hpp"

namespace rest_api::kkt_routes {

// Named, not unnamed: the target may be compiled as one translation unit.
namespace detail_post_bodies {

using docs_parser::JsonValue;
using docs_parser::ReadError;
using docs_parser::Status;
using docs_parser::json_read::field;

constexpr std::string_view kMediaExpectation = "one of `WIRE`, `BLUETOOTH`, `WIFI`";

// The media as a JSON string only: the one-key object form that the configuration's own reader
// also takes is no valid body here.
Status read_media_text(const JsonValue& value, kkt_config::ConnectionMedia& out) {
  // Only a JSON string is taken; an object, array or number fails here with a type error naming
  // the three accepted spellings, before any name lookup.
  if (!value.is_string()) return std::unexpected(ReadError::invalid_type(value, std::string(kMediaExpectation)));
  auto media = kkt_config::connection_media_from_name(value.get_ref<const std::string&>());
  // A string that connection_media_from_name does not recognise, such as "wifi" or "Wifi" in the
  // tests, is reported as an invalid value rather than an invalid type.
  if (!media) return std::unexpected(ReadError::invalid_value(value, std::string(kMediaExpectation)));
  out = *media;
  return {};
}

// JSON null clears the optional. Any other value is emplaced first and then read in place, so
// after a failed read `out` is engaged with a default media rather than empty.
Status read_optional_media(const JsonValue& value, std::optional<kkt_config::ConnectionMedia>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  return read_media_text(value, out.emplace());
}

// Null leaves the list absent, an array gives a present list ([] gives an empty one), and any
// other kind is refused as not a sequence.
Status read_media_list(const JsonValue& value, std::optional<std::vector<kkt_config::ConnectionMedia>>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_array()) return std::unexpected(ReadError::invalid_type(value, "a sequence"));
  auto& list = out.emplace();
  for (const auto& element : value.get_ref<const JsonValue::array_t&>()) {
    // Each element is appended before it is read; the first bad element returns its error at once
    // and leaves the partly filled list behind.
    if (auto status = read_media_text(element, list.emplace_back()); !status) return status;
  }
  return {};
}

// Tuple order is the element order of the array form of the body, so reordering entries changes
// which positional value lands in which member; the sixth array element, for example, is
// radioDevices.
struct ConnectionInfoSchema {
  using Record = kkt_device::KktConnectionInfo;
  static constexpr std::string_view name = "KktConnectionInfo";
  static constexpr auto fields = std::tuple{
      field<&Record::wiredSerialConnectionName>("wiredSerialConnectionName"),
      field<&Record::bluetoothSerialConnectionName>("bluetoothSerialConnectionName"),
      field<&Record::wifiTcpConnectionAddress>("wifiTcpConnectionAddress"),
      field<&Record::currentMedia, &read_optional_media>("currentMedia"),
      field<&Record::connectionStatus>("connectionStatus"),
      field<&Record::radioDevices, &read_media_list>("radioDevices"),
  };
};

// The array form of this body is [ssid, password]; these keys also feed the top-level duplicate
// check.
struct WifiSchema {
  using Record = kkt_device::WiFiAccessPointParameters;
  static constexpr std::string_view name = "WiFiAccessPointParameters";
  static constexpr auto fields = std::tuple{
      field<&Record::ssid>("ssid"),
      field<&Record::password>("password"),
  };
};

template <class Range>
bool contains(const Range& keys, std::string_view key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The first repeat of one of `keys` in the top-level object, as a loggable explanation (the key
// is one of the record's own names, never client data).
template <class Range>
std::optional<std::string> top_level_repeat(const docs_parser::StrictJsonText& parsed, const Range& keys) {
  // An empty object_pointer marks a repeat in the outermost object. Repeats of unknown keys, or
  // repeats inside nested values, are ignored here, so {"x":1,"x":2} still reads.
  for (const auto& repeat : parsed.repeated_keys) {
    if (repeat.object_pointer.empty() && contains(keys, repeat.key)) return "duplicate field `" + repeat.key + "`";
  }
  return std::nullopt;
}

template <class Schema>
std::array<std::string_view, docs_parser::json_read::detail::field_count<Schema>> keys_of() {
  // Collects each field's key, in tuple order, into an array sized by the schema's field count.
  return std::apply([](const auto&... fields) { return std::array{fields.key...}; }, Schema::fields);
}

// A record body: the strict parse, no repeat of a record key at the top, then the record.
template <class Schema>
BodyRead<typename Schema::Record> read_record_body(std::string_view body) {
  // The strict parse supplies repeated_keys, which the duplicate check below needs.
  auto parsed = docs_parser::parse_strict_json_text(body);
  if (!parsed) return std::unexpected(parsed.error().log_text());
  // Checked before the record is read, so a repeat is refused even when its first value was null,
  // e.g. currentMedia null then "WIRE".
  if (auto repeat = top_level_repeat(*parsed, keys_of<Schema>())) return std::unexpected(std::move(*repeat));
  auto record = docs_parser::json_read::read_record<Schema>(parsed->value);
  if (!record) return std::unexpected(record.error().log_text());
  return std::move(*record);
}

// The deepest nesting of arrays and objects in a JSON text, stopping once it passes `limit`.
// Brackets inside strings do not count; the text need not be valid JSON (the parser judges it).
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character so that \" does not end the string; a backslash as the last
        // byte simply ends the loop.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Returns as soon as the limit is passed, so the result is limit + 1 rather than the full
      // depth; the caller only compares it against the limit.
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Reads `length` decimal digits starting at `at` with no sign or overflow handling, relying on the
// caller having checked that they are digits; e.g. "2024-03-05…" at 5, length 2 gives 3.
int number_at(std::string_view text, std::size_t at, std::size_t length) {
  int value = 0;
  for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// 2000-01-01T00:00:00Z: the register keeps the year as year - 2000 in one byte.
constexpr std::int64_t kEarliestClock = 946'684'800;

}  // namespace detail_post_bodies

BodyRead<kkt_device::KktConnectionInfo> read_connection_info(std::string_view body) {
  return detail_post_bodies::read_record_body<detail_post_bodies::ConnectionInfoSchema>(body);
}

BodyRead<kkt_device::WiFiAccessPointParameters> read_wifi_access_point(std::string_view body) {
  return detail_post_bodies::read_record_body<detail_post_bodies::WifiSchema>(body);
}

// Uses the plain parser: a lone string has no keys that could repeat, and blanks around it are
// still accepted.
BodyRead<kkt_config::ConnectionMedia> read_media(std::string_view body) {
  auto parsed = docs_parser::parse_json_text(body);
  if (!parsed) return std::unexpected(parsed.error().log_text());
  kkt_config::ConnectionMedia media{};
  if (auto status = detail_post_bodies::read_media_text(*parsed, media); !status) {
    return std::unexpected(status.error().log_text());
  }
  return media;
}

BodyRead<docs_parser::ffd2::TextDocument> read_text_document(std::string_view body) {
  auto parsed = docs_parser::parse_strict_json_text(body);
  if (!parsed) return std::unexpected(parsed.error().log_text());
  auto document = docs_parser::ffd2::TextDocument::deserialize(parsed->value, parsed->repeated_keys);
  if (!document) return std::unexpected(document.error().log_text());
  return std::move(*document);
}

BodyRead<docs_parser::JsonValue> read_archive_document(std::string_view body) {
  // The depth scan runs before parsing, so an over-nested body never reaches the parser; exactly
  // 128 levels pass and 129 fail.
  if (detail_post_bodies::nesting_depth(body, kArchiveDocumentDepth) > kArchiveDocumentDepth) {
    return std::unexpected("recursion limit exceeded: more than " + std::to_string(kArchiveDocumentDepth) +
                           " nested arrays or objects");
  }
  auto parsed = docs_parser::parse_json_text(body);
  if (!parsed) return std::unexpected(parsed.error().log_text());
  return std::move(*parsed);
}

std::string_view describe(SetTimeFault fault) {
  switch (fault) {
    case SetTimeFault::Malformed: return "not a date and time of the form %Y-%m-%dT%H:%M:%S";
    case SetTimeFault::NoSuchTime: return "no such date or time of day";
    case SetTimeFault::BeforeRange: return "before 2000-01-01T00:00:00";
    case SetTimeFault::AfterRange: return "after 2106-02-07T06:28:15";
  }
  // Reached only for a value outside the four enumerators.
  return "not a date and time";
}

std::expected<std::uint32_t, SetTimeFault> read_set_time(std::string_view body) {
  using namespace detail_post_bodies;
  // YYYY-MM-DDTHH:MM:SS, every field with all its digits, nothing before or after.
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  // Checking the length first keeps every index used by the shape loop and by number_at in range.
  if (body.size() != kShape.size()) return std::unexpected(SetTimeFault::Malformed);
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // Each 'd' position must be an ASCII digit and every other position must equal the literal
    // separator, so a space, a trailing 'Z', a sign or a short field is Malformed.
    const bool ok = kShape[i] == 'd' ? (body[i] >= '0' && body[i] <= '9') : body[i] == kShape[i];
    if (!ok) return std::unexpected(SetTimeFault::Malformed);
  }
  const util::time::CivilTime civil{number_at(body, 0, 4), number_at(body, 5, 2),  number_at(body, 8, 2),
                                    number_at(body, 11, 2), number_at(body, 14, 2), number_at(body, 17, 2)};
  // The shape check still lets through month 13, February 30 or hour 24; is_valid turns those into
  // NoSuchTime before any conversion.
  if (!util::time::is_valid(civil)) return std::unexpected(SetTimeFault::NoSuchTime);
  const std::int64_t seconds = util::time::from_utc(civil);
  if (seconds < kEarliestClock) return std::unexpected(SetTimeFault::BeforeRange);
  // The upper bound is the largest uint32, so 2106-02-07T06:28:15 gives 4294967295 and one second
  // later is AfterRange; the cast below therefore loses nothing.
  if (seconds > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
    return std::unexpected(SetTimeFault::AfterRange);
  }
  return static_cast<std::uint32_t>(seconds);
}

}  // namespace rest_api::kkt_routes
