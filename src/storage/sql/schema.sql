-- The whole schema of a new storage.sqlite, run as one batch inside one transaction (so no
-- statement here may open or end a transaction of its own).
-- An older file reaches the same tables through the migrations instead (a column that a
-- migration adds stands last there); keep both in step.

CREATE TABLE cashbox (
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

CREATE TABLE role (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);

CREATE TABLE section (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  parent_id INTEGER NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);
CREATE INDEX section_parent_id_index ON section (parent_id);

CREATE TABLE coworker (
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
  coworker_id INTEGER NOT NULL REFERENCES coworker (id),
  PRIMARY KEY (cashbox_id, coworker_id)
) WITHOUT ROWID;
CREATE INDEX cashbox_coworker__cashbox_id__index ON cashbox_coworker (cashbox_id);
CREATE INDEX cashbox_coworker__coworker_id__index ON cashbox_coworker (coworker_id);

CREATE TABLE coworker_section (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  coworker_id INTEGER NOT NULL,
  section_id INTEGER NOT NULL,
  CONSTRAINT coworker_section_coworker_id_fk FOREIGN KEY (coworker_id) REFERENCES coworker (id),
  CONSTRAINT coworker_section_section_id_fk FOREIGN KEY (section_id) REFERENCES section (id)
);
CREATE INDEX coworker_section_coworker_id_index ON coworker_section (coworker_id);
CREATE INDEX coworker_section_section_id_index ON coworker_section (section_id);

CREATE TABLE setting (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NULL,
  key TEXT NOT NULL,
  value TEXT NULL,
  CONSTRAINT setting_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);
CREATE UNIQUE INDEX setting_cashbox_id_key_uindex ON setting (cashbox_id, key);

CREATE TABLE agent_type (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  key TEXT NOT NULL,
  value INTEGER NOT NULL,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE agent (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  backoffice_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL,
  agent_name TEXT NULL,
  agent_operation TEXT NULL,
  transfer_operator_name TEXT NULL,
  transfer_operator_address TEXT NULL,
  transfer_operator_inn TEXT NULL,
  CONSTRAINT agent_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id),
  CONSTRAINT agent_agent_type_id_fk FOREIGN KEY (type_id) REFERENCES agent_type (id)
);
CREATE INDEX agent_cashbox_id_index ON agent (cashbox_id);
CREATE INDEX agent_backoffice_id_index ON agent (backoffice_id);
CREATE INDEX agent_type_id_index ON agent (type_id);

CREATE TABLE agent_payment_operator_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  backoffice_id INTEGER NULL,
  agent_id INTEGER NOT NULL,
  phone TEXT NULL,
  CONSTRAINT agent_payment_operator_phone_agent_id_fk FOREIGN KEY (agent_id) REFERENCES agent (id)
);
CREATE INDEX agent_payment_operator_phone_backoffice_id_index ON agent_payment_operator_phone (backoffice_id);
CREATE INDEX agent_payment_operator_phone_agent_id_index ON agent_payment_operator_phone (agent_id);

CREATE TABLE agent_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  backoffice_id INTEGER NULL,
  agent_id INTEGER NOT NULL,
  phone TEXT NULL,
  CONSTRAINT agent_phone_agent_id_fk FOREIGN KEY (agent_id) REFERENCES agent (id)
);
CREATE INDEX agent_phone_backoffice_id_index ON agent_phone (backoffice_id);
CREATE INDEX agent_phone_agent_id_index ON agent_phone (agent_id);

CREATE TABLE agent_transfer_operator_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  backoffice_id INTEGER NULL,
  agent_id INTEGER NOT NULL,
  phone TEXT NULL,
  CONSTRAINT agent_transfer_operator_phone_agent_id_fk FOREIGN KEY (agent_id) REFERENCES agent (id)
);
CREATE INDEX agent_transfer_operator_phone_backoffice_id_index ON agent_transfer_operator_phone (backoffice_id);
CREATE INDEX agent_transfer_operator_phone_agent_id_index ON agent_transfer_operator_phone (agent_id);

