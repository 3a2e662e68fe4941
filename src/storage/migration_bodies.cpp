// The bodies of the named migrations. Each one tests its guard first and succeeds without a
// change when the guard does not hold. The tables they create match sql/schema.sql, except
// that columns added by later migrations are missing here (they end up last in their table).

#include "storage/migrations.hpp"

namespace storage::migrations {

namespace {

// Thin wrapper kept so every body runs its SQL through the same multi-statement call; a batch of
// several statements can stop partway and report the first error.
DbResult<void> batch(Connection& conn, std::string_view sql) { return conn.execute_batch(sql); }

// Runs `sql` only when `table` lacks `column`.
DbResult<void> unless_column(Connection& conn, std::string_view table, std::string_view column,
                             std::string_view sql) {
  // An error from the lookup stops the migration; only a clean "column present" answer turns the
  // call into a no-op success. For example, adding cash to a cashbox that already has it runs
  // nothing.
  auto has = has_column(conn, table, column);
  if (!has) return std::unexpected(std::move(has.error()));
  if (*has) return {};
  return batch(conn, sql);
}

// Runs `sql` only when `table` holds exactly `rows` rows.
DbResult<void> when_row_count(Connection& conn, std::string_view table, std::int64_t rows, std::string_view sql) {
  auto count = count_rows(conn, table);
  if (!count) return std::unexpected(std::move(count.error()));
  // Equality, not "at least": seed_table_document_code runs only on an empty table, so a second
  // run after its 14 rows are in place changes nothing.
  if (*count != rows) return {};
  return batch(conn, sql);
}

DbResult<void> create_table_fiscal_drive(Connection& conn) {
  // IF NOT EXISTS is the guard here, so running it again over an existing table succeeds without a
  // change; current defaults to 0, matching FiscalDrive::current.
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS fiscal_drive (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  number TEXT NOT NULL,
  current INTEGER NOT NULL DEFAULT 0
);)");
}

// Each cash box's drive number of the old layout becomes its current fiscal drive.
DbResult<void> seed_table_fiscal_drive(Connection& conn) {
  // Two guards: the table must still be empty, and cashbox must still have fn_number. Once the
  // rebuild of cashbox has dropped that column, this seed becomes a no-op.
  auto count = count_rows(conn, "fiscal_drive");
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count != 0) return {};
  auto has = has_column(conn, "cashbox", "fn_number");
  if (!has) return std::unexpected(std::move(has.error()));
  if (!*has) return {};
  return batch(conn,
               "INSERT INTO fiscal_drive (cashbox_id, number, current) "
               "SELECT id AS cashbox_id, fn_number as number, 1 AS current FROM cashbox;");
}

// Drops fn_number and adds demo by rebuilding the table. The old layout always has
// cashbox_number_uindex; the DROP INDEX fails on a table that has neither demo nor that index.
DbResult<void> alter_table_cashbox_add_demo_and_remove_fn_number(Connection& conn) {
  // The old index is dropped first because index names are shared across the schema, and the new
  // table reuses that name. The copy names only the kept columns, so fn_number is left behind and
  // every copied row gets demo = 0. The rename then gives cashbox its new shape with the index on
  // it.
  return unless_column(conn, "cashbox", "demo", R"(DROP INDEX cashbox_number_uindex;
CREATE TABLE cashbox_temp (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  rnm TEXT NOT NULL,
  number TEXT NOT NULL,
  model TEXT,
  inn TEXT,
  code TEXT,
  token TEXT,
  demo INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX cashbox_number_uindex ON cashbox_temp (number);
INSERT INTO cashbox_temp (id, rnm, number, model, inn, code, token)
  SELECT id, rnm, number, model, inn, code, token FROM cashbox;
DROP TABLE cashbox;
ALTER TABLE cashbox_temp RENAME TO cashbox;)");
}

DbResult<void> create_table_document_code(Connection& conn) {
  // No AUTOINCREMENT: ids are fixed codes written by the seeds, with negative ids used for the
  // non-fiscal codes.
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS document_code (
  id INTEGER PRIMARY KEY NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);)");
}

