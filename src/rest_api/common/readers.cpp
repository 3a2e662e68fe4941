/*
 * Turns each body-record reader's result into the backend's result type. A record passes through
 * unchanged. A fault is logged at debug level and replaced by one fixed request-JSON error, so
 * every failed read answers the client the same way.
 */
#include "rest_api/common/readers.hpp"

#include <utility>

#include "util/log.hpp"

namespace rest_api::common {

// Named, not unnamed: the target may be compiled as one translation unit.
namespace detail_readers {

// The should_log check skips formatting the explanation when debug output is off. The explanation
// itself never reaches the reply.
template <class T>
backend::Result<T> as_result(BodyRecord<T> read) {
  if (read) return std::move(*read);
  auto& log = util::log::get("rest_api::common");
  if (log.should_log(spdlog::level::debug)) log.debug("deserialization error: {}", read.error());
  return std::unexpected(backend::Error::request_json("Ошибка десериализации"));
}

}  // namespace detail_readers

backend::Result<GoodCU> parse_good(std::string_view body) { return detail_readers::as_result(read_good(body)); }
backend::Result<OnlyId> parse_only_id(std::string_view body) { return detail_readers::as_result(read_only_id(body)); }
backend::Result<GoodGroupCU> parse_good_group(std::string_view body) {
  return detail_readers::as_result(read_good_group(body));
}
backend::Result<Pair> parse_pair(std::string_view body) { return detail_readers::as_result(read_pair(body)); }
backend::Result<OfdAddress> parse_ofd_address(std::string_view body) {
  return detail_readers::as_result(read_ofd_address(body));
}
backend::Result<CheckRequest> parse_marking_check(std::string_view body) {
  return detail_readers::as_result(read_marking_check(body));
}

}  // namespace rest_api::common
