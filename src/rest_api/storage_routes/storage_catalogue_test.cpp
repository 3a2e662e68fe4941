// The goods catalogue of the "Storage" group over HTTP on loopback, the service wired as it runs
// (the emulator on its pty, the service's own storage.sqlite): the dictionaries, the goods tree,
// the edits of goods and groups with their rules, the cashier list and the reference numbers of
// stored documents.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"

namespace rest_api::storage_routes::detail_catalogue_test {

using testing::Exchange;
using testing::StorageService;
using Lines = std::vector<std::string>;

// The reply of a command that needs a connected cash box when the session has none.
constexpr std::string_view kNotConnected = R"({"status":"error","code":1,"reason":"Требуется подключение к кассе."})";
// The reply to a body the reader refuses.
constexpr std::string_view kUnreadable = R"({"status":"error","code":20,"reason":"Ошибка десериализации"})";
// The reply of a successful create, update or delete.
constexpr std::string_view kTrue = R"({"status":"ok","response":true})";
constexpr std::string_view kEmptyList = R"({"status":"ok","response":[]})";
// The reference number reply when no document or no number is found.
constexpr std::string_view kOkNull = R"({"status":"ok","response":null})";

// Builds a code 1 error reply. The reason is spliced in as it stands, which is enough for the
// texts used here, since none holds a quote or backslash.
std::string refused(std::string_view text) {
  return R"({"status":"error","code":1,"reason":")" + std::string(text) + R"("})";
}

// The dictionaries as the seeded database holds them.
const std::string kNds =
    R"({"status":"ok","response":[{"id":7,"value":1,"title":"20%"},{"id":2,"value":2,"title":"10%"},)"
    R"({"id":8,"value":3,"title":"20/120%"},{"id":4,"value":4,"title":"10/110%"},{"id":5,"value":5,"title":"0%"},)"
    R"({"id":6,"value":6,"title":"НДС не облагается"}]})";
const std::string kSno =
    R"j({"status":"ok","response":[{"id":1,"value":0,"title":"Общая (ОСН)"},)j"
    R"j({"id":2,"value":1,"title":"Упрощенная доход (УСН доход)"},)j"
    R"j({"id":3,"value":2,"title":"Упрощенная доход минус расход (УСН доход-расход)"},)j"
    R"j({"id":4,"value":3,"title":"Единый налог на вмененный доход (ЕНВД)"},)j"
    R"j({"id":5,"value":4,"title":"Единый сельскохозяйственный налог (ЕСХН)"},)j"
    R"j({"id":6,"value":5,"title":"Патентная система (Патент)"}]})j";
const std::string kAgentTypes =
    R"({"status":"ok","response":[{"id":1,"value":0,"title":"Банковский платежный агент"},)"
    R"({"id":2,"value":1,"title":"Банковский платежный субагент"},{"id":3,"value":2,"title":"Платежный агент"},)"
    R"({"id":4,"value":3,"title":"Платежный субагент"},{"id":5,"value":4,"title":"Поверенный"},)"
    R"({"id":6,"value":5,"title":"Комиссионер"},{"id":7,"value":6,"title":"Иной агент"}]})";
const std::string kKinds =
    R"({"status":"ok","response":[{"id":1,"value":1,"title":"Товар"},{"id":3,"value":3,"title":"Работа"},)"
    R"({"id":4,"value":4,"title":"Услуга"},{"id":5,"value":5,"title":"Ставка азартной игры"},)"
    R"({"id":6,"value":6,"title":"Выигрыш азартной игры"},{"id":7,"value":7,"title":"Лотерейный билет"},)"
    R"({"id":8,"value":8,"title":"Выигрыш лотереи"},{"id":9,"value":9,"title":"Предоставление РИД"},)"
    R"({"id":10,"value":10,"title":"Платеж, Выплата"},{"id":11,"value":11,"title":"Агентское вознаграждение"},)"
    R"({"id":12,"value":12,"title":"Составной предмет расчета"},)"
    R"({"id":13,"value":13,"title":"Иной предмет расчета"}]})";
// Units add "fractional", which the dictionary test shows is true only where the column holds 1.
const std::string kUnits =
    R"j({"status":"ok","response":[{"id":1,"value":"г","title":"грамм (г)","fractional":true},)j"
    R"j({"id":2,"value":"кг","title":"килограмм (кг)","fractional":true},)j"
    R"j({"id":3,"value":"мл","title":"миллилитр (мл)","fractional":true},)j"
    R"j({"id":4,"value":"л","title":"литр (л)","fractional":true},)j"
    R"j({"id":5,"value":"см","title":"сантиметр (см)","fractional":true},)j"
    R"j({"id":6,"value":"м","title":"метр (м)","fractional":true},)j"
    R"j({"id":7,"value":"набор","title":"набор","fractional":false},)j"
    R"j({"id":8,"value":"пара","title":"пара (2 шт)","fractional":false},)j"
    R"j({"id":9,"value":"рулон","title":"рулон","fractional":false},)j"
    R"j({"id":10,"value":"сутки","title":"сутки","fractional":true},)j"
    R"j({"id":11,"value":"шт","title":"штука (шт)","fractional":false},)j"
    R"j({"id":12,"value":"ящик","title":"ящик","fractional":false},)j"
    R"j({"id":13,"value":"упак","title":"упаковка (упак)","fractional":false},)j"
    R"j({"id":14,"value":"компл","title":"комплект (компл)","fractional":false},)j"
    R"j({"id":15,"value":"ед","title":"единица (ед)","fractional":false},)j"
    R"j({"id":16,"value":"м2","title":"метр квадратный (м2)","fractional":true},)j"
    R"j({"id":17,"value":"м3","title":"метр кубический (м3)","fractional":true},)j"
    R"j({"id":18,"value":"трудовой час","title":"трудовой час","fractional":true},)j"
    R"j({"id":19,"value":"т","title":"тонна (т)","fractional":true}]})j";

// One dictionary command and its expected reply, held by pointer to the strings above.
struct Dictionary {
  const char* command;
  const std::string* reply;
};
// The five GET dictionaries, checked both with and without a connected cash box.
const Dictionary kDictionaries[] = {
    {"readGoodMeasures", &kUnits}, {"readGoodTypes", &kKinds},      {"readNDS", &kNds},
    {"readSNO", &kSno},            {"readAgentTypes", &kAgentTypes},
};

// A cash box of another owner, for rows that must not be found.
constexpr std::int64_t kOtherCashbox = 9201;

class StorageCatalogue : public ::testing::Test {
 protected:
  // One service for the suite. The other owner's cash box is added once, so rows can be stored in
  // it as ones that must never be found.
  static void SetUpTestSuite() {
    service_ = std::make_unique<StorageService>();
    if (service_->ready()) {
      service_->exec("INSERT OR IGNORE INTO cashbox (id, number) VALUES (" + std::to_string(kOtherCashbox) +
                     ", 'other')");
    }
  }
  static void TearDownTestSuite() { service_.reset(); }

