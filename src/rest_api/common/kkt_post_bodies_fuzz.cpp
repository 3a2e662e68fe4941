// Fuzz target of the POST /Kkt body readers: connection settings, Wi-Fi access point, media
// name, text document with its rows, the clock text, and the document number of the document
// commands. The first byte picks the reader, the rest is the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docs_parser/strict_json.hpp"
#include "rest_api/kkt_routes/post_bodies.hpp"
#include "util/time.hpp"

namespace rest_api::kkt_routes::post_bodies_fuzz {

// A JSON body that reads is JSON with nothing after it.
template <class Read>
void check_json(Read read, std::string_view body) {
  const auto record = read(body);
  if (!record) {
    if (record.error().empty()) std::abort();
    return;
  }
  if (!docs_parser::parse_strict_json_text(body)) std::abort();
  if (read(std::string(body) + "x")) std::abort();
}

// A clock text that reads is that very time in UTC, within the register's range.
void check_set_time(std::string_view body) {
  const auto seconds = read_set_time(body);
  if (!seconds) {
    if (describe(seconds.error()).empty()) std::abort();
    return;
  }
  if (*seconds < 946684800u) std::abort();  // 2000-01-01T00:00:00
  if (util::time::format_utc(*seconds, "%Y-%m-%dT%H:%M:%S") != body) std::abort();
}

}  // namespace rest_api::kkt_routes::post_bodies_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rest_api::kkt_routes;
  using namespace rest_api::kkt_routes::post_bodies_fuzz;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: check_json(read_connection_info, body); break;
    case 1: check_json(read_wifi_access_point, body); break;
    case 2: check_json(read_media, body); break;
    case 3: check_json(read_text_document, body); break;
    default: check_set_time(body); break;
  }
  return 0;
}