DbResult<void> seed_table_document_code(Connection& conn) {
  // Inserts exactly 14 rows; that count is what
  // seed_table_document_code_add_new_not_fiscal_document_codes waits for before it changes the
  // table.
  return when_row_count(conn, "document_code", 0, R"(INSERT INTO document_code (id, key, name) VALUES
  (-4, 'encashment', 'Инкассация'),
  (-3, 'withdrawalCash', 'Изъятие наличных'),
  (-2, 'depositCash', 'Внесение наличных'),
  (-1, 'initCash', 'Определение суммы наличных на начало смены'),
  (1, 'fiscalReport', 'Отчет о регистрации'),
  (11, 'fiscalReportCorrection', 'Отчет об изменении параметров регистрации'),
  (2, 'openShift', 'Отчет об открытии смены'),
  (21, 'currentStateReport', 'Отчет о текущем состоянии расчетов'),
  (3, 'receipt', 'Кассовый чек'),
  (31, 'receiptCorrection', 'Кассовый чек коррекции'),
  (4, 'receipt', 'Бланк строгой отчетности'),
  (41, 'receiptCorrection', 'Бланк строгой отчетности коррекции'),
  (5, 'closeShift', 'Отчет о закрытии смены'),
  (6, 'closeArchive', 'Отчет о закрытии фискального накопителя');)");
}

DbResult<void> create_table_document_operation_type(Connection& conn) {
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS document_operation_type (
  id INTEGER PRIMARY KEY NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);)");
}

DbResult<void> seed_table_document_operation_type(Connection& conn) {
  // Seeds 4 fixed operation types, once, into an empty table.
  return when_row_count(conn, "document_operation_type", 0, R"(INSERT INTO document_operation_type (id, key, name) VALUES
  (1, 'incoming', 'Приход'),
  (2, 'incoming_return', 'Возврат прихода'),
  (3, 'outgo', 'Расход'),
  (4, 'outgo_return', 'Возврат расхода');)");
}

DbResult<void> create_table_document_correction_type(Connection& conn) {
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS document_correction_type (
  id INTEGER PRIMARY KEY NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);)");
}

DbResult<void> seed_table_document_correction_type(Connection& conn) {
  // Ids start at 0 here, unlike the other lookup tables.
  return when_row_count(conn, "document_correction_type", 0, R"(INSERT INTO document_correction_type (id, key, name) VALUES
  (0, 'independent', 'Самостоятельно'),
  (1, 'dependent', 'По предписанию');)");
}

// Without ffd, amount_nds20 and amount_nds_calc_20: later migrations add them.
DbResult<void> create_table_document(Connection& conn) {
  // Every amount column is NOT NULL with default 0, so a document that fills in only some amounts
  // still sums cleanly. Each foreign-key column gets its own index.
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS document (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  fiscal_drive_id INTEGER NOT NULL,
  coworker_id INTEGER NOT NULL,
  data TEXT NOT NULL,
  sent INTEGER NULL,
  fiscal_document_number INTEGER NULL,
  code_id INTEGER NOT NULL,
  date_time TEXT NOT NULL,
  date_timestamp INTEGER NOT NULL,
  shift_number INTEGER NULL,
  operation_type_id INTEGER NULL,
  correction_type_id INTEGER NULL,
  amount_cash INTEGER NOT NULL DEFAULT 0,
  amount_electronic INTEGER NOT NULL DEFAULT 0,
  amount_prepay INTEGER NOT NULL DEFAULT 0,
  amount_postpay INTEGER NOT NULL DEFAULT 0,
  amount_counter INTEGER NOT NULL DEFAULT 0,
  amount_total INTEGER NOT NULL DEFAULT 0,
  amount_nds18 INTEGER NOT NULL DEFAULT 0,
  amount_nds10 INTEGER NOT NULL DEFAULT 0,
  amount_nds_calc_18 INTEGER NOT NULL DEFAULT 0,
  amount_nds_calc_10 INTEGER NOT NULL DEFAULT 0,
  amount_nds_calc_0 INTEGER NOT NULL DEFAULT 0,
  amount_without_nds INTEGER NOT NULL DEFAULT 0,
  reference_number TEXT NULL,
  CONSTRAINT document_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id),
  CONSTRAINT document_fiscal_drive_id_fk FOREIGN KEY (fiscal_drive_id) REFERENCES fiscal_drive (id),
  CONSTRAINT document_coworker_id_fk FOREIGN KEY (coworker_id) REFERENCES coworker (id),
  CONSTRAINT document_document_code_id_fk FOREIGN KEY (code_id) REFERENCES document_code (id),
  CONSTRAINT document_document_operation_type_id_fk FOREIGN KEY (operation_type_id) REFERENCES document_operation_type (id),
  CONSTRAINT document_document_correction_type_id_fk FOREIGN KEY (correction_type_id) REFERENCES document_correction_type (id)
);
CREATE INDEX IF NOT EXISTS document_cashbox_id_index ON document (cashbox_id);
CREATE INDEX IF NOT EXISTS document_fiscal_drive_id_index ON document (fiscal_drive_id);
CREATE INDEX IF NOT EXISTS document_coworker_id_index ON document (coworker_id);
CREATE INDEX IF NOT EXISTS document_code_id_index ON document (code_id);
CREATE INDEX IF NOT EXISTS document_operation_type_id_index ON document (operation_type_id);
CREATE INDEX IF NOT EXISTS document_correction_type_id_index ON document (correction_type_id);)");
}