  // Every test starts with no goods at all, whatever the test before it left.
  void SetUp() override {
    ASSERT_TRUE(service_->ready()) << service_->failure();
    service().exec("DELETE FROM good");
  }

  static StorageService& service() { return *service_; }
  // The current cash box id as SQL text; value() throws std::bad_optional_access when the session
  // has no cash box.
  static std::string cashbox() { return std::to_string(service().backend().session->current().value().cashbox_id); }

  // Five rows: group 201 "Напитки" > group 202 "Соки" and goods item 203 "Вода"; goods item 204
  // "Хлеб" at the top; group 205 of another cash box.
  static void five_rows() {
    // Deletes first, so it can follow other inserts in the same test. Type 1 rows are groups and
    // type 2 rows goods items, as the readGoods reply shows.
    const auto box = cashbox();
    service().exec(
        "DELETE FROM good;"
        "INSERT INTO good (id, cashbox_id, backoffice_id, type_id, parent_id, name) VALUES"
        " (201, " + box + ", 71, 1, NULL, 'Напитки'), (202, " + box + ", NULL, 1, 201, 'Соки'),"
        " (205, " + std::to_string(kOtherCashbox) + ", NULL, 1, NULL, 'Чужая');"
        "INSERT INTO good (id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode,"
        " sno_id, nds_id, purchase_cost, markup, cost) VALUES"
        " (203, " + box + ", 73, 2, 201, 11, 1, 'Вода', 'A-3', '4600000000003', 1, 7, 3000, 500, 5000),"
        " (204, " + box + ", NULL, 2, NULL, 11, 1, 'Хлеб', NULL, NULL, NULL, NULL, NULL, NULL, 4500);");
  }

  // Every column of every row in id order, the before-and-after picture used by the refusal test.
  static std::vector<std::string> goods() {
    return service().rows("SELECT * FROM good ORDER BY id");
  }
  // One row by id, or "no row" from StorageService::row.
  static std::string good(std::int64_t id) { return service().row("SELECT * FROM good WHERE id = " + std::to_string(id)); }

  static std::unique_ptr<StorageService> service_;
};

std::unique_ptr<StorageService> StorageCatalogue::service_;

TEST_F(StorageCatalogue, DictionariesListTheirActiveRowsInOrder) {
  // Each dictionary is fetched with GET. Its log holds one line, the request with its reply, and
  // no separate request line.
  for (const auto& d : kDictionaries) {
    SCOPED_TRACE(d.command);
    const auto got = service().get(std::string("/Storage/") + d.command);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.content_type, "application/json");
    EXPECT_EQ(got.body, *d.reply);
    EXPECT_EQ(got.log, Lines{std::string("GET /Storage/") + d.command + " -> " + *d.reply});
  }
  // The goods kinds, never the two goods types.
  EXPECT_EQ(kKinds.find("Папка"), std::string::npos);
  // A query string is no part of the command.
  EXPECT_EQ(service().get("/Storage/readNDS?x=1").body, kNds);

  // The retired 18 % rates stay out even when active; a switched-off row is not listed.
  service().exec("UPDATE good_nds SET active = 1 WHERE key IN ('nds_18', 'nds_118'); UPDATE good_nds SET active = 0"
                 " WHERE key = 'nds_0';");
  // The reply is read before the rows are restored, and the restore comes before the check. A
  // failed expectation therefore still leaves the shared database as the other tests need it.
  const auto nds = service().get("/Storage/readNDS").body;
  service().exec("UPDATE good_nds SET active = 1 WHERE key = 'nds_0'");
  // The same list without the nds_0 entry (id 5) and without the 18 % rows.
  EXPECT_EQ(nds, R"({"status":"ok","response":[{"id":7,"value":1,"title":"20%"},{"id":2,"value":2,"title":"10%"},)"
                 R"({"id":8,"value":3,"title":"20/120%"},{"id":4,"value":4,"title":"10/110%"},)"
                 R"({"id":6,"value":6,"title":"НДС не облагается"}]})");

