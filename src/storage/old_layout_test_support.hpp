#pragma once
// A database file of the layout before the migration list, for the tests of migrating it.

#include <string_view>

namespace storage::test {

// The layout before the migration list: cashbox with fn_number and its unique number index,
// coworker with a single cash box, the dictionaries without `active`, the tables that later
// versions dropped (`migration`, `update`), and no table `migrations`; with a few rows (two cash
// boxes, three coworkers, a good, a setting).
inline constexpr std::string_view old_layout = R"(
CREATE TABLE cashbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  rnm TEXT NOT NULL,
  number TEXT NOT NULL,
  model TEXT,
  inn TEXT,
  code TEXT,
  token TEXT,
  fn_number TEXT
);
CREATE UNIQUE INDEX cashbox_number_uindex ON cashbox (number);
CREATE TABLE role (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL);
CREATE TABLE section (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, parent_id INTEGER NULL, key TEXT NOT NULL, name TEXT NOT NULL);
CREATE INDEX section_parent_id_index ON section (parent_id);
CREATE TABLE coworker (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  cashbox_id INTEGER NULL REFERENCES cashbox (id),
  backoffice_id INTEGER NULL,
  role_id INTEGER NOT NULL REFERENCES role (id),
  firstname TEXT NULL, lastname TEXT NULL, middlename TEXT NULL, login TEXT NULL, phone TEXT NULL, inn TEXT NULL,
  code TEXT NULL,
  def INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
);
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
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, cashbox_id INTEGER NULL, key TEXT NOT NULL, value TEXT NULL,
  CONSTRAINT setting_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);
