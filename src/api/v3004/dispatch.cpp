/*
 * Keeps the interface 3.4 dispatch table: add fills a row once and throws on a second fill.
 */
#include "api/v3004/dispatch.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "api/response/response.hpp"

namespace tessel_service::api::v3004 {

void DispatchTable::add(CommandNumber number, Operation operation) {
  auto& row = rows_[static_cast<std::size_t>(number)];
  if (row) {
    throw std::logic_error(fmt::format("the row of command {} is filled twice", static_cast<int>(number)));
  }
  row = operation;
}

const DispatchTable& dispatch_table() {
  // Built on the first call; if building throws, the next call tries again.
  static const DispatchTable table = build_dispatch_table();
  return table;
}

std::string unknown_operation_reply() { return error_reply(ApiError::UnknownOperation{}); }

}  // namespace tessel_service::api::v3004