  // Only 1 makes a unit fractional.
  service().exec("UPDATE good_unit SET fractional = 2 WHERE id = 2");
  // Read with kilograms set to 2, then restored; the entry must say false.
  const auto units = service().get("/Storage/readGoodMeasures").body;
  service().exec("UPDATE good_unit SET fractional = 1 WHERE id = 2");
  EXPECT_NE(units.find(R"j({"id":2,"value":"кг","title":"килограмм (кг)","fractional":false})j"), std::string::npos)
      << units;

  // A dictionary without an active row.
  service().exec("UPDATE agent_type SET active = 0");
  // With every agent type switched off the reply is an empty list, not an error.
  const auto none = service().get("/Storage/readAgentTypes").body;
  service().exec("UPDATE agent_type SET active = 1");
  EXPECT_EQ(none, kEmptyList);
}

TEST_F(StorageCatalogue, AFailedDictionaryReadIsADatabaseError) {
  // Renaming the table away makes the query fail; it is renamed back before the checks.
  service().exec("ALTER TABLE good_sno RENAME TO good_sno_away");
  const auto got = service().get("/Storage/readSNO");
  service().exec("ALTER TABLE good_sno_away RENAME TO good_sno");
  // The database error reply is code 1 with appended details whose text is not pinned.
  EXPECT_TRUE(got.body.starts_with(R"({"status":"error","code":1,"reason":"Ошибка БД","details":)")) << got.body;
  EXPECT_EQ(got.log, Lines{"GET /Storage/readSNO -> " + got.body});
}

TEST_F(StorageCatalogue, GoodsAreReadAsATreeOfTheCashBox) {
  // SetUp emptied the table, so the tree is an empty list.
  EXPECT_EQ(service().get("/Storage/readGoods").body, kEmptyList);

  const auto box = cashbox();
  // Supplier and agent 900 are what row 206 points to as provider and paymentAgent.
  service().exec(
      "INSERT OR IGNORE INTO supplier (id, cashbox_id, name) VALUES (900, " + box + ", 'Поставщик');"
      "INSERT OR IGNORE INTO agent (id, cashbox_id, backoffice_id, type_id) VALUES (900, " + box + ", 1, 1);");
  five_rows();
  service().exec(
      "INSERT INTO good (id, cashbox_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, nds_id,"
      " purchase_cost, markup, cost, agent_id, supplier_id) VALUES"
      " (206, " + box + ", 2, 202, 2, 3, 'Сок \"Сад\"', 'A-6', '4600000000006', 2, 8, NULL, 0, 12050, 900, 900);");
  // The goods rows show the mapping. productType is kind_id, article is code, productCode is
  // barcode, unit is unit_id, taxationTypes is sno_id and nds is nds_id. sum and price are both
  // cost, extraSum is markup, purchase is purchase_cost, provider is supplier_id and paymentAgent
  // is agent_id. A NULL column leaves its key out, as 204 shows; groupId and purchase are the
  // exceptions and are written as null.
  const std::string water =
      R"({"id":203,"group":false,"name":"Вода","groupId":201,"productType":1,"article":"A-3",)"
      R"("productCode":"4600000000003","unit":11,"taxationTypes":1,"nds":7,"sum":5000,"price":5000,"extraSum":500,)"
      R"("purchase":3000,"child":[]})";
  const std::string juice =
      R"({"id":206,"group":false,"name":"Сок \"Сад\"","groupId":202,"productType":3,"article":"A-6",)"
      R"("productCode":"4600000000006","unit":2,"taxationTypes":2,"nds":8,"sum":12050,"price":12050,"extraSum":0,)"
      R"("purchase":null,"provider":900,"paymentAgent":900,"child":[]})";
  // Groups carry only id, group, name, groupId, purchase and child. Children nest under their
  // parent, 206 under 202 under 201.
  const std::string tree =
      R"([{"id":201,"group":true,"name":"Напитки","groupId":null,"purchase":null,"child":[)"
      R"({"id":202,"group":true,"name":"Соки","groupId":201,"purchase":null,"child":[)" + juice + "]}," + water +
      R"(]},{"id":204,"group":false,"name":"Хлеб","groupId":null,"productType":1,"unit":11,"sum":4500,"price":4500,)"
      R"("purchase":null,"child":[]}])";
  const auto got = service().get("/Storage/readGoods");
  EXPECT_EQ(got.body, R"({"status":"ok","response":)" + tree + "}");
  EXPECT_EQ(got.log, Lines{"GET /Storage/readGoods -> " + got.body});
  // The group of the other cash box is no part of it.
  EXPECT_EQ(got.body.find("Чужая"), std::string::npos);

  // Without the "folder" goods type no tree can be told apart.
  service().exec("UPDATE good_type SET key = 'folder_away' WHERE key = 'folder'");
  // Read with the folder key renamed, then restored, then checked.
  const auto broken = service().get("/Storage/readGoods").body;
  service().exec("UPDATE good_type SET key = 'folder' WHERE key = 'folder_away'");
  EXPECT_TRUE(broken.starts_with(R"({"status":"error","code":1,"reason":"Ошибка БД","details":)")) << broken;
}

