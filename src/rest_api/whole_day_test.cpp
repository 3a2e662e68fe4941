// A whole working day as the service runs it, against the kkt-emulator program over its pty (the
// real serial transport and link session) and a real storage.sqlite: connect and the start-up
// sign-in; an FFD 1.05 registration, shift, receipts and correction, shift closing; the move to
// FFD 1.2 by a re-registration; an FFD 1.2 shift with receipts and a correction, closed with the
// shift's marking flags; and lookups by number. Each shift's cash is recorded at its opening and
// its closing (with the Z report) by the non-fiscal steps. The emulated operator confirms every
// document at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/backend.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/fiscal/write.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_config/test_support.hpp"
#include "kkt_emulator/emulator_program.hpp"
#include "rest_api/storage_routes.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"
#include "storage/queries/marking_shift_state.hpp"
#include "storage/test_support.hpp"

namespace rest_api::whole_day_testing {

using namespace backend::fiscal::testing;
using backend::testing::run_sync;

// A copy of tea2(cost) that keeps every other field of that item and changes only the name.
d2::Item goods2(std::string name, std::uint64_t cost) {
  auto item = tea2(cost);
  item.name = std::move(name);
  return item;
}

// The service of the day: the emulator's pty, a database in a scratch folder, print templates of
// every kind. Members end in reverse order: the service first, then the database thread.
class Day {
 public:
  // Any failure aborts, because gtest's ASSERT macros can only be used in functions returning
  // void.
  Day() {
    std::filesystem::create_directories(dir.path() / "data");
    auto conn = storage::open(dir.path() / "data");
    if (!conn) std::abort();
    auto started = storage::executor::start(std::move(*conn));
    if (!started) std::abort();
    // The thread and the storage handle are held in optionals so they can be filled only after the
    // executor has started.
    thread_.emplace(std::move(started->thread));
    storage_.emplace(std::move(started->storage));
  }

  // The emulator's link must already exist: the device's session is replaced by a serial session
  // over it, synchronously, before the service is built on the config, device and storage.
  void attach(const std::string& link) {
    auto config = std::make_shared<kkt_config::ConfigStore>(dir.path() / "resources", std::vector<std::string>{});
    kkt_device::Device device(config);
    run_sync(device.replace_session(kkt_session::Session::new_serial(link)));
    service.emplace(kind_templates(), config, device, *storage_);
  }

  // Runs the query on the database thread and blocks until it ends. A failure is recorded as a
  // test failure and gives an empty list.
  std::vector<std::string> rows(const std::string& sql) {
    auto r = storage_->run_blocking(
        [&sql](storage::Connection& c) -> storage::DbResult<std::vector<std::string>> { return storage::test::rows(c, sql); });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : std::vector<std::string>{};
  }
  void exec(const std::string& sql) {
    auto r = storage_->run_blocking([&sql](storage::Connection& c) { return c.execute_batch(sql); });
    // ASSERT here only leaves this helper; the test itself goes on.
    ASSERT_TRUE(r.has_value()) << sql;
  }
  // Takes the newest row with this fiscal number. When there is none it gives "no row", so a
  // comparison with a reply fails visibly.
  std::string data_of(std::uint32_t number) {
    auto data = rows("SELECT data FROM document WHERE fiscal_document_number = " + std::to_string(number) +
                     " ORDER BY id DESC LIMIT 1");
    return data.empty() ? std::string("no row") : data.front();
  }
  // -1 marks a missing cashbox row.
  std::int64_t cash() {
    auto r = rows("SELECT cash FROM cashbox WHERE id = 1");
    return r.empty() ? -1 : std::stoll(r.front());
  }

  // FFD 1.05 documents go through backend::fiscal::write_document directly; FFD 1.2 documents go
  // through the storage route.
  std::string write2(std::string body, bool print) {
    return run_sync(backend::fiscal::write_document(*service, std::move(body), print));
  }
  std::string write4(std::string body, bool print) {
    return run_sync(storage_routes::write_document_v4(*service, std::move(body), print));
  }