DbResult<void> create_table_document_item(Connection& conn) {
  // The good_ columns mirror the fields of Good under a prefix, all nullable. good_id has no
  // foreign key, so an item row does not depend on a good row still existing; only document_id is
  // tied to its document.
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS document_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  document_id INTEGER NOT NULL,
  good_id INTEGER NULL,
  good_backoffice_id INTEGER NULL,
  good_version INTEGER NULL,
  good_unit_id INTEGER NULL,
  good_kind_id INTEGER NULL,
  good_name TEXT NULL,
  good_full_name TEXT NULL,
  good_code TEXT NULL,
  good_barcode TEXT NULL,
  good_sno_id INTEGER NULL,
  good_nds_id INTEGER NULL,
  good_purchase_cost INTEGER NULL,
  good_markup INTEGER NULL,
  good_cost INTEGER NULL,
  good_agent_id INTEGER NULL,
  good_agent_backoffice_id INTEGER NULL,
  good_supplier_id INTEGER NULL,
  good_supplier_backoffice_id INTEGER NULL,
  CONSTRAINT document_item_document_id_fk FOREIGN KEY (document_id) REFERENCES document (id)
);)");
}

DbResult<void> alter_table_cashbox_add_cash(Connection& conn) {
  // Guarded by the column check, so an existing cash column is kept as it is.
  return unless_column(conn, "cashbox", "cash", "ALTER TABLE cashbox ADD cash INTEGER NOT NULL DEFAULT 0;");
}

// Renames the four non-fiscal codes of the first seed and adds four more; a table already
// changed (18 rows) is left alone.
DbResult<void> seed_table_document_code_add_new_not_fiscal_document_codes(Connection& conn) {
  // Worked count: 14 rows, then 4 updates of ids -1 to -4, then 4 inserts of ids -5 to -8, giving
  // 18. A second run sees 18 and an empty table sees 0, and both skip.
  return when_row_count(conn, "document_code", 14, R"(UPDATE document_code SET key = 'correctionCash', name = 'Коррекция наличных в кассе' WHERE id = -1;
UPDATE document_code SET key = 'openShiftFixationCash', name = 'Фиксация наличных на начало смены' WHERE id = -2;
UPDATE document_code SET key = 'closeShiftFixationCash', name = 'Фиксация наличных на конец смены' WHERE id = -3;
UPDATE document_code SET key = 'depositCash', name = 'Внесение наличных' WHERE id = -4;
INSERT INTO document_code (id, key, name) VALUES
  (-5, 'withdrawalCash', 'Изъятие наличных'),
  (-6, 'encashment', 'Инкассация наличных'),
  (-7, 'x', 'X-отчет'),
  (-8, 'z', 'Z-отчет');)");
}

// The single-named table of versions before the migration list.
DbResult<void> drop_table_migration(Connection& conn) { return batch(conn, "DROP TABLE IF EXISTS migration;"); }

DbResult<void> alter_table_cashbox_add_last(Connection& conn) {
  // SQLite's ADD COLUMN with NOT NULL needs a default, which also fills the column for rows that
  // already exist; here every cash box starts at 0.
  return batch(conn, "ALTER TABLE cashbox ADD last INTEGER NOT NULL DEFAULT 0;");
}

DbResult<void> alter_table_good_unit_add_active(Connection& conn) {
  // Default 1 leaves every existing unit active once the column appears; the kind, sno, nds and
  // agent-type variants below do the same for their tables.
  return batch(conn, "ALTER TABLE good_unit ADD active INTEGER NOT NULL DEFAULT 1;");
}