// One POST: command, body and the exact reply expected.
struct EditCase {
  const char* command;
  std::string body;
  std::string reply;
};

TEST_F(StorageCatalogue, EveryRuleRefusesWithItsTextAndWritesNothing) {
  // The cases show the order of checks: an absent id is reported before a bad groupId, and a row
  // of the other cash box counts as not found. A goods item cannot parent an updated item,
  // although the next test shows it may parent a created one. A group cannot move below itself or
  // its own subgroup. A missing or null name, a wrong type, a repeated key and a non-object body
  // are all unreadable.
  const std::vector<EditCase> cases = {
      {"createGood", R"({"name":"x","groupId":999})", refused("Не найдена родительская группа товаров")},
      {"createGood", R"({"name":"x","groupId":205})", refused("Не найдена родительская группа товаров")},
      {"createGoodGroup", R"({"name":"x","groupId":999})", refused("Не найдена родительская группа товаров")},
      {"createGoodGroup", R"({"name":"x","groupId":205})", refused("Не найдена родительская группа товаров")},
      {"updateGood", R"({"name":"x"})", refused("Не определен идентификатор редактируемого товара")},
      {"updateGood", R"({"id":null,"name":"x","groupId":999})",
       refused("Не определен идентификатор редактируемого товара")},
      {"updateGood", R"({"id":999,"name":"x"})", refused("Не найден редактируемый товар")},
      {"updateGood", R"({"id":205,"name":"x"})", refused("Не найден редактируемый товар")},
      {"updateGood", R"({"id":203,"name":"x","groupId":203})", refused("Товар не может быть помещен сам в себя")},
      {"updateGood", R"({"id":203,"name":"x","groupId":999})",
       refused("Не найдена группа, в которую помещается товар")},
      {"updateGood", R"({"id":203,"name":"x","groupId":205})",
       refused("Не найдена группа, в которую помещается товар")},
      {"updateGood", R"({"id":203,"name":"x","groupId":204})",
       refused("Товар может быть помещен только в группу товаров")},
      {"deleteGood", "{}", refused("Не определен идентификатор удаляемого товара")},
      {"deleteGood", R"({"id":null})", refused("Не определен идентификатор удаляемого товара")},
      {"deleteGood", R"({"id":999})", refused("Не найден удаляемый товар")},
      {"deleteGood", R"({"id":205})", refused("Не найден удаляемый товар")},
      {"deleteGood", R"({"id":201})", refused("Передан идентификатор группы, а не товара")},
      {"updateGoodGroup", R"({"name":"x","groupId":201})",
       refused("Не определен идентификатор редактируемой группы товаров")},
      {"updateGoodGroup", R"({"id":999,"name":"x"})", refused("Не найдена редактируемая группа товаров")},
      {"updateGoodGroup", R"({"id":205,"name":"x"})", refused("Не найдена редактируемая группа товаров")},
      {"updateGoodGroup", R"({"id":201,"name":"x","groupId":201})",
       refused("Группа товаров не может быть родительской для самой себя")},
      {"updateGoodGroup", R"({"id":202,"name":"x","groupId":999})", refused("Не найдена родительская группа товаров")},
      {"updateGoodGroup", R"({"id":202,"name":"x","groupId":203})",
       refused("Группа товар может быть помещена только в другую группу товаров")},
      // Below its own subgroup: the tree would close into a ring.
      {"updateGoodGroup", R"({"id":201,"name":"x","groupId":202})",
       refused("Группа товаров не может быть родительской для самой себя")},
      {"deleteGoodGroup", "{}", refused("Не определен идентификатор удаляемой группы")},
      {"deleteGoodGroup", R"({"id":999})", refused("Не найдена удаляемая группа")},
      {"deleteGoodGroup", R"({"id":205})", refused("Не найдена удаляемая группа")},
      {"deleteGoodGroup", R"({"id":203})", refused("Передан идентификатор товара, а не группы")},
      // Unreadable bodies: no "name", a wrong type, a key twice, not JSON.
      {"createGood", R"({"id":1})", std::string(kUnreadable)},
      {"updateGood", R"({"id":203,"name":null})", std::string(kUnreadable)},
      {"createGoodGroup", R"({"groupId":201})", std::string(kUnreadable)},
      {"updateGoodGroup", R"({"id":201})", std::string(kUnreadable)},
      {"createGood", R"({"name":"x","sum":"1"})", std::string(kUnreadable)},
      {"deleteGood", R"({"id":203,"id":204})", std::string(kUnreadable)},
      {"deleteGoodGroup", "201", std::string(kUnreadable)},
      {"deleteGood", "", std::string(kUnreadable)},
  };
  // All cases run against the five rows, and after each one the whole table must be as it was.
  five_rows();
  const auto before = goods();
  ASSERT_EQ(before.size(), 5u);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    const auto got = service().post(std::string("/Storage/") + c.command, c.body);
    // Refusals come with status 200, as do all replies here except malformed reference arguments.
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, c.reply);
    // A POST logs two lines: the request with its body, then the request with its reply.
    EXPECT_EQ(got.log, (Lines{std::string("POST /Storage/") + c.command + " " + c.body,
                              std::string("POST /Storage/") + c.command + " -> " + c.reply}));
    // Only refused bodies leave a reader message.
    if (c.reply == kUnreadable) {
      ASSERT_EQ(got.reader_log.size(), 1u);
      EXPECT_TRUE(got.reader_log[0].starts_with("deserialization error: ")) << got.reader_log[0];
    }
    EXPECT_EQ(goods(), before);
  }
}

