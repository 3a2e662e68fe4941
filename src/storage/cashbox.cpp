/*
 * Finds one cash box by handing its SELECT to the single-row mapper.
 */
#include "storage/cashbox.hpp"

namespace storage::cashbox {

DbResult<Cashbox> find_cashbox(Connection& conn, std::string_view sql, NamedParams params) {
  return model::query_one<Cashbox>(conn, sql, params);
}

}  // namespace storage::cashbox