DbResult<void> alter_table_good_kind_add_active(Connection& conn) {
  return batch(conn, "ALTER TABLE good_kind ADD active INTEGER NOT NULL DEFAULT 1;");
}

DbResult<void> alter_table_good_sno_add_active(Connection& conn) {
  return batch(conn, "ALTER TABLE good_sno ADD active INTEGER NOT NULL DEFAULT 1;");
}

DbResult<void> alter_table_good_nds_add_active(Connection& conn) {
  return batch(conn, "ALTER TABLE good_nds ADD active INTEGER NOT NULL DEFAULT 1;");
}

DbResult<void> alter_table_agent_type_add_active(Connection& conn) {
  return batch(conn, "ALTER TABLE agent_type ADD active INTEGER NOT NULL DEFAULT 1;");
}

DbResult<void> seed_table_good_nds_add_nds_20(Connection& conn) {
  // INSERT OR REPLACE on fixed ids 7 and 8 rewrites the same two rows on a rerun instead of
  // failing on the primary key. Naming the active column needs alter_table_good_nds_add_active to
  // have run first, which name order ensures.
  return batch(conn,
               "INSERT OR REPLACE INTO good_nds (id, key, value, name, active) VALUES (7, 'nds_20', 1, '20%', 1);\n"
               "INSERT OR REPLACE INTO good_nds (id, key, value, name, active) VALUES (8, 'nds_120', 3, '20/120%', 1);");
}

DbResult<void> alter_table_document_add_amount_nds_20_and_amount_nds_calc_20(Connection& conn) {
  // Both columns default to 0, so documents written before them count as having no 20% amounts;
  // the shift-counters index later lists both, so this must run before it.
  return batch(conn,
               "ALTER TABLE document ADD amount_nds20 INTEGER NOT NULL DEFAULT 0;\n"
               "ALTER TABLE document ADD amount_nds_calc_20 INTEGER NOT NULL DEFAULT 0;");
}

// Without ffd, attempt and next_try: later migrations add them.
DbResult<void> create_table_ws_document_request(Connection& conn) {
  auto created = batch(conn, R"(CREATE TABLE IF NOT EXISTS ws_document_request (
  id INTEGER PRIMARY KEY NOT NULL,
  cashbox_id INTEGER NOT NULL,
  request_id TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  document TEXT NOT NULL,
  created INTEGER NOT NULL,
  updated INTEGER NOT NULL,
  kkt_response TEXT NULL,
  fs_number TEXT NULL,
  fd_number INTEGER NULL,
  CONSTRAINT ws_document_reqeust__cashbox_id__fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);)");
  // A failed CREATE is returned as it is, and the index is then never attempted.
  if (!created) return created;
  // The unique index allows only one request row per request_id.
  return batch(conn,
               "CREATE UNIQUE INDEX IF NOT EXISTS ws_document_request__request_id__ux ON ws_document_request "
               "(request_id);");
}

DbResult<void> create_table_ws_document_response(Connection& conn) {
  auto created = batch(conn, R"(CREATE TABLE IF NOT EXISTS ws_document_response (
  id INTEGER PRIMARY KEY NOT NULL,
  cashbox_id INTEGER NOT NULL,
  request_id TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  updated INTEGER NOT NULL,
  backend_response TEXT NULL,
  CONSTRAINT ws_document_response__cashbox_id__fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);)");
  // Same two-step shape as the request table: one response row per request_id.
  if (!created) return created;
  return batch(conn,
               "CREATE UNIQUE INDEX IF NOT EXISTS ws_document_response__request_id__ux ON ws_document_response "
               "(request_id);");
}

DbResult<void> alter_table_cashbox_add_websocket(Connection& conn) {
  return unless_column(conn, "cashbox", "websocket", "ALTER TABLE cashbox ADD websocket INTEGER NOT NULL DEFAULT 0;");
}

DbResult<void> alter_table_ws_document_request_add_attempt(Connection& conn) {
  // Two separate guards, so a table that already has attempt but lacks next_try still gets
  // next_try. Both columns are nullable with no default, so existing rows hold NULL in them.
  if (auto r = unless_column(conn, "ws_document_request", "attempt", "ALTER TABLE ws_document_request ADD attempt INTEGER;");
      !r)
    return r;
  return unless_column(conn, "ws_document_request", "next_try", "ALTER TABLE ws_document_request ADD next_try INTEGER;");
}