TEST_F(StorageCatalogue, CreatedRowsTakeTheirColumnsFromTheBody) {
  five_rows();
  const auto box = cashbox();
  // The given id is not used; a goods item is taken as parent.
  auto got = service().post("/Storage/createGood",
                            R"({"id":777,"name":"Пакет","groupId":204,"productType":1,"article":"P-1",)"
                            R"("productCode":"2000000000015","unit":11,"taxationTypes":2,"nds":6,"sum":500,)"
                            R"("extraSum":20,"purchase":300})");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(service().row("SELECT count(*) FROM good WHERE id = 777"), "0");
  // Columns in order: cash box, no back-office id, type 2 for a goods item, parent 204, unit 11,
  // kind 1 from productType, code, barcode, sno 2, nds 6, purchase 300, markup 20 and cost 500,
  // then NULL agent and supplier.
  EXPECT_EQ(service().row("SELECT cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode,"
                          " sno_id, nds_id, purchase_cost, markup, cost, agent_id, supplier_id FROM good"
                          " WHERE name = 'Пакет'"),
            box + "|NULL|2|204|11|1|Пакет|P-1|2000000000015|2|6|300|20|500|NULL|NULL");

  // A name alone gives a top-level goods item with NULL cost.
  got = service().post("/Storage/createGood", R"({"name":"Просто"})");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(service().row("SELECT cashbox_id, type_id, parent_id, cost FROM good WHERE name = 'Просто'"),
            box + "|2|NULL|NULL");

  // A group gets its name and parent only; it may stand below a goods item too.
  got = service().post("/Storage/createGoodGroup", R"({"id":5,"name":"Новая","groupId":203})");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(service().row("SELECT id = 5, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, code, barcode,"
                          " sno_id, nds_id, purchase_cost, markup, cost FROM good WHERE name = 'Новая'"),
            "0|" + box + "|NULL|1|203|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL");
  // The array form is id, name and groupId by position; a text in the unused id slot is still
  // refused.
  got = service().post("/Storage/createGoodGroup", R"(["ignored id","Верхняя",null])");
  EXPECT_EQ(got.body, kUnreadable);
  got = service().post("/Storage/createGoodGroup", R"([null,"Верхняя",null])");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(service().row("SELECT type_id, parent_id FROM good WHERE name = 'Верхняя'"), "1|NULL");
}

TEST_F(StorageCatalogue, AnUpdateReplacesTheWholeRowAndAnUnchangedOneWritesNothing) {
  five_rows();
  // The trigger counts every updated good row, so the counter tells whether a request wrote.
  service().exec(
      "CREATE TABLE good_writes (n INTEGER NOT NULL); INSERT INTO good_writes VALUES (0);"
      "CREATE TRIGGER good_writes_count AFTER UPDATE ON good BEGIN UPDATE good_writes SET n = n + 1; END;");
  const auto writes = [] { return service().row("SELECT n FROM good_writes"); };

  // The stored row sent back as it is: nothing is written.
  auto got = service().post("/Storage/updateGood",
                            R"({"id":203,"name":"Вода","groupId":201,"productType":1,"article":"A-3",)"
                            R"("productCode":"4600000000003","unit":11,"taxationTypes":1,"nds":7,"sum":5000,)"
                            R"("extraSum":500,"purchase":300,"provider":null})");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(writes(), "1");  // "purchase" differs: one write
  // Purchase is 300 after the last write, so this body now equals the stored row and nothing is
  // written. An absent provider and a null one count the same.
  got = service().post("/Storage/updateGood",
                       R"({"id":203,"name":"Вода","groupId":201,"productType":1,"article":"A-3",)"
                       R"("productCode":"4600000000003","unit":11,"taxationTypes":1,"nds":7,"sum":5000,)"
                       R"("extraSum":500,"purchase":300})");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(writes(), "1");
  // A group sent back as stored is not written either.
  got = service().post("/Storage/updateGoodGroup", R"({"id":202,"name":"Соки","groupId":201})");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(writes(), "1");

  // Absent keys clear their columns; no "groupId" moves the item to the top. The cash box, the
  // back-office id and the type stay.
  got = service().post("/Storage/updateGood", R"({"id":203,"name":"Вода 2"})");
  EXPECT_EQ(got.body, kTrue);
  // SELECT * order is id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name,
  // code, barcode, sno_id, nds_id, purchase_cost, markup, cost, agent_id, supplier_id.
  EXPECT_EQ(good(203), "203|" + cashbox() + "|73|2|NULL|NULL|NULL|Вода 2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL");
  EXPECT_EQ(writes(), "2");

  // updateGood rewrites a group's columns too (it stays a group).
  got = service().post("/Storage/updateGood", R"({"id":202,"name":"Соки","groupId":201,"sum":1})");
  EXPECT_EQ(got.body, kTrue);
  // Cost 1 comes from "sum", and type_id stays 1.
  EXPECT_EQ(good(202), "202|" + cashbox() + "|NULL|1|201|NULL|NULL|Соки|NULL|NULL|NULL|NULL|NULL|NULL|1|NULL|NULL");

  // updateGoodGroup renames and moves a goods item, keeping its other columns.
  got = service().post("/Storage/updateGoodGroup", R"({"id":204,"name":"Батон","groupId":202})");
  EXPECT_EQ(got.body, kTrue);
  // Unit 11, kind 1 and cost 4500 survive; only name and parent change.
  EXPECT_EQ(good(204), "204|" + cashbox() + "|NULL|2|202|11|1|Батон|NULL|NULL|NULL|NULL|NULL|NULL|4500|NULL|NULL");
  // No "groupId": to the top level.
  got = service().post("/Storage/updateGoodGroup", R"({"id":202,"name":"Соки"})");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(service().row("SELECT parent_id FROM good WHERE id = 202"), "NULL");
  // Writes counted so far: the purchase change, the cleared row, the group rewrite, the rename of
  // 204 and this move.
  EXPECT_EQ(writes(), "5");

  // Dropped so no later test meets the trigger.
  service().exec("DROP TRIGGER good_writes_count; DROP TABLE good_writes;");
}

