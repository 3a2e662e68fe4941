// A working day of the drawer as the service runs it, against the kkt-emulator program over its
// pty (the real serial transport and link session) and a real storage.sqlite: connect and the
// start-up sign-in, the registration, a shift opened (its opening cash recorded), a deposit and a
// withdrawal, an X report, and the shift closed with the automatic encashment: the closing cash,
// the encashment and the Z report stored before the drive closes the shift, the drawer left with
// the kept amount.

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
#include "backend/not_fiscal/operations.hpp"
#include "backend/test_support.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_device/test_support.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"
#include "storage/test_support.hpp"

namespace backend::not_fiscal::day_testing {

using namespace backend::fiscal::testing;
using backend::testing::run_sync;
using Lines = std::vector<std::string>;

// The service over the emulator's pty with a database in a scratch folder and the built-in print
// templates. Members end in reverse order: the service, the database thread, the emulator.
class Day {
 public:
  Day() : link({"--auto-confirm"}) {
    auto conn = storage::open(data.path());
    if (!conn) std::abort();
    auto started = storage::executor::start(std::move(*conn));
    if (!started) std::abort();
    thread_.emplace(std::move(started->thread));
    storage_.emplace(std::move(started->storage));
  }

  ::testing::AssertionResult attach() {
    if (auto ready = link.ready(); !ready) return ready;
    auto config = std::make_shared<kkt_config::ConfigStore>(link.dir() / "resources", std::vector<std::string>{});
    kkt_device::Device device(config);
    run_sync(device.replace_session(link.session()));
    service.emplace(backend::testing::builtin_templates(), config, device, *storage_);
    return ::testing::AssertionSuccess();
  }

  Lines rows(const std::string& sql) {
    auto r = storage_->run_blocking(
        [&sql](storage::Connection& c) -> storage::DbResult<Lines> { return storage::test::rows(c, sql); });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : Lines{};
  }
  void exec(const std::string& sql) {
    auto r = storage_->run_blocking([&sql](storage::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(r.has_value()) << sql;
  }
  std::string write(std::string body, bool print) {
    return run_sync(backend::fiscal::write_document(*service, std::move(body), print));
  }

  kkt_device::testing::EmulatorLink link;
  storage::test::TempDir data;

 private:
  std::optional<storage::DbThread> thread_;
  std::optional<storage::Storage> storage_;

 public:
  std::optional<Backend> service;
};

TEST(NotFiscalDay, TheDrawerFromTheShiftOpeningToTheEncashmentAtItsClose) {
  Day day;
  ASSERT_TRUE(day.attach());
  auto& service = *day.service;

  auto connected = run_sync(service.connect());
  ASSERT_TRUE(connected) << connected.error();
  ASSERT_TRUE(run_sync(service.system_login()));
  day.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_documents_auto_encashment', 'true'),"
           " (1, 'storage_documents_auto_encashment_keep', '30000')");

  const auto ok = R"({"status":"ok")";
  auto reply = day.write(body_of(d2::Document(registration_report<d2::FiscalReport>())), false);
  ASSERT_TRUE(reply.starts_with(ok)) << reply;
  reply = day.write(body_of(d2::Document(shift_report<d2::OpenShift>())), false);
  ASSERT_TRUE(reply.starts_with(ok)) << reply;
  EXPECT_EQ(day.rows("SELECT code_id, amount_cash, shift_number FROM document WHERE code_id < 0"),
            Lines{"-2|0|1"});

  auto deposit = run_sync(deposit_cash(service, 100000, "Размен", std::nullopt, true));
  ASSERT_TRUE(deposit) << deposit.error();
  EXPECT_TRUE(deposit->printed) << deposit->printed.error();
  auto withdrawal = run_sync(withdraw_cash(service, 20000, std::nullopt, "Обед", true));
  ASSERT_TRUE(withdrawal) << withdrawal.error();
  EXPECT_TRUE(withdrawal->printed) << withdrawal->printed.error();

  auto x = run_sync(print_x_report(service, true));
  ASSERT_TRUE(x) << x.error();
  EXPECT_TRUE(x->printed) << x->printed.error();
  EXPECT_EQ(x->document.not_fiscal_sum_report, (docs_parser::NotFiscalSumReport{1, 100000, 1, 20000, 0, 0, 0, 80000}));

  reply = day.write(body_of(d2::Document(shift_report<d2::CloseShift>())), true);
  ASSERT_TRUE(reply.starts_with(ok)) << reply;

  // The closing cash, the encashment and the Z report come before the drive's closing report.
  EXPECT_EQ(day.rows("SELECT fiscal_document_number, code_id, amount_cash, shift_number, coworker_id FROM document "
                     "ORDER BY id"),
            (Lines{
                "1|1|0|NULL|2",
                "2|2|0|1|2",
                "NULL|-2|0|1|2",
                "NULL|-4|100000|1|2",
                "NULL|-5|20000|1|2",
                "NULL|-7|0|1|2",
                "NULL|-3|80000|1|2",
                "NULL|-6|50000|1|2",
                "NULL|-8|0|1|2",
                "3|5|0|1|2",
            }));
  EXPECT_EQ(day.rows("SELECT cash FROM cashbox WHERE id = 1"), Lines{"30000"});
  const auto z = nlohmann::json::parse(day.rows("SELECT data FROM document WHERE code_id = -8").at(0));
  EXPECT_EQ(z["zReport"]["notFiscalSumReport"],
            nlohmann::json::parse(R"({"depositCount":1,"depositAmount":100000,"withdrawalCount":1,)"
                                  R"("withdrawalAmount":20000,"encashmentCount":1,"encashmentAmount":50000,)"
                                  R"("proceeds":0,"cash":30000})"));

  day.service.reset();
  EXPECT_EQ(day.link.program().stop(), 0);
}

}  // namespace backend::not_fiscal::day_testing
