#pragma once
// For the cash documents' tests: a service object over a real database and the emulated
// register, fiscalised with its shift 3 open, cash box 1 with the register's drive as its current
// drive, and a cashier of that cash box signed in; the stored rows, the balance and the printed
// lines to look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/not_fiscal/operations.hpp"
#include "backend/print/print_test_support.hpp"
#include "backend/test_support.hpp"
#include "kkt_device/report_test_support.hpp"

namespace backend::not_fiscal::cash_testing {

using backend::testing::TestBackend;
namespace kt = kkt_device::testing;

inline constexpr std::string_view kUser = "ООО Ромашка";
inline constexpr std::string_view kUserInn = "7707083893";
inline constexpr std::uint16_t kShift = 3;
// The signed-in cashier (coworker 2, linked to cash box 1).
inline constexpr std::int64_t kCashier = 2;
inline constexpr std::string_view kCashierName = "Петров Иван Сергеевич";
inline constexpr std::string_view kCashierInn = "500100732259";

inline constexpr std::string_view kNotConnected = "Требуется подключение к кассе.";
inline constexpr std::string_view kNotSignedIn = "Требуется вход сотрудника в кассовое ПО.";
inline constexpr std::string_view kWithdrawalShortage = "В кассе недостаточно наличных для изъятия";
inline constexpr std::string_view kEncashmentShortage = "В кассе недостаточно наличных для инкассации";

// The register's registration data: the strict-reporting-form sign as given.
inline transform::RegistrationData registration(bool bso = false) {
  transform::RegistrationData r;
  r.kktRegId = std::string(kt::kFittingRegId);
  r.user = std::string(kUser);
  r.userInn = std::string(kUserInn);
  r.bsoSign = bso;
  return r;
}

// A fiscalised register, its shift `kShift` open or closed.
inline kkt_emulator::State register_state(bool shift_open = true, bool bso = false) {
  return kt::fiscal_state(2, shift_open, kShift, registration(bso));
}

// Cash box 1 (balance `cash`) with the register's drive as drive 1, and cashier 2 linked to it and
// signed in unless told otherwise.
class CashBackend : public TestBackend {
 public:
  explicit CashBackend(kkt_emulator::State state = register_state(), std::int64_t cash = 0, bool sign_in = true)
      : CashBackend(std::move(state), cash, kkt_emulator::CommandTable::standard(), sign_in) {}
  // The same over a register answering with `commands`.
  CashBackend(kkt_emulator::State state, std::int64_t cash, kkt_emulator::CommandTable commands, bool sign_in)
      : TestBackend(std::move(state), std::move(commands)) {
    exec("INSERT INTO cashbox (id, number, cash) VALUES (1, 'SN-1', " + std::to_string(cash) +
         ");"
         "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, '" +
         kkt.state().fs.number +
         "', 1);"
         "INSERT INTO coworker (id, role_id, firstname, lastname, middlename, inn) "
         "VALUES (2, 1, 'Иван', 'Петров', 'Сергеевич', '" +
         std::string(kCashierInn) +
         "');"
         "INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, 2);");
    backend.session->connect({1, 1});
    if (sign_in) backend.session->set_coworker(kCashier);
  }

  std::int64_t cash() { return scalar("SELECT cash FROM cashbox WHERE id = 1"); }
  std::int64_t documents() { return scalar("SELECT count(*) FROM document"); }
  // The `data` of every stored document, oldest first.
  std::vector<std::string> stored() { return rows("SELECT data FROM document ORDER BY id"); }
  std::vector<std::string> printed() const { return print_testing::printed_lines(*this); }
  // Whether the printer began a printout or printed a line.
  bool printed_anything() const {
    const auto log = kkt.state().printer.log;
    return std::ranges::any_of(log, [](const auto& command) { return command.code == 0x00 || command.code == 0x20; });
  }
  // How many requests the register has received.
  std::size_t register_requests() const { return kkt.commands().size(); }
};

// The reply triple of an error, for comparing refusals.
inline ErrorReply reply_of(const Error& error) { return error.to_reply(); }
inline ErrorReply business(std::string_view text) { return {1, std::string(text), std::nullopt}; }

}  // namespace backend::not_fiscal::cash_testing