TEST_F(StorageCatalogue, DeletesRemoveAGoodsItemOrAWholeSubtree) {
  five_rows();
  const auto box = cashbox();
  // 206 and 208 are goods items and 207 is a subgroup of 202 holding 208, so deleting 201 must
  // reach three levels down.
  service().exec("INSERT INTO good (id, cashbox_id, type_id, parent_id, name) VALUES (206, " + box +
                 ", 2, 202, 'Яблочный'), (207, " + box + ", 1, 202, 'Свежие'), (208, " + box +
                 ", 2, 207, 'Морковный');");
  EXPECT_EQ(service().post("/Storage/deleteGood", R"({"id":204})").body, kTrue);
  EXPECT_EQ(service().row("SELECT count(*) FROM good WHERE id = 204"), "0");

  // 201 takes 202, 203, 206, 207 and 208 with it, while 205 of the other cash box stays.
  EXPECT_EQ(service().post("/Storage/deleteGoodGroup", R"({"id":201})").body, kTrue);
  EXPECT_EQ(service().rows("SELECT id FROM good ORDER BY id"), Lines{"205"});
}

TEST_F(StorageCatalogue, AGroupIsNeverMovedBelowItself) {
  // SetUp emptied the table, so these rows are the only goods.
  const auto box = cashbox();
  // A > B > C, D at the top.
  service().exec("INSERT INTO good (id, cashbox_id, type_id, parent_id, name) VALUES (301, " + box +
                 ", 1, NULL, 'A'), (302, " + box + ", 1, 301, 'B'), (303, " + box + ", 1, 302, 'C'), (304, " + box +
                 ", 1, NULL, 'D');");
  const auto before = goods();
  // 303 is 301's grandchild and 302 its child. Both moves are refused, and neither the name nor
  // the parent changes.
  auto got = service().post("/Storage/updateGoodGroup", R"({"id":301,"name":"A","groupId":303})");
  EXPECT_EQ(got.body, refused("Группа товаров не может быть родительской для самой себя"));
  got = service().post("/Storage/updateGoodGroup", R"({"id":301,"name":"A2","groupId":302})");
  EXPECT_EQ(got.body, refused("Группа товаров не может быть родительской для самой себя"));
  EXPECT_EQ(goods(), before);
  // Sideways and downwards moves are fine: C under D, then D under B.
  EXPECT_EQ(service().post("/Storage/updateGoodGroup", R"({"id":303,"name":"C","groupId":304})").body, kTrue);
  // D may go below B because the walk up from B, through 302 and 301, never meets D.
  EXPECT_EQ(service().post("/Storage/updateGoodGroup", R"({"id":304,"name":"D","groupId":302})").body, kTrue);
  EXPECT_EQ(service().rows("SELECT id, ifnull(parent_id, '-') FROM good ORDER BY id"),
            (Lines{"301|-", "302|301", "303|304", "304|302"}));

  // A ring stored by someone else (E <-> F) ends the walk: G may go below E; the tree read and
  // the subtree delete end too.
  service().exec("INSERT INTO good (id, cashbox_id, type_id, parent_id, name) VALUES (305, " + box +
                 ", 1, 306, 'E'), (306, " + box + ", 1, 305, 'F'), (307, " + box + ", 1, NULL, 'G');");
  // The walk up from E goes E, F, E and stops without meeting G, so the move is allowed. G is now
  // E's child, so E below G is refused.
  EXPECT_EQ(service().post("/Storage/updateGoodGroup", R"({"id":307,"name":"G","groupId":305})").body, kTrue);
  EXPECT_EQ(service().post("/Storage/updateGoodGroup", R"({"id":305,"name":"E","groupId":307})").body,
            refused("Группа товаров не может быть родительской для самой себя"));
  // The tree read still ends and answers ok with E and F stored in a ring.
  EXPECT_TRUE(service().get("/Storage/readGoods").body.starts_with(R"({"status":"ok","response":[)"));
  // Deleting E removes E, F and G, although the ring has no top.
  EXPECT_EQ(service().post("/Storage/deleteGoodGroup", R"({"id":305})").body, kTrue);
  EXPECT_EQ(service().rows("SELECT id FROM good WHERE id >= 305"), Lines{});
}