CREATE TABLE supplier (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  backoffice_id INTEGER NULL,
  name TEXT NOT NULL,
  inn TEXT NULL,
  CONSTRAINT supplier_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);
CREATE INDEX supplier_cashbox_id_index ON supplier (cashbox_id);
CREATE INDEX supplier_backoffice_id_index ON supplier (backoffice_id);

-- The constraint's name says "agent" although it guards the supplier: kept as existing files have it.
CREATE TABLE supplier_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  backoffice_id INTEGER NULL,
  supplier_id INTEGER NOT NULL,
  phone TEXT NULL,
  CONSTRAINT supplier_phone_agent_id_fk FOREIGN KEY (supplier_id) REFERENCES supplier (id)
);
CREATE INDEX supplier_phone_backoffice_id_index ON supplier_phone (backoffice_id);
CREATE INDEX supplier_phone_supplier_id_index ON supplier_phone (supplier_id);

CREATE TABLE good_kind (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  key TEXT NOT NULL,
  value INTEGER NOT NULL,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE good_nds (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  key TEXT NOT NULL,
  value INTEGER NOT NULL,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE good_sno (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  key TEXT NOT NULL,
  value INTEGER NOT NULL,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE good_type (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);

CREATE TABLE good_unit (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  name TEXT NOT NULL,
  fractional INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE good (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  backoffice_id INTEGER NULL,
  type_id INTEGER NOT NULL,
  parent_id INTEGER NULL,
  unit_id INTEGER NULL,
  kind_id INTEGER NULL,
  name TEXT NOT NULL,
  code TEXT NULL,
  barcode TEXT NULL,
  sno_id INTEGER NULL,
  nds_id INTEGER NULL,
  purchase_cost INTEGER NULL,
  markup INTEGER NULL,
  cost INTEGER NULL,
  agent_id INTEGER NULL,
  supplier_id INTEGER NULL,
  CONSTRAINT good_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id),
  CONSTRAINT good_good_type_id_fk FOREIGN KEY (type_id) REFERENCES good_type (id),
  CONSTRAINT good_good_unit_id_fk FOREIGN KEY (unit_id) REFERENCES good_unit (id),
  CONSTRAINT good_good_kind_id_fk FOREIGN KEY (kind_id) REFERENCES good_kind (id),
  CONSTRAINT good_good_sno_id_fk FOREIGN KEY (sno_id) REFERENCES good_sno (id),
  CONSTRAINT good_good_nds_id_fk FOREIGN KEY (nds_id) REFERENCES good_nds (id),
  CONSTRAINT good_agent_id_fk FOREIGN KEY (agent_id) REFERENCES agent (id),
  CONSTRAINT good_supplier_id_fk FOREIGN KEY (supplier_id) REFERENCES supplier (id)
);
CREATE INDEX good_cashbox_id_index ON good (cashbox_id);
CREATE INDEX good_backoffice_id_index ON good (backoffice_id);
CREATE INDEX good_type_id_index ON good (type_id);
CREATE INDEX good_parent_id_index ON good (parent_id);
CREATE INDEX good_unit_id_index ON good (unit_id);
CREATE INDEX good_kind_id_index ON good (kind_id);
CREATE INDEX good_sno_id_index ON good (sno_id);
CREATE INDEX good_nds_id_index ON good (nds_id);
CREATE INDEX good_agent_id_index ON good (agent_id);
CREATE INDEX good_supplier_id_index ON good (supplier_id);

CREATE TABLE document_code (
  id INTEGER PRIMARY KEY NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);

CREATE TABLE document_operation_type (
  id INTEGER PRIMARY KEY NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);

CREATE TABLE document_correction_type (
  id INTEGER PRIMARY KEY NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL
);

CREATE TABLE fiscal_drive (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  number TEXT NOT NULL,
  current INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE marking_shift_state (
  fiscal_drive_id INTEGER PRIMARY KEY NOT NULL,
  tag2112_bit1 INTEGER NOT NULL DEFAULT 0,
  tag2112_bit2 INTEGER NOT NULL DEFAULT 0,
  tag2113_bit0 INTEGER NOT NULL DEFAULT 0,
  tag2113_bit1 INTEGER NOT NULL DEFAULT 0,
  CONSTRAINT marking_shift_state__fiscal_drive_id__fk FOREIGN KEY (fiscal_drive_id) REFERENCES fiscal_drive (id)
);

CREATE TABLE document (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NOT NULL,
  fiscal_drive_id INTEGER NOT NULL,
  coworker_id INTEGER NOT NULL,
  data TEXT NOT NULL,
  ffd INTEGER NULL,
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
  amount_nds20 INTEGER NOT NULL DEFAULT 0,
  amount_nds10 INTEGER NOT NULL DEFAULT 0,
  amount_nds_calc_18 INTEGER NOT NULL DEFAULT 0,
  amount_nds_calc_20 INTEGER NOT NULL DEFAULT 0,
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
CREATE INDEX document_cashbox_id_index ON document (cashbox_id);
CREATE INDEX document_fiscal_drive_id_index ON document (fiscal_drive_id);
CREATE INDEX document_coworker_id_index ON document (coworker_id);
CREATE INDEX document_code_id_index ON document (code_id);
CREATE INDEX document_operation_type_id_index ON document (operation_type_id);
CREATE INDEX document_correction_type_id_index ON document (correction_type_id);
CREATE INDEX document__sent__ix ON document (sent);
CREATE INDEX document__fiscal_document_number__ix ON document (fiscal_document_number);
-- The document search walks this one: a cash box's documents newest first, with the columns of
-- its list conditions.
CREATE INDEX document__search__ix ON document (cashbox_id, date_timestamp DESC, fiscal_document_number DESC, code_id,
                                               coworker_id, operation_type_id);
-- The shift counters fold one shift of a cash box's drive out of its whole journal by kind of
-- document, reading every column they need from here alone.
CREATE INDEX document__shift_counters__ix ON document (cashbox_id, fiscal_drive_id, shift_number, code_id,
                                                       operation_type_id, correction_type_id, amount_cash,
                                                       amount_electronic, amount_prepay, amount_postpay, amount_counter,
                                                       amount_total, amount_nds18, amount_nds20, amount_nds10,
                                                       amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10,
                                                       amount_nds_calc_0, amount_without_nds);

CREATE TABLE document_item (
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
);

-- "reqeust" is misspelt in the constraint's name on purpose: existing files carry that name.
CREATE TABLE ws_document_request (
  id INTEGER PRIMARY KEY NOT NULL,
  cashbox_id INTEGER NOT NULL,
  request_id TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  document TEXT NOT NULL,
  ffd INTEGER NULL,
  created INTEGER NOT NULL,
  updated INTEGER NOT NULL,
  attempt INTEGER NULL,
  next_try INTEGER NULL,
  kkt_response TEXT NULL,
  fs_number TEXT NULL,
  fd_number INTEGER NULL,
  CONSTRAINT ws_document_reqeust__cashbox_id__fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);
CREATE UNIQUE INDEX ws_document_request__request_id__ux ON ws_document_request (request_id);
CREATE INDEX ws_document_request__status__ix ON ws_document_request (status);

CREATE TABLE ws_document_response (
  id INTEGER PRIMARY KEY NOT NULL,
  cashbox_id INTEGER NOT NULL,
  request_id TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  updated INTEGER NOT NULL,
  backend_response TEXT NULL,
  CONSTRAINT ws_document_response__cashbox_id__fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);
CREATE UNIQUE INDEX ws_document_response__request_id__ux ON ws_document_response (request_id);
CREATE INDEX ws_document_response__status__ix ON ws_document_response (status);

-- A fiscal write under way: what only its request knows, kept from before the register's start
-- command until the job that stores its document (see backend/document/pending.hpp).
CREATE TABLE pending_write (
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
CREATE INDEX pending_write__fiscal_drive_id__ix ON pending_write (fiscal_drive_id);

CREATE TABLE migrations (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  migration TEXT NOT NULL,
  applied_at TEXT
);
CREATE UNIQUE INDEX migrations_migration_uindex ON migrations (migration);

-- Seed rows.

INSERT INTO role (id, key, name) VALUES
  (1, 'owner', 'Владелец кабинета'),
  (2, 'admin', 'Администратор'),
  (3, 'cashier', 'Кассир'),
  (4, 'high_cashier', 'Старший кассир'),
  (5, 'user', 'Пользователь');

INSERT INTO section (id, parent_id, key, name) VALUES
  (1, NULL, 'operations', 'Совершение кассовых операций'),
  (2, 1, 'create_arrival', 'Оформление прихода'),
  (3, 1, 'create_return', 'Оформление возврата'),
  (4, 1, 'create_consumption', 'Оформление расхода'),
  (5, 1, 'cancel_check', 'Отмена чека'),
  (6, 1, 'add_goods_custom_price', 'Добавление товара со свободной ценой'),
  (7, 1, 'delete_pos_from_check', 'Удаление позиции из чека'),
  (8, 1, 'add_sale', 'Добавление скидки'),
  (9, NULL, 'shift', 'Смена'),
  (10, 9, 'info', 'Информация (управление сменой)'),
  (11, 9, 'correction', 'Коррекция'),
  (12, NULL, 'check', 'Чеки'),
  (13, 12, 'check_view', 'Просмотр'),
  (14, 12, 'check_reprint', 'Повторная печать чеков'),
  (15, NULL, 'settings', 'Настройки'),
  (16, NULL, 'goods', 'Товары'),
  (17, 16, 'goods_view', 'Просмотр'),
  (18, 16, 'goods_add', 'Добавление товара/группы'),
  (19, 16, 'goods_edit', 'Редактирование товара/группы'),
  (20, 16, 'goods_delete', 'Удаление товара/группы');

INSERT INTO coworker (id, backoffice_id, role_id, firstname, lastname, middlename, login, phone, inn, code, def, active) VALUES
  (1, NULL, 1, 'Администратор', NULL, NULL, 'owner', NULL, NULL, NULL, 1, 1);

INSERT INTO coworker_section (id, coworker_id, section_id) VALUES
  (1, 1, 1),
  (2, 1, 2),
  (3, 1, 3),
  (4, 1, 4),
  (5, 1, 5),
  (6, 1, 6),
  (7, 1, 7),
  (8, 1, 8),
  (9, 1, 9),
  (10, 1, 10),
  (11, 1, 11),
  (12, 1, 12),
  (13, 1, 13),
  (14, 1, 14),
  (15, 1, 15),
  (16, 1, 16),
  (17, 1, 17),
  (18, 1, 18),
  (19, 1, 19),
  (20, 1, 20);

INSERT INTO agent_type (id, key, value, name) VALUES
  (1, 'bank_payment_agent', 0, 'Банковский платежный агент'),
  (2, 'bank_payment_subagent', 1, 'Банковский платежный субагент'),
  (3, 'payment_agent', 2, 'Платежный агент'),
  (4, 'payment_subagent', 3, 'Платежный субагент'),
  (5, 'attorney', 4, 'Поверенный'),
  (6, 'broker', 5, 'Комиссионер'),
  (7, 'other_agent', 6, 'Иной агент');

INSERT INTO good_kind (id, key, value, name) VALUES
  (1, 'product', 1, 'Товар'),
  (3, 'work', 3, 'Работа'),
  (4, 'service', 4, 'Услуга'),
  (5, 'gambling_rate', 5, 'Ставка азартной игры'),
  (6, 'gambling_winnings', 6, 'Выигрыш азартной игры'),
  (7, 'lottery_ticket', 7, 'Лотерейный билет'),
  (8, 'winning_lottery', 8, 'Выигрыш лотереи'),
  (9, 'providing_RID', 9, 'Предоставление РИД'),
  (10, 'payment', 10, 'Платеж, Выплата'),
  (11, 'agent_commission', 11, 'Агентское вознаграждение'),
  (12, 'compound_subject_of_calculation', 12, 'Составной предмет расчета'),
  (13, 'other_subject_of_calculation', 13, 'Иной предмет расчета');

INSERT INTO good_nds (id, key, value, name) VALUES
  (1, 'nds_18', 1, '18%'),
  (2, 'nds_10', 2, '10%'),
  (3, 'nds_118', 3, '18/118%'),
  (4, 'nds_110', 4, '10/110%'),
  (5, 'nds_0', 5, '0%'),
  (6, 'nds_no', 6, 'НДС не облагается'),
  (7, 'nds_20', 1, '20%'),
  (8, 'nds_120', 3, '20/120%');

INSERT INTO good_sno (id, key, value, name) VALUES
  (1, 'general', 0, 'Общая (ОСН)'),
  (2, 'simplified_income', 1, 'Упрощенная доход (УСН доход)'),
  (3, 'simplified_income_minus_consumption', 2, 'Упрощенная доход минус расход (УСН доход-расход)'),
  (4, 'single_tax_on_imputed_income', 3, 'Единый налог на вмененный доход (ЕНВД)'),
  (5, 'unified_agricultural_tax', 4, 'Единый сельскохозяйственный налог (ЕСХН)'),
  (6, 'patent', 5, 'Патентная система (Патент)');

INSERT INTO good_type (id, key, name) VALUES
  (1, 'folder', 'Папка'),
  (2, 'good', 'Товар');

INSERT INTO good_unit (id, key, value, name, fractional) VALUES
  (1, 'g', 'г', 'грамм (г)', 1),
  (2, 'kilogram', 'кг', 'килограмм (кг)', 1),
  (3, 'milliliter', 'мл', 'миллилитр (мл)', 1),
  (4, 'liter', 'л', 'литр (л)', 1),
  (5, 'centimeter', 'см', 'сантиметр (см)', 1),
  (6, 'meter', 'м', 'метр (м)', 1),
  (7, 'set', 'набор', 'набор', 0),
  (8, 'couple', 'пара', 'пара (2 шт)', 0),
  (9, 'roll', 'рулон', 'рулон', 0),
  (10, 'day', 'сутки', 'сутки', 1),
  (11, 'sht', 'шт', 'штука (шт)', 0),
  (12, 'box', 'ящик', 'ящик', 0),
  (13, 'packaging', 'упак', 'упаковка (упак)', 0),
  (14, 'kit', 'компл', 'комплект (компл)', 0),
  (15, 'unit', 'ед', 'единица (ед)', 0),
  (16, 'square_meter', 'м2', 'метр квадратный (м2)', 1),
  (17, 'cubic_meter', 'м3', 'метр кубический (м3)', 1),
  (18, 'labor_hour', 'трудовой час', 'трудовой час', 1),
  (19, 'ton', 'т', 'тонна (т)', 1);

INSERT INTO document_code (id, key, name) VALUES
  (-8, 'z', 'Z-отчет'),
  (-7, 'x', 'X-отчет'),
  (-6, 'encashment', 'Инкассация наличных'),
  (-5, 'withdrawalCash', 'Изъятие наличных'),
  (-4, 'depositCash', 'Внесение наличных'),
  (-3, 'closeShiftFixationCash', 'Фиксация наличных на конец смены'),
  (-2, 'openShiftFixationCash', 'Фиксация наличных на начало смены'),
  (-1, 'correctionCash', 'Коррекция наличных в кассе'),
  (1, 'fiscalReport', 'Отчет о регистрации'),
  (11, 'fiscalReportCorrection', 'Отчет об изменении параметров регистрации'),
  (2, 'openShift', 'Отчет об открытии смены'),
  (21, 'currentStateReport', 'Отчет о текущем состоянии расчетов'),
  (3, 'receipt', 'Кассовый чек'),
  (31, 'receiptCorrection', 'Кассовый чек коррекции'),
  (4, 'receipt', 'Бланк строгой отчетности'),
  (41, 'receiptCorrection', 'Бланк строгой отчетности коррекции'),
  (5, 'closeShift', 'Отчет о закрытии смены'),
  (6, 'closeArchive', 'Отчет о закрытии фискального накопителя');

INSERT INTO document_operation_type (id, key, name) VALUES
  (1, 'incoming', 'Приход'),
  (2, 'incoming_return', 'Возврат прихода'),
  (3, 'outgo', 'Расход'),
  (4, 'outgo_return', 'Возврат расхода');

INSERT INTO document_correction_type (id, key, name) VALUES
  (0, 'independent', 'Самостоятельно'),
  (1, 'dependent', 'По предписанию');

-- Every migration counts as applied: the tables above are already their end result.
INSERT INTO migrations (migration, applied_at) VALUES
  ('_2018_09_03_111400_create_table_fiscal_drive', datetime()),
  ('_2018_09_03_111600_seed_table_fiscal_drive', datetime()),
  ('_2018_09_03_112000_alter_table_cashbox_add_demo_and_remove_fn_number', datetime()),
  ('_2018_09_03_113100_create_table_document_code', datetime()),
  ('_2018_09_03_113400_seed_table_document_code', datetime()),
  ('_2018_09_03_114500_create_table_document_operation_type', datetime()),
  ('_2018_09_03_114700_seed_table_document_operation_type', datetime()),
  ('_2018_09_03_114800_create_table_document_correction_type', datetime()),
  ('_2018_09_03_114900_seed_table_document_correction_type', datetime()),
  ('_2018_09_03_115000_create_table_document', datetime()),
  ('_2018_09_03_115200_create_table_document_item', datetime()),
  ('_2018_09_06_153600_alter_table_cashbox_add_cash', datetime()),
  ('_2018_09_06_154000_seed_table_document_code_add_new_not_fiscal_document_codes', datetime()),
  ('_2018_10_08_124500_drop_table_migration', datetime()),
  ('_2018_10_26_121600_alter_table_cashbox_add_last', datetime()),
  ('_2018_10_26_122000_alter_table_good_unit_add_active', datetime()),
  ('_2018_10_26_122600_alter_table_good_kind_add_active', datetime()),
  ('_2018_10_26_122700_alter_table_good_sno_add_active', datetime()),
  ('_2018_10_26_122800_alter_table_good_nds_add_active', datetime()),
  ('_2018_10_26_122900_alter_table_agent_type_add_active', datetime()),
  ('_2018_12_25_135000_seed_table_good_nds_add_nds_20', datetime()),
  ('_2018_12_27_123500_alter_table_document_add_amount_nds_20_and_amount_nds_calc_20', datetime()),
  ('_2019_01_10_125000_create_table_ws_document_request', datetime()),
  ('_2019_01_10_125100_create_table_ws_document_response', datetime()),
  ('_2019_01_30_164500_alter_table_cashbox_add_websocket', datetime()),
  ('_2019_02_19_154500_alter_table_ws_document_request_add_attempt', datetime()),
  ('_2019_03_28_140700_drop_table_update', datetime()),
  ('_2019_03_28_193500_recreate_table_cashbox', datetime()),
  ('_2019_03_28_200600_recreate_table_coworker', datetime()),
  ('_2019_07_29_113100_create_index_on_document', datetime()),
  ('_2019_07_29_113200_create_index_on_ws_document', datetime()),
  ('_2020_02_28_150000_update_ws_document_request_with_error_1020', datetime()),
  ('_2021_10_08_143000_alter_table_document_add_ffd', datetime()),
  ('_2021_10_19_133000_create_table_marking_shift_state', datetime()),
  ('_2022_04_12_103000_alter_table_ws_document_request_add_ffd', datetime()),
  ('_2024_06_03_120000_create_index_document_search', datetime()),
  ('_2024_07_01_120000_create_index_document_shift', datetime()),
  ('_2026_12_14_120000_create_table_pending_write', datetime()),
  ('_2026_12_14_220000_create_index_document_shift_counters', datetime());
