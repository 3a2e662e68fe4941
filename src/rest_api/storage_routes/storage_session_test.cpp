// connect, login and logout of the "Storage" group over HTTP, the register on its pty; and the
// commands that need a connected cash box, on a service that has none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"

namespace rest_api::storage_routes::detail_session_test {

using testing::StorageService;
using Lines = std::vector<std::string>;

constexpr std::string_view kOkNull = R"({"status":"ok","response":null})";
constexpr std::string_view kNoCashier =
    R"({"status":"error","code":1,"reason":"Не найден активный сотрудник с данным кодом доступа"})";
constexpr std::string_view kNotConnected = R"({"status":"error","code":1,"reason":"Требуется подключение к кассе."})";

// The cashier linked to the cash box by the session test: no middle name, no permissions.
constexpr std::string_view kCashierReply =
    R"({"status":"ok","response":{"id":50,"role":{"id":3,"key":"cashier","name":"Кассир"},"firstName":"Ирина",)"
    R"("lastName":"Петрова","middleName":null,"login":"irina","phone":"+79990001122","inn":"500100732259",)"
    R"("permissions":[]}})";

std::optional<std::int64_t> signed_in(StorageService& service) {
  auto id = service.backend().session->current_id();
  return id ? std::optional<std::int64_t>(*id) : std::nullopt;
}

TEST(StorageSession, ConnectSignInAndSignOut) {
  StorageService service;
  ASSERT_TRUE(service.ready()) << service.failure();
  const auto cashbox = std::to_string(service.backend().session->current().value().cashbox_id);

  // The start-up connect linked the owner alone: a sign-in needs no code.
  auto got = service.post("/Storage/connect", "ignored");
  EXPECT_EQ(got.body, R"({"status":"ok","response":{"autoLogin":true}})");
  EXPECT_EQ(got.log, (Lines{"POST /Storage/connect ignored", "POST /Storage/connect -> " + got.body}));
  got = service.post("/Storage/logout", "");
  EXPECT_EQ(got.body, kOkNull);
  EXPECT_EQ(signed_in(service), std::nullopt);
  // The cash box's own copy of the cabinet owner.
  const auto owner = std::stoll(service.row(
      "SELECT cw.id FROM coworker cw JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cw.role_id = 1"
      " AND cc.cashbox_id = " + cashbox));
  got = service.post("/Storage/login", "");
  EXPECT_TRUE(got.body.starts_with(R"({"status":"ok","response":{"id":)" + std::to_string(owner) +
                                   R"(,"role":{"id":1,"key":"owner",)"))
      << got.body;
  EXPECT_EQ(signed_in(service), owner);

  // A second active cashier of the cash box.
  service.exec(
      "INSERT INTO coworker (id, role_id, firstname, lastname, middlename, login, phone, inn, code, active) VALUES"
      " (50, 3, 'Ирина', 'Петрова', NULL, 'irina', '+79990001122', '500100732259', '1234', 1);"
      "INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (" + cashbox + ", 50);");
  got = service.post("/Storage/connect", "");
  EXPECT_EQ(got.body, R"({"status":"ok","response":{"autoLogin":false}})");
  // connect leaves the signed-in cashier.
  EXPECT_EQ(signed_in(service), owner);

  // The code is the body without white space at its ends; the log shows neither the code nor
  // the cashier's phone and INN.
  got = service.post("/Storage/login", " 1234\r\n");
  EXPECT_EQ(got.body, kCashierReply);
  EXPECT_EQ(got.log, (Lines{"POST /Storage/login ****",
                            R"(POST /Storage/login -> {"status":"ok","response":{"id":50,"role":{"id":3,"key":"cashier",)"
                            R"("name":"Кассир"},"firstName":"Ирина","lastName":"Петрова","middleName":null,)"
                            R"("login":"irina","phone":"****","inn":"****","permissions":[]}})"}));
  EXPECT_EQ(signed_in(service), 50);

  // Failed sign-ins keep the cashier: no code while other cashiers exist, a wrong code, the code
  // of an inactive cashier, a JSON body (taken as a code of its own).
  for (const std::string body : {"", "  ", "4321", "\"1234\"", "12 34"}) {
    SCOPED_TRACE(body);
    got = service.post("/Storage/login", body);
    EXPECT_EQ(got.body, kNoCashier);
    EXPECT_EQ(got.log, (Lines{"POST /Storage/login ****", "POST /Storage/login -> " + std::string(kNoCashier)}));
    EXPECT_EQ(signed_in(service), 50);
  }
  service.exec("UPDATE coworker SET active = 0 WHERE id = 50");
  EXPECT_EQ(service.post("/Storage/login", "1234").body, kNoCashier);
  EXPECT_EQ(signed_in(service), 50);
  service.exec("UPDATE coworker SET active = 1 WHERE id = 50");

  got = service.post("/Storage/logout", "{}");
  EXPECT_EQ(got.body, kOkNull);
  EXPECT_EQ(got.log, (Lines{"POST /Storage/logout {}", "POST /Storage/logout -> " + std::string(kOkNull)}));
  EXPECT_EQ(signed_in(service), std::nullopt);
  // Nobody signed in: still ok.
  EXPECT_EQ(service.post("/Storage/logout", "").body, kOkNull);
  // The cash box stays connected.
  EXPECT_EQ(std::to_string(service.backend().session->current().value().cashbox_id), cashbox);

  const auto log = service.fixture.log_text();
  EXPECT_EQ(log.find("+79990001122"), std::string::npos);
  EXPECT_EQ(log.find("500100732259"), std::string::npos);
}

// A register whose start-up connect fails (its drive's table is away while the service starts):
// the commands that need a connected cash box refuse before they read or write anything, and a
// connect later binds the cash box.
service_fixture::Options failing_start_up_connect() {
  service_fixture::Options options;
  options.register_state = backend::fiscal::testing::register_state(4, true);
  options.adjust = [](tessel_service::StartOptions& start) {
    start.on_context = [](const tessel_service::ServiceContext& context) {
      auto renamed = context.database.run_blocking(
          [](storage::Connection& c) { return c.execute_batch("ALTER TABLE fiscal_drive RENAME TO fiscal_drive_away"); });
      if (!renamed) ADD_FAILURE() << renamed.error().text();
    };
  };
  return options;
}

TEST(StorageSession, WithoutAConnectedCashBox) {
  using namespace backend::fiscal::testing;
  StorageService service(failing_start_up_connect());
  ASSERT_TRUE(service.ready()) << service.failure();
  ASSERT_FALSE(service.backend().session->current().has_value());
  // A connect that fails answers its error.
  const auto failed = service.post("/Storage/connect", "");
  EXPECT_TRUE(failed.body.starts_with(R"({"status":"error","code":1,"reason":"Ошибка БД","details":)")) << failed.body;
  service.exec("ALTER TABLE fiscal_drive_away RENAME TO fiscal_drive");
  ASSERT_FALSE(service.backend().session->current().has_value());

  // No query of these may run: a read of the hidden tables would fail with "Ошибка БД".
  service.exec("ALTER TABLE agent RENAME TO agent_away; ALTER TABLE supplier RENAME TO supplier_away;");
  const auto receipt = body_of(d4::Document(receipt4(1, 150)));
  struct Case {
    std::string method;
    std::string command;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST", "login", ""},
      {"POST", "login", "1234"},
      {"POST", "settingsSetCurrent", R"({"key":"x","value":"y"})"},
      {"POST", "settingsGetCurrent", "x"},
      {"GET", "readAgents", ""},
      {"GET", "readProviders", ""},
      {"POST", "documentWrite4", receipt},
      {"POST", "documentWriteAndPrint4", receipt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.command + " " + c.body);
    const auto got = service.send(c.method, "/Storage/" + c.command, c.body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, kNotConnected);
  }
  service.exec("ALTER TABLE agent_away RENAME TO agent; ALTER TABLE supplier_away RENAME TO supplier;");
  EXPECT_EQ(service.row("SELECT count(*) FROM document"), "0");
  EXPECT_EQ(service.row("SELECT count(*) FROM setting WHERE key = 'x'"), "0");
  // The global settings need no cash box.
  EXPECT_EQ(service.post("/Storage/settingsSetGlobal", R"({"key":"x","value":"y"})").body, kOkNull);
  EXPECT_EQ(service.post("/Storage/settingsGetGlobal", "x").body, R"({"status":"ok","response":"y"})");
  EXPECT_EQ(service.rows("SELECT ifnull(cashbox_id, 'global'), key, value FROM setting WHERE key = 'x'"),
            Lines{"global|x|y"});

  // Connected now, the owner alone signs in without a code and the receipt is registered.
  EXPECT_EQ(service.post("/Storage/connect", "").body, R"({"status":"ok","response":{"autoLogin":true}})");
  EXPECT_TRUE(service.post("/Storage/login", "").body.starts_with(R"({"status":"ok",)"));
  EXPECT_TRUE(service.post("/Storage/documentWrite4", receipt).body.starts_with(R"({"status":"ok",)"));
  EXPECT_EQ(service.row("SELECT count(*) FROM document WHERE fiscal_document_number = " +
                        std::to_string(kLastDocument + 1)),
            "1");
}

}  // namespace rest_api::storage_routes::detail_session_test
