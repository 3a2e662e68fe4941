/*
 * Forwards a fiscal-drive SELECT and its named parameters to the shared single-row mapper of the
 * model layer.
 */
#include "storage/fiscal_drive.hpp"

namespace storage::fiscal_drive {

DbResult<FiscalDrive> find_fiscal_drive(Connection& conn, std::string_view sql, NamedParams params) {
  return model::query_one<FiscalDrive>(conn, sql, params);
}

}  // namespace storage::fiscal_drive
