#pragma once
// For the fiscal operations' tests: a service object whose emulated register is fiscalised in
// FFD 1.05 or FFD 1.2, connected and signed in the way the service starts (Backend::connect and
// the start-up sign-in), documents of each kind that the register accepts, request bodies made
// from them, the writes run to their reply text, and looks into what the register and the
// database kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/fiscal/write.hpp"
#include "backend/print/print_test_support.hpp"
#include "backend/test_support.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_device/ffd4/receipt_test_support.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_emulator/wire.hpp"

namespace backend::fiscal::testing {

using backend::testing::TestBackend;
namespace d2 = docs_parser::ffd2;
namespace d4 = docs_parser::ffd4;
namespace kt = kkt_device::testing;

// The registered register's data: a shop in Moscow on the general tax system, attended, selling
// marked goods too.
inline transform::RegistrationData shop_registration() {
  transform::RegistrationData r;
  r.kktRegId = std::string(kt::kFittingRegId);
  r.userInn = "7707083893";
  r.user = "Shop";
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.autoMode = false;
  r.internetSign = false;
  r.offlineMode = false;
  r.taxationTypes = {0};
  r.markingSign = true;
  return r;
}

// The drive's last document before a test's first: the next one registered is 11.
inline constexpr std::uint32_t kLastDocument = 10;

// A fiscalised register working in `ffd` (2: FFD 1.05, 4: FFD 1.2), its shift 3 open or closed.
inline kkt_emulator::State register_state(std::uint8_t ffd, bool shift_open) {
  auto state = kt::fiscal_state(ffd, shift_open, 3, shop_registration(), kLastDocument);
  state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix());
  return state;
}

// The drive's own record of its registration (user INN 7707083893, registration number
// 0000000001012345), so that its later documents carry both, as the built-in print forms need.
inline kkt_emulator::State with_drive_registration(kkt_emulator::State state) {
  return kkt_device::testing::with_drive_registration(std::move(state), "7707083893", "0000000001012345");
}

// Print templates of every kind of both versions, each printing the document's number: the
// emulated drive's read-back lacks fields (the user's INN, the registration number) that the
// built-in forms print, and what is printed is not these tests' matter.
inline std::shared_ptr<const template_engine::Registry> kind_templates() {
  static const auto registry = [] {
    std::vector<std::pair<std::string, std::string>> templates;
    for (const auto kind : d2::Document::kind_keys) {
      templates.emplace_back(std::string(kind) + ".ptl", "ФД {{ doc.fiscalDocumentNumber }}\n");
      templates.emplace_back("ffd4/" + std::string(kind) + ".ptl", "ФД {{ doc.fiscalDocumentNumber }}\n");
    }
    return print_testing::registry_of(templates);
  }();
  return registry;
}

// The service over that register with cash box 1 and its drive row 1 (the register's drive)
// connected, as a connect leaves them, and unless told otherwise the seeded coworker 1 signed in.
// The fiscal operations run alone: every step row is empty (skipped), and a test that needs a
// step sets its rows.
// (The connect itself and the start-up sign-in run in the whole-day test.)
class FiscalBackend : public TestBackend {
 public:
  explicit FiscalBackend(kkt_emulator::State state, bool sign_in = true) : TestBackend(std::move(state)) {
    backend = Backend(kind_templates(), kkt.config, kkt.device, backend.storage);
    backend.steps = std::make_shared<const StepRows>();
    exec("INSERT INTO cashbox (id, number, model, rnm, inn) VALUES (1, '" + std::string(kt::kEmulatorSerial) +
         "', 'model', '" + std::string(kt::kFittingRegId) + "', '7707083893');"
         "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, '" + kkt.state().fs.number + "', 1);");
    backend.session->connect({1, 1});
    if (sign_in) backend.session->set_coworker(1);
  }

  // The whole FFD 1.05 write, to its reply text.
  std::string write2(std::string body, bool print = false) {
    return run(write_document(backend, std::move(body), print));
  }
  // The FFD 1.2 write to its reply text, under the register lock as the route takes it.
  std::string write4(std::string body, bool print = false) {
    return run([](Backend b, std::string text, bool p) -> boost::asio::awaitable<std::string> {
      auto guard = co_await b.lock_kkt();
      co_return reply_text(co_await write_document4(b, std::move(text), p));
    }(backend, std::move(body), print));
  }

  std::uint32_t last_document() const { return kkt.state().fs.last_document_number; }
  std::int64_t cash() { return scalar("SELECT cash FROM cashbox WHERE id = 1"); }
  std::int64_t documents() { return scalar("SELECT count(*) FROM document"); }
  // The stored JSON text of the newest document row.
  std::string stored_data() {
    auto data = rows("SELECT data FROM document ORDER BY id DESC LIMIT 1");
    return data.empty() ? std::string() : data.front();
  }
  // Whether the printer began a printout or printed a line (not a picture upload alone).
  bool printed_anything() const {
    return std::ranges::any_of(kkt.state().printer.log,
                               [](const auto& command) { return command.code == 0x00 || command.code == 0x20; });
  }
};

