/*
 * Fills and looks up the text protocol's method rows, and runs one request through a row. Each row
 * sits at the index of its name in kMethodNames, so fill and find share one linear lookup, whose
 * end index means the name is not in the protocol. Rows are filled once while the table is built.
 * run_method then logs the body, prepares the operation from it, and blocks on the service's
 * runtime until the operation gives the reply.
 */
#include "shm_server/method_table.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "misc_util/sensetive_info.hpp"
#include "util/log.hpp"

namespace tessel_service::shared_mem {

namespace detail_method_table {

constexpr std::string_view kV3Prefix = "v3:";

// Linear search over the 40 names; returns kMethodNames.size() when the method is none of them,
// which fill and find treat as not found.
std::size_t index_of(std::string_view method) {
  const auto at = std::find(kMethodNames.begin(), kMethodNames.end(), method);
  return static_cast<std::size_t>(at - kMethodNames.begin());
}

}  // namespace detail_method_table

// "v3:close" gives "sh_mem/v3_close", and "close" gives "sh_mem/close".
std::string log_name_of(std::string_view method) {
  std::string name = "sh_mem/";
  if (method.starts_with(detail_method_table::kV3Prefix)) {
    name += "v3_";
    method.remove_prefix(detail_method_table::kV3Prefix.size());
  }
  name += method;
  return name;
}

void MethodTable::fill(std::string_view method, Handler handler, std::string log_name) {
  const std::size_t index = detail_method_table::index_of(method);
  // The name is checked before the row, so an unknown name is always reported as unknown, never as
  // filled twice.
  if (index == kMethodNames.size()) throw std::logic_error(fmt::format("\"{}\" is no method of the protocol", method));
  if (rows_[index]) throw std::logic_error(fmt::format("the row of \"{}\" is filled twice", method));
  rows_[index] = MethodRow{handler, std::move(log_name)};
}

void MethodTable::add(std::string_view method, Handler handler) { fill(method, handler, log_name_of(method)); }

// Both rows get the plain log name. If the plain fill throws, the v3 row stays unfilled; if only
// the v3 fill throws, the plain row stays filled.
void MethodTable::add_twins(std::string_view plain, Handler handler) {
  fill(plain, handler, log_name_of(plain));
  fill(std::string(detail_method_table::kV3Prefix) + std::string(plain), handler, log_name_of(plain));
}

const MethodRow* MethodTable::find(std::string_view method) const {
  const std::size_t index = detail_method_table::index_of(method);
  if (index == kMethodNames.size() || !rows_[index]) return nullptr;
  return &*rows_[index];
}

const MethodTable& method_table() {
  // Built on the first call; every later call returns the same table.
  static const MethodTable table = build_method_table();
  return table;
}

std::expected<TextReply, ServerError> run_method(const MethodRow& row, const ServiceContext& context,
                                                 std::string_view body) {
  auto& log = util::log::get(kTextLogTarget);
  // Checked first, so the body is masked only when the line will actually be written.
  if (log.should_log(spdlog::level::debug)) {
    if (row.handler.body_log == BodyLog::masked) {
      log.debug("{} {}", row.log_name, misc_util::sensetive_info::mask(body).view());
    } else {
      log.debug("{} {}", row.log_name, body);
    }
  }
  auto operation = row.handler.prepare(context, body);
  // A body that does not hold the record ends the request here, before any operation exists.
  if (!operation) return std::unexpected(std::move(operation.error()));
  // Blocks the calling thread until the operation completes.
  std::string reply = context.runtime->block_on(std::move(*operation));
  if (log.should_log(spdlog::level::debug)) log.debug("{} -> {}", row.log_name, reply);
  return TextReply{200, std::move(reply)};
}

}  // namespace tessel_service::shared_mem
