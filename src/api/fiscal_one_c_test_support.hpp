#pragma once
// For the 1C tests of fiscal and non-fiscal documents: a service context over a fiscalised
// FFD 1.05 register emulated in process (shift 3 open or closed, the drive's own registration
// record), a real database file, an open device id, and the operations run to their reply.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/one_c_test_support.hpp"
#include "api/steps.hpp"
#include "api/v2/non_fiscal.hpp"
#include "api/v2/settlement_report.hpp"
#include "api/v2/shifts.hpp"
#include "api/v3/document_copy.hpp"
#include "api/v3/non_fiscal.hpp"
#include "api/v3/settlement_report.hpp"
#include "api/v3/shifts.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "util/async.hpp"

namespace tessel_service::api::testing {

namespace ft = backend::fiscal::testing;

// The service over a fiscalised FFD 1.05 register, printing with the one-line forms of every
// kind (the emulated read-back lacks fields the built-in forms print).
struct FiscalOneC {
  // `ffd`: the drive's format (2: FFD 1.05, 4: FFD 1.2); `forms`: the print forms in place of the
  // one-line forms of every kind.
  explicit FiscalOneC(bool shift_open = true, std::optional<std::uint8_t> printer_fault = std::nullopt,
                     bool kind_forms = true, std::uint8_t ffd = 2,
                     std::shared_ptr<const template_engine::Registry> forms = nullptr)
      : runtime(Runtime::start(2).value()),
        tb(state(shift_open, printer_fault, ffd)),
        context(kind_forms ? with_forms(tb, forms ? std::move(forms) : ft::kind_templates()) : tb.backend, runtime, {}) {
    auto& flag = *tb.backend.missing_documents;
    if (const auto pass = flag.begin_pass()) flag.end_pass(*pass, true);
    id = register_device(context.open_devices);
  }
  // The runtime stops first: tasks a fiscal operation left running (the missing-documents pass)
  // must not outlive the register and the database they use, nor their register work still on
  // the blocking pool.
  ~FiscalOneC() {
    runtime->shutdown();
    (void)util::wait_for_blocking_jobs(std::chrono::seconds(10));
  }
  FiscalOneC(const FiscalOneC&) = delete;
  FiscalOneC& operator=(const FiscalOneC&) = delete;
  static kkt_emulator::State state(bool shift_open, std::optional<std::uint8_t> fault, std::uint8_t ffd) {
    auto s = ft::with_drive_registration(ft::register_state(ffd, shift_open));
    s.printer.fault = fault;
    return s;
  }
  static backend::Backend with_forms(TestBackend& tb, std::shared_ptr<const template_engine::Registry> forms) {
    tb.backend = backend::Backend(std::move(forms), tb.kkt.config, tb.kkt.device, tb.backend.storage);
    return tb.backend;
  }

  std::string v2_cash(double amount, std::string xml = "") {
    return TestBackend::run(v2::cash_income_outcome(context, {id, std::move(xml), amount}));
  }
  std::string v3_cash(double amount, std::string xml = "") {
    return TestBackend::run(v3::cash_income_outcome(context, {id, std::move(xml), amount}));
  }
  std::string v2_x(std::string xml = "") { return TestBackend::run(v2::print_x_report(context, {id, std::move(xml)})); }
  std::string v3_x(std::string xml = "") { return TestBackend::run(v3::print_x_report(context, {id, std::move(xml)})); }
  std::string copy(std::string number) {
    return TestBackend::run(v3::print_document_copy(context, {id, std::move(number)}));
  }
  std::string v2_open(std::string xml = kCashier2) { return TestBackend::run(v2::open_shift(context, {id, std::move(xml)})); }
  std::string v2_close(std::string xml = kCashier2) { return TestBackend::run(v2::close_shift(context, {id, std::move(xml)})); }
  std::string v3_open(std::string xml = kCashier3) { return TestBackend::run(v3::open_shift(context, {id, std::move(xml)})); }
  std::string v3_close(std::string xml = kCashier3) { return TestBackend::run(v3::close_shift(context, {id, std::move(xml)})); }
  std::string v2_report(std::string xml = "") {
    return TestBackend::run(v2::process_current_state_report(context, {id, std::move(xml)}));
  }
  std::string v3_report(std::string xml = kCashier3) {
    return TestBackend::run(v3::process_current_state_report(context, {id, std::move(xml)}));
  }
  // A sale of `total` kopecks in cash through the REST write (the system connected first).
  void sell(std::uint64_t total = 150) {
    ASSERT_TRUE(TestBackend::run(connect_backend(context)));
    const auto written = TestBackend::run(
        backend::fiscal::write_document(tb.backend, ft::body_of(ft::d2::Document(ft::receipt2(1, total, total))), false));
    ASSERT_NE(written.find("\"status\":\"ok\""), std::string::npos) << written;
  }
  std::uint32_t last_document() const { return tb.kkt.state().fs.last_document_number; }
  bool shift_open() const { return tb.kkt.state().fs.shift_open; }

  static constexpr const char* kCashier2 = R"(<InputParameters><Parameters CashierName="Иванов" CashierVATIN="500100732259"/></InputParameters>)";
  static constexpr const char* kCashier3 = R"(<InputParameters><Parameters CashierName="Иванов" CashierINN="500100732259"/></InputParameters>)";

  // The cash documents stored: "code|amount" (deposit -4, withdrawal -5).
  std::vector<std::string> cash_documents() {
    return tb.rows("SELECT code_id, amount_cash FROM document WHERE code_id IN (-4, -5) ORDER BY id");
  }
  std::size_t printed_lines() const {
    std::size_t n = 0;
    for (const auto& command : tb.kkt.state().printer.log) n += command.code == 0x20 ? 1 : 0;
    return n;
  }

  std::shared_ptr<Runtime> runtime;
  TestBackend tb;
  ServiceContext context;
  std::string id;
};

}  // namespace tessel_service::api::testing