  // Declared first and so destroyed last, after the service, the storage and the database thread
  // are gone.
  kkt_config::testing::TempDir dir;

 private:
  // thread_ is declared before storage_, so the storage handle is destroyed while the thread still
  // runs.
  std::optional<storage::DbThread> thread_;
  std::optional<storage::Storage> storage_;

 public:
  // Declared last, so it is destroyed first; the test also resets it explicitly before stopping
  // the emulator.
  std::optional<backend::Backend> service;
};

TEST(WholeDay, AShopFromItsFfd105RegistrationThroughTheMoveToFfd12) {
  Day day;
  const auto link = day.dir.path() / "kkt";
  kkt_emulator::testing::EmulatorProgram program({"--link", link.string(), "--auto-confirm"});
  // Waiting for the ready line ensures the pty exists before attach() opens it.
  ASSERT_EQ(program.read_line(), "ready " + link.string() + "\n");
  day.attach(link.string());
  auto& service = *day.service;

  // Connect and the start-up sign-in, as the service starts.
  auto connected = run_sync(service.connect());
  ASSERT_TRUE(connected) << connected.error();
  ASSERT_TRUE(run_sync(service.system_login()));
  ASSERT_EQ(service.session->current().value(), (backend::Current{1, 1}));
  // Seeds a local good (1) with a unit, an agent and a supplier, and a back-office good (2,
  // back-office id 777) with few fields. It also sets the goods sync version 42, which later
  // appears as good_version on good 2's items.
  day.exec(
      "INSERT INTO agent (id, cashbox_id, backoffice_id, type_id) VALUES (1, 1, 501, 1);"
      "INSERT INTO supplier (id, cashbox_id, backoffice_id, name) VALUES (1, 1, 601, 'Поставщик');"
      "INSERT INTO good (id, cashbox_id, backoffice_id, type_id, unit_id, kind_id, name, code, barcode, sno_id, nds_id,"
      " purchase_cost, markup, cost, agent_id, supplier_id) VALUES"
      " (1, 1, NULL, 2, 11, 1, 'Чай местный', 'C-1', '4600000000001', 1, 7, 9000, 20, 10800, 1, 1),"
      " (2, 1, 777, 2, NULL, NULL, 'Кофе', NULL, NULL, NULL, NULL, NULL, NULL, 12000, NULL, NULL);"
      "INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_current_version', '42');");

  // --- FFD 1.05 ---------------------------------------------------------------------------
  auto reply = day.write2(body_of(d2::Document(registration_report<d2::FiscalReport>())), false);
  // Each reply must equal the data stored for the next fiscal number, 1 to 6 in turn.
  EXPECT_EQ(reply, ok_reply(day.data_of(1)));
  reply = day.write2(body_of(d2::Document(shift_report<d2::OpenShift>())), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(2)));

