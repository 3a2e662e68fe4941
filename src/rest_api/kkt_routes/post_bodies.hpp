#pragma once
// The request bodies of POST /Kkt/<command> that are not one of the shared REST records: the
// connection settings, the Wi-Fi access point, the media name, the text document of "printText",
// the free JSON value of "printArchiveDocument" and the clock text of "setTime".
//
// The readers are pure (no log, no state) so that the fuzz targets can drive them; a failure is an
// explanation fit for a debug line: it names the kind of fault and never quotes the body (the
// bodies carry the Wi-Fi password and customer data). The routes turn a failure into
// RequestJsonError "Ошибка десериализации" themselves.
//
// JSON records follow the rules of the shared REST readers: an object whose keys may come in any
// order (unknown keys skipped with their values, at any depth; a known key given twice refused,
// even after null), or an array of the record's values in field order with exactly one element
// per field; blanks around the value, nothing else after it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "docs_parser/ffd2/rows.hpp"
#include "docs_parser/read_error.hpp"
#include "kkt_config/connection_media.hpp"
#include "kkt_device/connection.hpp"
#include "kkt_device/parameters.hpp"

namespace rest_api::kkt_routes {

// The explanation of a refused body (value-free).
template <class T>
using BodyRead = std::expected<T, std::string>;

// "setConnectionInfo": the six fields of KktConnectionInfo ("currentMedia" one of the three
// media names; "connectionStatus" and "radioDevices" read and kept, though unused).
BodyRead<kkt_device::KktConnectionInfo> read_connection_info(std::string_view body);

// "configWriteWiFiAccessPointParameters": "ssid" and "password", each optional.
BodyRead<kkt_device::WiFiAccessPointParameters> read_wifi_access_point(std::string_view body);

// "configWriteKktMedia": one JSON string, exactly "WIRE", "BLUETOOTH" or "WIFI" (no other case,
// not the one-key object form).
BodyRead<kkt_config::ConnectionMedia> read_media(std::string_view body);

// "printText": {"rows":[…]} ("rows" required, other keys skipped) or [[…]]; each row read as
// Text, Barcode, then goods Item, a form whose known key stands twice in the row not fitting.
BodyRead<docs_parser::ffd2::TextDocument> read_text_document(std::string_view body);

// Deepest nesting of arrays and objects "printArchiveDocument" takes.
inline constexpr std::size_t kArchiveDocumentDepth = 128;
// "printArchiveDocument": any JSON value nested at most kArchiveDocumentDepth levels.
BodyRead<docs_parser::JsonValue> read_archive_document(std::string_view body);

// Why a "setTime" text is refused.
enum class SetTimeFault : std::uint8_t {
  Malformed,      // not exactly "YYYY-MM-DDTHH:MM:SS" with two-digit fields
  NoSuchTime,     // a date or time of day that does not exist (2024-02-30, 24:00:00)
  BeforeRange,    // before 2000-01-01T00:00:00: the register keeps the year as year - 2000
  AfterRange,     // after 2106-02-07T06:28:15: beyond an unsigned 32-bit count of seconds
};
std::string_view describe(SetTimeFault fault);

// "setTime": the text as a UTC date and time, in seconds since 1970-01-01T00:00:00 UTC.
std::expected<std::uint32_t, SetTimeFault> read_set_time(std::string_view body);

}  // namespace rest_api::kkt_routes