TEST_F(StorageCatalogue, CashiersOfTheCashBoxAreListedWithTheirNames) {
  const auto box = cashbox();
  const auto linked = service().rows(
      "SELECT cw.id, ifnull(cw.firstname, '-'), ifnull(cw.lastname, '-') FROM coworker cw JOIN cashbox_coworker cc"
      " ON cc.coworker_id = cw.id WHERE cc.cashbox_id = " + box);
  ASSERT_EQ(linked.size(), 1u);  // the start-up connect's copy of the owner
  // The text before the first '|' is the owner's id.
  const auto owner_id = linked[0].substr(0, linked[0].find('|'));
  // 60 is linked to this cash box and inactive, yet it is listed below. 61 is linked only to the
  // other cash box and is not listed.
  service().exec(
      "INSERT INTO coworker (id, role_id, firstname, lastname, middlename, login, phone, code, active) VALUES"
      " (60, 3, 'Ирина', 'Петрова', NULL, 'irina', '+79990001122', '1234', 0),"
      " (61, 3, 'Чужой', 'Кассир', 'Иванович', 'other', NULL, '5678', 1);"
      "INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (" + box + ", 60), (" +
      std::to_string(kOtherCashbox) + ", 61);");
  const auto got = service().get("/Storage/readCoworkers");
  // SQLite's json_object builds the owner's expected element from the stored row, so the test
  // needs no names of its own; a NULL middle name reads as null.
  const auto owner = service().row("SELECT json_object('id', id, 'firstName', firstname, 'lastName', lastname,"
                                   " 'middleName', middlename) FROM coworker WHERE id = " + owner_id);
  EXPECT_EQ(got.body, R"({"status":"ok","response":[)" + owner +
                          R"(,{"id":60,"firstName":"Ирина","lastName":"Петрова","middleName":null}]})");
  EXPECT_EQ(got.log, Lines{"GET /Storage/readCoworkers -> " + got.body});
  // Neither the code nor the phone is sent.
  EXPECT_EQ(got.body.find("1234"), std::string::npos);
  EXPECT_EQ(got.body.find("+7999"), std::string::npos);

  // The links are saved in a temporary table and removed, so the list is empty. Then only the
  // owner's links come back, and 60 and 61 are removed.
  service().exec("CREATE TEMP TABLE links_away AS SELECT * FROM cashbox_coworker WHERE cashbox_id = " + box +
                 "; DELETE FROM cashbox_coworker WHERE cashbox_id = " + box + ";");
  const auto none = service().get("/Storage/readCoworkers").body;
  service().exec("INSERT INTO cashbox_coworker SELECT * FROM links_away WHERE coworker_id <> 60; DROP TABLE links_away;"
                 "DELETE FROM cashbox_coworker WHERE coworker_id IN (60, 61); DELETE FROM coworker WHERE id IN (60, 61);");
  // Compared after the restore, for the same reason as the dictionary reads.
  EXPECT_EQ(none, kEmptyList);
}

TEST_F(StorageCatalogue, AReferenceNumberIsFoundByDriveAndDocumentNumber) {
  const auto box = cashbox();
  const auto other = std::to_string(kOtherCashbox);
  // Drive "FN-REF" holds document 17 twice (the newer one wins) and 18 without a reference
  // number; the other cash box's drive "FN-OTHER" holds document 17 too.
  service().exec(
      "INSERT INTO fiscal_drive (id, cashbox_id, number) VALUES (9301, " + box + ", 'FN-REF'), (9302, " + other +
      ", 'FN-OTHER'), (9303, " + other + ", '');"
      "INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,"
      " fiscal_document_number, reference_number) VALUES"
      " (9401, " + box + ", 9301, 1, '{}', 3, 't', 0, 17, 'RRN-old'),"
      " (9402, " + other + ", 9302, 1, '{}', 3, 't', 0, 17, 'RRN-other'),"
      " (9403, " + box + ", 9301, 1, '{}', 3, 't', 0, 17, 'RRN-new'),"
      " (9404, " + box + ", 9301, 1, '{}', 3, 't', 0, 18, NULL),"
      " (9405, " + box + ", 9301, 1, '{}', 3, 't', 0, 4294967295, 'RRN-max');");
  struct Case {
    std::string arguments;
    std::string response;
  };
  // A document is found by drive number and document number in any cash box. A leading + or
  // leading zeros are accepted, anything after the number's segment is ignored, and the newer of
  // two rows wins. A NULL or missing reference gives null. The drive number is compared as sent,
  // case and percent signs included.
  const std::vector<Case> found = {
      {"FN-REF/17", R"("RRN-new")"},
      {"FN-REF/+17", R"("RRN-new")"},
      {"FN-REF/0017", R"("RRN-new")"},
      {"FN-REF/17/x", R"("RRN-new")"},
      {"FN-REF/17/", R"("RRN-new")"},
      {"FN-OTHER/17", R"("RRN-other")"},
      {"FN-REF/18", "null"},
      {"FN-REF/19", "null"},
      {"FN-REF/4294967295", R"("RRN-max")"},
      {"fn-ref/17", "null"},
      {"FN%2DREF/17", "null"},  // not percent-decoded
      {"/17", "null"},          // the empty drive number: drive 9303 has no document 17
  };
  for (const auto& c : found) {
    SCOPED_TRACE(c.arguments);
    // Everything after the command's path is taken as the arguments, with slashes and percent
    // signs unchanged.
    const auto got = service().get("/Storage/documentGetReferenceNumber/" + c.arguments);
    const auto reply = R"({"status":"ok","response":)" + c.response + "}";
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, reply);
    EXPECT_EQ(got.log, Lines{"GET /Storage/documentGetReferenceNumber/" + c.arguments + " -> " + reply});
  }
  // Malformed arguments get status 400 with no body and no headers of the reply's own, plus one
  // log line with the reason. 4294967295 is accepted above, while 4294967296 is refused here.
  const std::vector<Case> malformed = {
      {"", "no fs number or doc number"},
      {"FN-REF", "no fs number or doc number"},
      {"FN-REF/", "cannot parse document number ''"},
      {"FN-REF//17", "cannot parse document number ''"},
      {"FN-REF/-1", "cannot parse document number '-1'"},
      {"FN-REF/1a", "cannot parse document number '1a'"},
      {"FN-REF/+", "cannot parse document number '+'"},
      {"FN-REF/%2017", "cannot parse document number '%2017'"},  // not percent-decoded
      {"FN-REF/4294967296", "cannot parse document number '4294967296'"},
      {"FN-REF/99999999999999999999999", "cannot parse document number '99999999999999999999999'"},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.arguments);
    const auto got = service().get("/Storage/documentGetReferenceNumber/" + c.arguments);
    EXPECT_EQ(got.status, 400u);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(got.own_headers, 0u);
    EXPECT_EQ(got.log, Lines{c.response});
  }
  // The added rows are removed, so other tests see no extra drives or documents.
  service().exec("DELETE FROM document WHERE id BETWEEN 9401 AND 9405; DELETE FROM fiscal_drive WHERE id IN (9301, 9302,"
                 " 9303);");
}