// The name is quoted because update is an SQL keyword.
DbResult<void> drop_table_update(Connection& conn) { return batch(conn, R"(DROP TABLE IF EXISTS "update";)"); }

// The final cashbox: uid added, rnm and number nullable, uid and number UNIQUE, is_remote added;
// the old unique index goes with the old table.
DbResult<void> recreate_table_cashbox(Connection& conn) {
  // uid and is_remote are not in the INSERT, so copied rows get NULL uid and is_remote 0; SQLite
  // lets several NULLs share a UNIQUE column. The SELECT needs websocket, demo, cash and last to
  // exist already, which the earlier migrations provide.
  return batch(conn, R"(CREATE TABLE new_cashbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  uid TEXT NULL UNIQUE,
  rnm TEXT NULL,
  number TEXT NULL UNIQUE,
  model TEXT NULL,
  inn TEXT NULL,
  code TEXT NULL,
  token TEXT NULL,
  websocket INTEGER NOT NULL DEFAULT 0,
  is_remote INTEGER NOT NULL DEFAULT 0,
  demo INTEGER NOT NULL DEFAULT 0,
  cash INTEGER NOT NULL DEFAULT 0,
  last INTEGER NOT NULL DEFAULT 0
);
INSERT INTO new_cashbox (id, rnm, number, model, inn, code, token, websocket, demo, cash, last)
  SELECT id, rnm, number, model, inn, code, token, websocket, demo, cash, last FROM cashbox;
DROP TABLE cashbox;
ALTER TABLE new_cashbox RENAME TO cashbox;)");
}

// Moves the coworker's single cash box into the many-to-many cashbox_coworker. The link table
// refers to new_coworker; the rename carries that reference over to coworker.
DbResult<void> recreate_table_coworker(Connection& conn) {
  // Only rows with a non-NULL cashbox_id become links, and the composite primary key rejects a
  // duplicate pair. is_internet_cashier is not copied, so every coworker starts at 0.
  return batch(conn, R"(CREATE TABLE new_coworker (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  backoffice_id INTEGER NULL,
  role_id INTEGER NOT NULL REFERENCES role (id),
  firstname TEXT NULL,
  lastname TEXT NULL,
  middlename TEXT NULL,
  login TEXT NULL,
  phone TEXT NULL,
  inn TEXT NULL,
  code TEXT NULL,
  is_internet_cashier INTEGER NOT NULL DEFAULT 0,
  def INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE cashbox_coworker (
  cashbox_id INTEGER NOT NULL REFERENCES cashbox (id),
  coworker_id INTEGER NOT NULL REFERENCES new_coworker (id),
  PRIMARY KEY (cashbox_id, coworker_id)
) WITHOUT ROWID;
CREATE INDEX cashbox_coworker__cashbox_id__index ON cashbox_coworker (cashbox_id);
CREATE INDEX cashbox_coworker__coworker_id__index ON cashbox_coworker (coworker_id);
INSERT INTO new_coworker (id, backoffice_id, role_id, firstname, lastname, middlename, login, phone, inn, code, def, active)
  SELECT id, backoffice_id, role_id, firstname, lastname, middlename, login, phone, inn, code, def, active FROM coworker;
INSERT INTO cashbox_coworker (cashbox_id, coworker_id)
  SELECT cashbox_id, id FROM coworker WHERE cashbox_id IS NOT NULL;
DROP TABLE coworker;
ALTER TABLE new_coworker RENAME TO coworker;)");
}

DbResult<void> create_index_on_document(Connection& conn) {
  // These indexes cover the sent column and the fiscal document number column of document.
  return batch(conn,
               "CREATE INDEX document__sent__ix ON document (sent);\n"
               "CREATE INDEX document__fiscal_document_number__ix on document (fiscal_document_number);");
}

DbResult<void> create_index_on_ws_document(Connection& conn) {
  // Indexes both websocket tables by status.
  return batch(conn,
               "CREATE INDEX ws_document_request__status__ix ON ws_document_request (status);\n"
               "CREATE INDEX ws_document_response__status__ix ON ws_document_response (status);");
}