CREATE UNIQUE INDEX setting_cashbox_id_key_uindex ON setting (cashbox_id, key);
CREATE TABLE agent_type (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, key TEXT NOT NULL, value INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE agent (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, cashbox_id INTEGER NOT NULL, backoffice_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL, agent_name TEXT NULL, agent_operation TEXT NULL, transfer_operator_name TEXT NULL,
  transfer_operator_address TEXT NULL, transfer_operator_inn TEXT NULL,
  CONSTRAINT agent_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id),
  CONSTRAINT agent_agent_type_id_fk FOREIGN KEY (type_id) REFERENCES agent_type (id)
);
CREATE INDEX agent_cashbox_id_index ON agent (cashbox_id);
CREATE INDEX agent_backoffice_id_index ON agent (backoffice_id);
CREATE INDEX agent_type_id_index ON agent (type_id);
CREATE TABLE agent_payment_operator_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, backoffice_id INTEGER NULL, agent_id INTEGER NOT NULL, phone TEXT NULL,
  CONSTRAINT agent_payment_operator_phone_agent_id_fk FOREIGN KEY (agent_id) REFERENCES agent (id)
);
CREATE INDEX agent_payment_operator_phone_backoffice_id_index ON agent_payment_operator_phone (backoffice_id);
CREATE INDEX agent_payment_operator_phone_agent_id_index ON agent_payment_operator_phone (agent_id);
CREATE TABLE agent_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, backoffice_id INTEGER NULL, agent_id INTEGER NOT NULL, phone TEXT NULL,
  CONSTRAINT agent_phone_agent_id_fk FOREIGN KEY (agent_id) REFERENCES agent (id)
);
CREATE INDEX agent_phone_backoffice_id_index ON agent_phone (backoffice_id);
CREATE INDEX agent_phone_agent_id_index ON agent_phone (agent_id);
CREATE TABLE agent_transfer_operator_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, backoffice_id INTEGER NULL, agent_id INTEGER NOT NULL, phone TEXT NULL,
  CONSTRAINT agent_transfer_operator_phone_agent_id_fk FOREIGN KEY (agent_id) REFERENCES agent (id)
);
CREATE INDEX agent_transfer_operator_phone_backoffice_id_index ON agent_transfer_operator_phone (backoffice_id);
CREATE INDEX agent_transfer_operator_phone_agent_id_index ON agent_transfer_operator_phone (agent_id);
CREATE TABLE supplier (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, cashbox_id INTEGER NOT NULL, backoffice_id INTEGER NULL,
  name TEXT NOT NULL, inn TEXT NULL,
  CONSTRAINT supplier_cashbox_id_fk FOREIGN KEY (cashbox_id) REFERENCES cashbox (id)
);
CREATE INDEX supplier_cashbox_id_index ON supplier (cashbox_id);
CREATE INDEX supplier_backoffice_id_index ON supplier (backoffice_id);
CREATE TABLE supplier_phone (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, backoffice_id INTEGER NULL, supplier_id INTEGER NOT NULL, phone TEXT NULL,
  CONSTRAINT supplier_phone_agent_id_fk FOREIGN KEY (supplier_id) REFERENCES supplier (id)
);
CREATE INDEX supplier_phone_backoffice_id_index ON supplier_phone (backoffice_id);
CREATE INDEX supplier_phone_supplier_id_index ON supplier_phone (supplier_id);
CREATE TABLE good_kind (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, key TEXT NOT NULL, value INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE good_nds (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, key TEXT NOT NULL, value INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE good_sno (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, key TEXT NOT NULL, value INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE good_type (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL);
CREATE TABLE good_unit (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, name TEXT NOT NULL,
  fractional INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE good (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, cashbox_id INTEGER NOT NULL, backoffice_id INTEGER NULL,
  type_id INTEGER NOT NULL, parent_id INTEGER NULL, unit_id INTEGER NULL, kind_id INTEGER NULL, name TEXT NOT NULL,
  code TEXT NULL, barcode TEXT NULL, sno_id INTEGER NULL, nds_id INTEGER NULL, purchase_cost INTEGER NULL,
  markup INTEGER NULL, cost INTEGER NULL, agent_id INTEGER NULL, supplier_id INTEGER NULL,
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
CREATE TABLE migration (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE "update" (id INTEGER PRIMARY KEY, version TEXT);

INSERT INTO role (id, key, name) VALUES (1, 'owner', 'o'), (2, 'admin', 'a'), (3, 'cashier', 'c'), (4, 'high_cashier', 'h'), (5, 'user', 'u');
INSERT INTO section (id, parent_id, key, name) VALUES (1, NULL, 'operations', 's1'), (2, 1, 'create_arrival', 's2');
INSERT INTO good_type (id, key, name) VALUES (1, 'folder', 'f'), (2, 'good', 'g');
INSERT INTO good_nds (id, key, value, name) VALUES (1, 'nds_18', 1, '18%'), (2, 'nds_10', 2, '10%'), (3, 'nds_118', 3, '18/118%'),
  (4, 'nds_110', 4, '10/110%'), (5, 'nds_0', 5, '0%'), (6, 'nds_no', 6, 'none');
INSERT INTO good_unit (id, key, value, name, fractional) VALUES (11, 'sht', 'sht', 'sht', 0);
INSERT INTO cashbox (id, rnm, number, model, inn, code, token, fn_number) VALUES
  (1, 'R1', 'N1', 'M', '7700', 'c1', 't1', 'FN-1'),
  (2, 'R2', 'N2', NULL, NULL, NULL, NULL, 'FN-2');
INSERT INTO coworker (id, cashbox_id, role_id, firstname, login, code, def, active) VALUES
  (1, NULL, 1, 'Owner', 'owner', NULL, 1, 1),
  (2, 1, 3, 'Cashier', 'c', '1234', 0, 1),
  (3, 2, 3, 'Other', 'o', '5678', 0, 0);
INSERT INTO coworker_section (coworker_id, section_id) VALUES (1, 1), (2, 2);
INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_x', 'v');
INSERT INTO good (id, cashbox_id, type_id, name, unit_id, nds_id) VALUES (1, 1, 2, 'Tea', 11, 2);
INSERT INTO migration (name) VALUES ('old');
)";

}  // namespace storage::test
