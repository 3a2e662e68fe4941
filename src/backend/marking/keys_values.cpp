/*
 * Turns the raw inputs of a drive key update into usable values. It reads a tag-length-value stamp
 * from register parameter bytes and computes an update status from that stamp's age. It also reads
 * the register's clock text as UTC seconds, on the same seconds-since-1970 scale as the stamp's
 * time. Finally it picks a key server address from up to three sources and splits it into host and
 * port. parse_keys_update_stamp feeds compute_keys_status, keys_server_address feeds
 * parse_keys_server, and resolve_keys_server_uri chains those two; no function keeps state between
 * calls.
 */
#include "backend/marking/keys_values.hpp"

#include <charconv>
#include <limits>

#include "misc_util/tcp_address.hpp"
#include "util/cp866.hpp"
#include "util/time.hpp"
#include "util/utf.hpp"

namespace backend::marking::keys {

namespace detail_keys_values {

// The outer parameter and each record inside it start with a 2-byte tag and a 2-byte length, both
// little-endian.
constexpr std::size_t kRecordHeader = 4;

// The caller keeps at + 1 inside the span; bytes 00 E5 give 0xE500.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// A little-endian value of 1, 2 or 4 bytes; any other width is 0.
std::uint32_t le_value(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 1 && bytes.size() != 2 && bytes.size() != 4) return 0;
  std::uint32_t value = 0;
  // Walks from the last byte back to the first, so bytes 78 56 34 12 give 0x12345678.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// Digits of exactly `width` characters at `at`.
std::optional<int> number_at(std::string_view text, std::size_t at, std::size_t width) {
  int value = 0;
  const char* first = text.data() + at;
  const char* last = first + width;
  // Every character must be a digit, so from_chars cannot fail here and its result goes unchecked;
  // the caller keeps at + width inside the text, and widths of at most 4 cannot overflow int.
  for (const char* c = first; c != last; ++c)
    if (*c < '0' || *c > '9') return std::nullopt;
  std::from_chars(first, last, value);
  return value;
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return util::repair_utf8(text);
}

}  // namespace detail_keys_values

std::optional<KeysUpdateStamp> parse_keys_update_stamp(std::span<const std::uint8_t> bytes) {
  using namespace detail_keys_values;
  // Fewer than four bytes, or a first tag other than kStampParam, means the bytes hold no stamp.
  if (bytes.size() < kRecordHeader || u16_at(bytes, 0) != kStampParam) return std::nullopt;
  const std::size_t length = u16_at(bytes, 2);
  // A zero length or one running past the bytes gives nothing; bytes beyond the declared length
  // are ignored by the subspan below.
  if (length == 0 || length > bytes.size() - kRecordHeader) return std::nullopt;

  KeysUpdateStamp stamp;
  auto rest = bytes.subspan(kRecordHeader, length);
  // One to three leftover bytes cannot form a header and are dropped. A repeated tag overwrites
  // the earlier value, and an unknown tag is skipped by its length.
  while (rest.size() >= kRecordHeader) {
    const std::uint16_t tag = u16_at(rest, 0);
    const std::size_t size = u16_at(rest, 2);
    if (size > rest.size() - kRecordHeader) break;  // what was read so far stands
    const auto value = rest.subspan(kRecordHeader, size);
    if (tag == kStampFsNumberTag) {
      const std::string_view raw(reinterpret_cast<const char*>(value.data()), value.size());
      // Trimming after the CP866 decode strips padding that would otherwise break the exact
      // comparison in compute_keys_status.
      stamp.fs_number = util::trim_unicode_space(util::cp866::decode(raw));
    } else if (tag == kStampUpdatedAtTag) {
      // A width other than 1, 2 or 4 stores 0 rather than leaving the time empty, so the stamp
      // still counts as having a time.
      stamp.updated_at = le_value(value);
    }
    rest = rest.subspan(kRecordHeader + size);
  }
  return stamp;
}

std::uint8_t compute_keys_status(const std::optional<KeysUpdateStamp>& stamp, std::string_view fs_number,
                                 std::uint32_t now) {
  // Any missing part, or a number not equal character for character to `fs_number`, asks for an
  // update.
  if (!stamp || !stamp->fs_number || *stamp->fs_number != fs_number || !stamp->updated_at) return 1;
  const std::uint32_t at = *stamp->updated_at;
  // A stamp at or after `now` counts as fresh, and testing `now <= at` first keeps the unsigned
  // subtraction from wrapping. An age of 20 days (1,728,000 s) is past the fresh limit but under
  // the stale one, giving 1.
  if (now <= at || now - at < kStampFreshSeconds) return 0;
  if (now - at < kStampStaleSeconds) return 1;
  return 2;
}

std::uint32_t clock_seconds(std::string_view date_time) {
  using namespace detail_keys_values;
  // "YYYY-MM-DDTHH:MM:SS"
  if (date_time.size() != 19 || date_time[4] != '-' || date_time[7] != '-' || date_time[10] != 'T' ||
      date_time[13] != ':' || date_time[16] != ':') {
    return 0;
  }
  // Each field must be all digits; a space in place of 'T' or missing seconds was already refused
  // by the shape check.
  const auto year = number_at(date_time, 0, 4), month = number_at(date_time, 5, 2), day = number_at(date_time, 8, 2),
             hour = number_at(date_time, 11, 2), minute = number_at(date_time, 14, 2),
             second = number_at(date_time, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return 0;
  const util::time::CivilTime civil{*year, *month, *day, *hour, *minute, *second};
  // Digits that name no real date or time, such as 30 February, give 0.
  if (!util::time::is_valid(civil)) return 0;
  const std::int64_t seconds = util::time::from_utc(civil);
  // Times before 1970 or beyond 4,294,967,295 seconds give 0, the same value the epoch itself
  // yields.
  if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(seconds);
}

std::string keys_server_address(const std::optional<std::span<const std::uint8_t>>& drive_answer,
                                const std::optional<std::string>& record_host,
                                const std::optional<std::uint32_t>& record_port, std::string_view default_host,
                                std::uint16_t default_port) {
  // An answer of 1 to kLongestDriveAddress bytes is chosen even if it later fails to parse; an
  // empty or longer one falls through to the record.
  if (drive_answer && !drive_answer->empty() && drive_answer->size() <= kLongestDriveAddress) {
    return detail_keys_values::lossy_utf8(*drive_answer);
  }
  // The record's port is written as given; a value above 65535 is refused later by
  // parse_keys_server and is not replaced by the default.
  if (record_host && record_port) return "tcp://" + *record_host + ":" + std::to_string(*record_port);
  return "tcp://" + std::string(default_host) + ":" + std::to_string(default_port);
}

std::optional<KeysServer> parse_keys_server(std::string_view address) {
  const auto parsed = misc_util::parse_tcp_address(address);
  // The port is compared with 65535 before narrowing, so 65536 is refused rather than becoming 0.
  if (!parsed || parsed->port > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return KeysServer{parsed->host, static_cast<std::uint16_t>(parsed->port)};
}

std::optional<KeysServer> resolve_keys_server_uri(const std::optional<std::span<const std::uint8_t>>& drive_answer,
                                                  const std::optional<std::string>& record_host,
                                                  const std::optional<std::uint32_t>& record_port,
                                                  std::string_view default_host, std::uint16_t default_port) {
  // Once a source is chosen, a parse failure gives nothing; no later source is tried.
  return parse_keys_server(keys_server_address(drive_answer, record_host, record_port, default_host, default_port));
}

}  // namespace backend::marking::keys