// Requests that failed on an exhausted fiscal drive are not retried any more.
DbResult<void> update_ws_document_request_with_error_1020(Connection& conn) {
  // The text must match kkt_response exactly. attempt < 4 is false for a NULL attempt, so rows
  // whose attempt was never set stay untouched.
  auto r = conn.execute_positional(
      "UPDATE ws_document_request SET attempt = 10 WHERE status = 3 AND attempt < 4 AND kkt_response = ?",
      {R"json({"status":"error","code":1020,"reason":"Ошибка ФН","details":"Исчерпан ресурс хранения (20)"})json"});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

DbResult<void> alter_table_document_add_ffd(Connection& conn) {
  // Nullable with no default: documents written before this column hold NULL ffd.
  return unless_column(conn, "document", "ffd", "ALTER TABLE document ADD ffd INTEGER NULL;");
}

DbResult<void> create_table_marking_shift_state(Connection& conn) {
  // With fiscal_drive_id as the primary key, each drive has at most one state row; every flag
  // starts at 0.
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS marking_shift_state (
  fiscal_drive_id INTEGER PRIMARY KEY NOT NULL,
  tag2112_bit1 INTEGER NOT NULL DEFAULT 0,
  tag2112_bit2 INTEGER NOT NULL DEFAULT 0,
  tag2113_bit0 INTEGER NOT NULL DEFAULT 0,
  tag2113_bit1 INTEGER NOT NULL DEFAULT 0,
  CONSTRAINT marking_shift_state__fiscal_drive_id__fk FOREIGN KEY (fiscal_drive_id) REFERENCES fiscal_drive (id)
);)");
}

DbResult<void> alter_table_ws_document_request_add_ffd(Connection& conn) {
  // Same guarded, nullable ffd column as on document.
  return unless_column(conn, "ws_document_request", "ffd", "ALTER TABLE ws_document_request ADD ffd INTEGER NULL;");
}

// The document search's index (see sql/schema.sql). Older versions of the service open a file
// that has it as before: an index changes no table they read or write.
DbResult<void> create_index_document_search(Connection& conn) {
  // Column order puts the cash-box equality first and the newest date first after it, so one cash
  // box's documents can be read newest first straight from the index.
  return batch(conn,
               "CREATE INDEX IF NOT EXISTS document__search__ix ON document (cashbox_id, date_timestamp DESC, "
               "fiscal_document_number DESC, code_id, coworker_id, operation_type_id);");
}

// The shift counters read one shift of a cash box's drive: without it they walk every document
// of the cash box.
DbResult<void> create_index_document_shift(Connection& conn) {
  // Created here and then dropped by create_index_document_shift_counters, whose name sorts later,
  // so a new database holds this index only for a moment.
  return batch(conn, "CREATE INDEX IF NOT EXISTS document__shift__ix ON document (cashbox_id, fiscal_drive_id, shift_number);");
}

// The shift counters fold one shift of a cash box's drive by kind of document: this index holds
// every column they read, in the fold's order, so they never touch the table; it serves whatever
// used the three-column shift index, which goes.
DbResult<void> create_index_document_shift_counters(Connection& conn) {
  // It lists amount_nds20 and amount_nds_calc_20, so it has to run after the migration that adds
  // them. IF EXISTS keeps the drop harmless when the three-column index is absent.
  return batch(conn,
               "CREATE INDEX IF NOT EXISTS document__shift_counters__ix ON document (cashbox_id, fiscal_drive_id, "
               "shift_number, code_id, operation_type_id, correction_type_id, amount_cash, amount_electronic, "
               "amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20, amount_nds10, "
               "amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0, amount_without_nds);"
               "DROP INDEX IF EXISTS document__shift__ix;");
}

DbResult<void> create_table_pending_write(Connection& conn) {
  // No foreign keys are declared; the only index is on fiscal_drive_id. cash_booked and
  // cash_change start at 0.
  return batch(conn, R"(CREATE TABLE IF NOT EXISTS pending_write (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  fiscal_drive_id INTEGER NOT NULL,
  last_document_number INTEGER NOT NULL,
  code_id INTEGER NOT NULL,
  cash_change INTEGER NOT NULL DEFAULT 0,
  goods TEXT NULL,
  reference_number TEXT NULL,
  coworker_id INTEGER NOT NULL,
  cash_booked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS pending_write__fiscal_drive_id__ix ON pending_write (fiscal_drive_id);)");
}

}  // namespace