// The JSON text of a document, alone and as a write request's body.
using kt::json_of;
template <class Doc>
std::string body_of(const Doc& document, std::string_view extra = {}) {
  std::string out = "{\"document\":" + json_of(document);
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// The success reply carrying `response_json` (a stored document's text).
inline std::string ok_reply(std::string_view response_json, std::string_view printer = "\"printerStatus\":\"ok\"") {
  return "{\"status\":\"ok\"," + std::string(printer) + ",\"response\":" + std::string(response_json) + "}";
}
inline std::string error_reply(int code, std::string_view reason) {
  return "{\"status\":\"error\",\"code\":" + std::to_string(code) + ",\"reason\":\"" + std::string(reason) + "\"}";
}

// ---------------------------------------------------------------------------------------------
// Documents the emulated register accepts.

template <class Report>
Report shift_report() {
  Report r;
  r.user = "Shop";
  r.userInn = "7707083893";
  if constexpr (requires { r.kktRegId; }) r.kktRegId = std::string(kt::kFittingRegId);
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.operator_ = "Ivanov";
  r.operatorInn = "500100732259";
  return r;
}

// A registration (or re-registration) of the shop, either version: the common request with the
// shop's own name, place and taxation, a service register without encryption.
template <class Report>
Report registration_report() {
  auto r = kt::registration_request<Report>();
  r.user = "Shop";
  r.taxationTypes = std::vector<std::uint32_t>{0};
  r.encryptionSign = false;
  r.serviceSign = true;
  r.retailPlace = "Store";
  if constexpr (requires { r.markingSign; }) r.markingSign = true;
  return r;
}

inline d2::Item tea2(std::uint64_t cost) {
  d2::Item tea;
  tea.name = "Tea";
  tea.price = cost;
  tea.quantity = 1.0;
  tea.sum = cost;
  tea.paymentType = 4;
  tea.productType = 1;
  tea.nds = 6;
  return tea;
}

// A receipt of one tea for `total`, of which `cash` in cash and the rest electronically.
template <class Record, class Row>
Record sale(std::optional<std::uint32_t> operation_type, std::uint64_t total, std::uint64_t cash, std::vector<Row> items) {
  Record r;
  r.user = "Shop";
  r.userInn = "7707083893";
  r.kktRegId = std::string(kt::kFittingRegId);
  r.operationType = operation_type;
  r.taxationType = 0;
  r.operator_ = "Ivanov";
  r.operatorInn = "500100732259";
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.items = std::move(items);
  r.totalSum = total;
  r.cashTotalSum = cash;
  r.ecashTotalSum = total - cash;
  r.prepaidSum = 0;
  r.creditSum = 0;
  r.provisionSum = 0;
  r.ndsNo = total;
  r.fnsSiteUrl = "www.nalog.gov.ru";
  return r;
}

inline d2::Receipt receipt2(std::optional<std::uint32_t> operation_type = 1, std::uint64_t total = 150,
                            std::optional<std::uint64_t> cash = std::nullopt) {
  return sale<d2::Receipt, d2::Row>(operation_type, total, cash.value_or(total), {tea2(total)});
}
inline d2::ReceiptCorrection correction2(std::optional<std::uint32_t> operation_type = 1, std::uint64_t total = 150,
                                         std::optional<std::uint64_t> cash = std::nullopt) {
  auto r = sale<d2::ReceiptCorrection, d2::Row>(operation_type, total, cash.value_or(total), {});
  r.items.reset();
  r.correctionType = 0;
  r.correctionBase = d2::CorrectionBase{"2024-01-15T10:00:00", "12"};
  return r;
}
inline d4::Receipt receipt4(std::optional<std::uint32_t> operation_type = 1, std::uint64_t total = 150,
                            std::optional<std::uint64_t> cash = std::nullopt) {
  return sale<d4::Receipt, d4::Row>(operation_type, total, cash.value_or(total), {kt::goods("Tea", total)});
}
inline d4::ReceiptCorrection correction4(std::optional<std::uint32_t> operation_type = 1, std::uint64_t total = 150,
                                         std::optional<std::uint64_t> cash = std::nullopt) {
  auto r = sale<d4::ReceiptCorrection, d4::Row>(operation_type, total, cash.value_or(total), {kt::goods("Tea", total)});
  r.correctionType = 0;
  r.correctionBase = d4::CorrectionBase{std::nullopt, "PR-1"};
  return r;
}

}  // namespace backend::fiscal::testing