// A register whose start-up connect fails (its drive's table is away while the service starts),
// so the service runs without a connected cash box.
service_fixture::Options without_cash_box() {
  service_fixture::Options options;
  options.register_state = backend::fiscal::testing::register_state(4, true);
  // on_context runs while the service starts and renames fiscal_drive away, so the start-up
  // connect fails and the service runs with no current cash box.
  options.adjust = [](tessel_service::StartOptions& start) {
    start.on_context = [](const tessel_service::ServiceContext& context) {
      auto renamed = context.database.run_blocking(
          [](storage::Connection& c) { return c.execute_batch("ALTER TABLE fiscal_drive RENAME TO fiscal_drive_away"); });
      // A failed rename is recorded as a test failure without stopping the start.
      if (!renamed) ADD_FAILURE() << renamed.error().text();
    };
  };
  return options;
}

TEST(StorageCatalogueWithoutCashBox, DictionariesAnswerAndTheCashBoxsCommandsRefuse) {
  // without_cash_box hides the drive table only while the service starts.
  StorageService service(without_cash_box());
  ASSERT_TRUE(service.ready()) << service.failure();
  // The table is back, so only the session lacks a cash box.
  service.exec("ALTER TABLE fiscal_drive_away RENAME TO fiscal_drive");
  // The failed start-up connect left the session without a current cash box.
  ASSERT_FALSE(service.backend().session->current().has_value());

  for (const auto& d : kDictionaries) {
    SCOPED_TRACE(d.command);
    EXPECT_EQ(service.get(std::string("/Storage/") + d.command).body, *d.reply);
  }
  // No query of these may run: a read of the hidden tables would fail with "Ошибка БД".
  service.exec("ALTER TABLE good RENAME TO good_away; ALTER TABLE coworker RENAME TO coworker_away;");
  // With good and coworker renamed away, any query of them would fail, so the kNotConnected
  // replies show the cash box is checked before the database. The id and body checks come earlier
  // still.
  const std::vector<EditCase> cases = {
      {"readGoods", "", std::string(kNotConnected)},
      {"readCoworkers", "", std::string(kNotConnected)},
      {"createGood", R"({"name":"x"})", std::string(kNotConnected)},
      {"updateGood", R"({"name":"x"})", std::string(kNotConnected)},
      {"createGoodGroup", R"({"name":"x"})", std::string(kNotConnected)},
      {"updateGoodGroup", R"({"id":1,"name":"x"})", std::string(kNotConnected)},
      {"deleteGood", R"({"id":1})", std::string(kNotConnected)},
      {"deleteGoodGroup", R"({"id":1})", std::string(kNotConnected)},
      // The missing id is found before the cash box; an unreadable body before both.
      {"deleteGood", "{}", refused("Не определен идентификатор удаляемого товара")},
      {"deleteGoodGroup", "{}", refused("Не определен идентификатор удаляемой группы")},
      {"createGood", "{}", std::string(kUnreadable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    // The read commands with no body go as GET, everything else as POST.
    const auto got = service.send(c.body.empty() && c.command[0] == 'r' ? "GET" : "POST",
                                  std::string("/Storage/") + c.command, c.body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, c.reply);
  }
  // Restored before the reference number request, which answers without a cash box.
  service.exec("ALTER TABLE good_away RENAME TO good; ALTER TABLE coworker_away RENAME TO coworker;");
  // The reference numbers need no cash box.
  EXPECT_EQ(service.get("/Storage/documentGetReferenceNumber/FN/1").body, kOkNull);
}

}  // namespace rest_api::storage_routes::detail_catalogue_test