// run applies these in name order, not array order. Each name is stored in migrations once
// applied, so renaming a shipped entry would make it run again. The entry count has to equal
// migration_count.
const std::array<Migration, migration_count> MIGRATIONS = {{
    {"_2018_09_03_111400_create_table_fiscal_drive", create_table_fiscal_drive},
    {"_2018_09_03_111600_seed_table_fiscal_drive", seed_table_fiscal_drive},
    {"_2018_09_03_112000_alter_table_cashbox_add_demo_and_remove_fn_number",
     alter_table_cashbox_add_demo_and_remove_fn_number},
    {"_2018_09_03_113100_create_table_document_code", create_table_document_code},
    {"_2018_09_03_113400_seed_table_document_code", seed_table_document_code},
    {"_2018_09_03_114500_create_table_document_operation_type", create_table_document_operation_type},
    {"_2018_09_03_114700_seed_table_document_operation_type", seed_table_document_operation_type},
    {"_2018_09_03_114800_create_table_document_correction_type", create_table_document_correction_type},
    {"_2018_09_03_114900_seed_table_document_correction_type", seed_table_document_correction_type},
    {"_2018_09_03_115000_create_table_document", create_table_document},
    {"_2018_09_03_115200_create_table_document_item", create_table_document_item},
    {"_2018_09_06_153600_alter_table_cashbox_add_cash", alter_table_cashbox_add_cash},
    {"_2018_09_06_154000_seed_table_document_code_add_new_not_fiscal_document_codes",
     seed_table_document_code_add_new_not_fiscal_document_codes},
    {"_2018_10_08_124500_drop_table_migration", drop_table_migration},
    {"_2018_10_26_121600_alter_table_cashbox_add_last", alter_table_cashbox_add_last},
    {"_2018_10_26_122000_alter_table_good_unit_add_active", alter_table_good_unit_add_active},
    {"_2018_10_26_122600_alter_table_good_kind_add_active", alter_table_good_kind_add_active},
    {"_2018_10_26_122700_alter_table_good_sno_add_active", alter_table_good_sno_add_active},
    {"_2018_10_26_122800_alter_table_good_nds_add_active", alter_table_good_nds_add_active},
    {"_2018_10_26_122900_alter_table_agent_type_add_active", alter_table_agent_type_add_active},
    {"_2018_12_25_135000_seed_table_good_nds_add_nds_20", seed_table_good_nds_add_nds_20},
    {"_2018_12_27_123500_alter_table_document_add_amount_nds_20_and_amount_nds_calc_20",
     alter_table_document_add_amount_nds_20_and_amount_nds_calc_20},
    {"_2019_01_10_125000_create_table_ws_document_request", create_table_ws_document_request},
    {"_2019_01_10_125100_create_table_ws_document_response", create_table_ws_document_response},
    {"_2019_01_30_164500_alter_table_cashbox_add_websocket", alter_table_cashbox_add_websocket},
    {"_2019_02_19_154500_alter_table_ws_document_request_add_attempt", alter_table_ws_document_request_add_attempt},
    {"_2019_03_28_140700_drop_table_update", drop_table_update},
    {"_2019_03_28_193500_recreate_table_cashbox", recreate_table_cashbox},
    {"_2019_03_28_200600_recreate_table_coworker", recreate_table_coworker},
    {"_2019_07_29_113100_create_index_on_document", create_index_on_document},
    {"_2019_07_29_113200_create_index_on_ws_document", create_index_on_ws_document},
    {"_2020_02_28_150000_update_ws_document_request_with_error_1020", update_ws_document_request_with_error_1020},
    {"_2021_10_08_143000_alter_table_document_add_ffd", alter_table_document_add_ffd},
    {"_2021_10_19_133000_create_table_marking_shift_state", create_table_marking_shift_state},
    {"_2022_04_12_103000_alter_table_ws_document_request_add_ffd", alter_table_ws_document_request_add_ffd},
    {"_2024_06_03_120000_create_index_document_search", create_index_document_search},
    {"_2024_07_01_120000_create_index_document_shift", create_index_document_shift},
    {"_2026_12_14_120000_create_table_pending_write", create_table_pending_write},
    {"_2026_12_14_220000_create_index_document_shift_counters", create_index_document_shift_counters},
}};

}  // namespace storage::migrations