  const std::vector<d2::Row> sold2{goods2("Чай", 100), goods2("Кофе", 150)};
  reply = day.write2(body_of(d2::Document(sale<d2::Receipt, d2::Row>(1, 250, 250, sold2)),
                             R"("items":[1,2],"rrn":"RRN-105")"),
                     true);
  EXPECT_EQ(reply, ok_reply(day.data_of(3)));
  // "items":[null] leaves the item unlinked, and its row keeps the receipt's own name, Tea.
  reply = day.write2(body_of(d2::Document(receipt2(2, 100)), R"("items":[null])"), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(4)));
  // This correction's rrn is not kept: document 5 has a NULL reference_number in the table below.
  reply = day.write2(body_of(d2::Document(correction2(1, 50)), R"("items":[1],"rrn":"ignored")"), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(5)));
  reply = day.write2(body_of(d2::Document(shift_report<d2::CloseShift>())), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(6)));
  // 250 in from document 3, 100 out by document 4 (operation type 2), and 50 in from the
  // correction gives 200.
  EXPECT_EQ(day.cash(), 250 - 100 + 50);

  // --- the move to FFD 1.2 ------------------------------------------------------------------
  auto move = registration_report<d4::FiscalReportCorrection>();
  // The re-registration is sent with correction reason code 21.
  move.correctionReasonCodes = std::vector<std::uint32_t>{21};
  reply = day.write4(body_of(d4::Document(move)), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(7)));
  auto versions = run_sync(service.kkt.fs_get_ffd_version());
  // The result must hold a value, and that value must itself be present.
  ASSERT_TRUE(versions && *versions) << "the drive reports its version";
  EXPECT_EQ((*versions)->current, 4);
  // FFD 1.05 is refused from now on.
  EXPECT_EQ(day.write2(body_of(d2::Document(shift_report<d2::OpenShift>())), false),
            error_reply(5000, "Неподдерживаемая версия ФФД ФН."));

  // --- FFD 1.2 ------------------------------------------------------------------------------
  reply = day.write4(body_of(d4::Document(shift_report<d4::OpenShift>())), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(8)));
  // The text row lies between the two goods, yet "items":[1,2] link only the goods: document 9
  // gets item rows for goods 1 and 2.
  const std::vector<d4::Row> sold4{kt::goods("Чай", 100), d4::Text{"Спасибо"}, kt::goods("Кофе", 150)};
  // Of the total 250, 200 is cash and 50 electronic, as document 9's row shows.
  reply = day.write4(body_of(d4::Document(sale<d4::Receipt, d4::Row>(1, 250, 200, sold4)),
                             R"("items":[1,2],"rrn":"RRN-12")"),
                     true);
  EXPECT_EQ(reply, ok_reply(day.data_of(9)));
  reply = day.write4(body_of(d4::Document(correction4(3, 30)), R"("items":[2],"rrn":"RRN-C")"), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(10)));
  // 200 carried in at the opening, plus 200 in cash from document 9, minus the correction's 30
  // (operation type 3), gives 370, the closing cash recorded below.
  EXPECT_EQ(day.cash(), 200 + 200 - 30);

  // The shift's marking faults, as the code checks and the operator's notifications raise them.
  ASSERT_TRUE(run_sync(storage::marking_shift_state::merge(service.storage, 1, {.tag2112_bit1 = true})));
  ASSERT_TRUE(run_sync(storage::marking_shift_state::merge(service.storage, 1, {.tag2113_bit1 = true})));
  reply = day.write4(body_of(d4::Document(shift_report<d4::CloseShift>())), false);
  EXPECT_EQ(reply, ok_reply(day.data_of(11)));
  const auto closing = nlohmann::json::parse(day.data_of(11))["closeShift"];
  EXPECT_EQ(closing["invalidMarkingCodeSigns"], 2);
  EXPECT_EQ(closing["invalidRequestOrNotificationSigns"], 2);
  EXPECT_EQ(day.rows("SELECT tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 FROM marking_shift_state"),
            std::vector<std::string>{"0|0|0|0"});

  // --- what the database keeps ---------------------------------------------------------------
  EXPECT_EQ(day.rows("SELECT fiscal_document_number, ffd, code_id, shift_number, operation_type_id, "
                     "correction_type_id, amount_cash, amount_electronic, amount_total, reference_number, "
                     "cashbox_id, fiscal_drive_id, coworker_id FROM document ORDER BY id"),
            (std::vector<std::string>{
                "1|2|1|NULL|NULL|NULL|0|0|0|NULL|1|1|2",
                "2|2|2|1|NULL|NULL|0|0|0|NULL|1|1|2",
                "NULL|NULL|-2|1|NULL|NULL|0|0|0|NULL|1|1|2",  // the opening cash
                "3|2|3|1|1|NULL|250|0|250|RRN-105|1|1|2",
                "4|2|3|1|2|NULL|100|0|100|NULL|1|1|2",
                "5|2|31|1|1|0|50|0|50|NULL|1|1|2",
                "NULL|NULL|-3|1|NULL|NULL|200|0|0|NULL|1|1|2",  // the closing cash and the Z report,
                "NULL|NULL|-8|1|NULL|NULL|0|0|0|NULL|1|1|2",    // before the drive closes the shift
                "6|2|5|1|NULL|NULL|0|0|0|NULL|1|1|2",
                "7|4|11|NULL|NULL|NULL|0|0|0|NULL|1|1|2",
                "8|4|2|2|NULL|NULL|0|0|0|NULL|1|1|2",
                "NULL|NULL|-2|2|NULL|NULL|200|0|0|NULL|1|1|2",
                "9|4|3|2|1|NULL|200|50|250|RRN-12|1|1|2",
                "10|4|31|2|3|0|30|0|30|RRN-C|1|1|2",
                "NULL|NULL|-3|2|NULL|NULL|370|0|0|NULL|1|1|2",
                "NULL|NULL|-8|2|NULL|NULL|0|0|0|NULL|1|1|2",
                "11|4|5|2|NULL|NULL|0|0|0|NULL|1|1|2",
            }));
  // A local good is stored with its unit, name, cost and the agent's and supplier's back-office
  // ids (501, 601). A back-office good is stored only with its id, back-office id 777 and version
  // 42.
  EXPECT_EQ(day.rows("SELECT d.fiscal_document_number, i.good_id, i.good_backoffice_id, i.good_version, "
                     "i.good_unit_id, i.good_name, i.good_cost, i.good_agent_backoffice_id, "
                     "i.good_supplier_backoffice_id FROM document_item i JOIN document d ON d.id = i.document_id "
                     "ORDER BY i.id"),
            (std::vector<std::string>{
                "3|1|NULL|NULL|11|Чай местный|10800|501|601",
                "3|2|777|42|NULL|NULL|NULL|NULL|NULL",
                "4|NULL|NULL|NULL|NULL|Tea|NULL|NULL|NULL",
                "9|1|NULL|NULL|11|Чай местный|10800|501|601",
                "9|2|777|42|NULL|NULL|NULL|NULL|NULL",
                "10|2|777|42|NULL|NULL|NULL|NULL|NULL",
            }));

  // --- lookups by number ---------------------------------------------------------------------
  auto stored = run_sync(service.document_by_number(9));
  ASSERT_TRUE(stored && *stored) << (stored ? "none" : stored.error().text());
  EXPECT_TRUE(std::holds_alternative<d4::Document>(**stored));
  // Deleting number 3 and its items means the next lookup cannot find it in the document table.
  day.exec("DELETE FROM document_item WHERE document_id = (SELECT id FROM document WHERE fiscal_document_number = 3);"
           "DELETE FROM document WHERE fiscal_document_number = 3;");
  // The lookup still succeeds: it yields an FFD 1.05 document and adds a new row for number 3
  // after 9, with a NULL reference_number. The count stays at 17.
  auto from_register = run_sync(service.document_by_number(3));
  ASSERT_TRUE(from_register && *from_register) << (from_register ? "none" : from_register.error().text());
  EXPECT_TRUE(std::holds_alternative<d2::Document>(**from_register));
  EXPECT_EQ(day.rows("SELECT fiscal_document_number, ffd, code_id, amount_total, reference_number FROM document "
                     "WHERE fiscal_document_number IN (3, 9) ORDER BY id"),
            (std::vector<std::string>{"9|4|3|250|RRN-12", "3|2|3|250|NULL"}));
  EXPECT_EQ(day.rows("SELECT count(*) FROM document"), std::vector<std::string>{"17"});

  // The service is torn down before the emulator stops, and the emulator must then exit with
  // status 0.
  day.service.reset();
  EXPECT_EQ(program.stop(), 0);
}

}  // namespace rest_api::whole_day_testing
