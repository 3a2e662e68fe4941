#pragma once
// FFD 1.2 samples that the tests and the benchmarks share, so free of the test framework: goods
// and a sale of many of them, the registration parameters of a shop selling marked goods, and a
// drive registered with its shift opened straight over the link.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "docs_parser/ffd4/reports.hpp"
#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "transform/ffd12_writer.hpp"
#include "transform/registration_data.hpp"

namespace kkt_device::testing {

// Registration parameters of a register selling marked goods, attended, on the general tax system.
inline transform::RegistrationData marking_registration() {
  transform::RegistrationData r;
  r.autoMode = false;
  r.taxationTypes = {0};
  r.markingSign = true;
  return r;
}

// FFD 1.2 goods: one unit for `cost`, paid in full at once, no VAT.
inline docs_parser::ffd4::Item goods(std::string name, std::uint64_t cost) {
  docs_parser::ffd4::Item item;
  item.paymentType = 4;
  item.productType = 1;
  item.name = std::move(name);
  item.measure = 0;
  item.price = cost;
  item.quantity = 1.0;
  item.nds = 6;
  item.sum = cost;
  return item;
}

// A sale by "Shop" (Moscow, Store; cashier Ivanov) of `items` for `total`, paid in cash without
// VAT, as a receipt or a correction receipt (`Record`).
template <class Record>
Record cash_sale(std::uint64_t total, std::vector<docs_parser::ffd4::Row> items) {
  Record r;
  r.user = "Shop";
  r.operationType = 1;
  r.taxationType = 0;
  r.operator_ = "Ivanov";
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.items = std::move(items);
  r.totalSum = total;
  r.cashTotalSum = total;
  r.ecashTotalSum = 0;
  r.prepaidSum = 0;
  r.creditSum = 0;
  r.provisionSum = 0;
  r.ndsNo = total;
  return r;
}

// That sale of `count` goods, "Goods item number n" costing 1000 + n - 1, with the cashier's INN.
inline docs_parser::ffd4::Receipt sale_of_goods(int count) {
  std::vector<docs_parser::ffd4::Row> items;
  std::uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    auto item = goods("Goods item number " + std::to_string(i + 1), 1000 + static_cast<std::uint64_t>(i));
    total += *item.sum;
    items.emplace_back(std::move(item));
  }
  auto r = cash_sale<docs_parser::ffd4::Receipt>(total, std::move(items));
  r.operatorInn = "500100732259";
  return r;
}

// The FFD 1.2 registration of "Shop" (Moscow, Store) with marking, offline, as the benchmarks
// send it to the drive.
inline docs_parser::ffd4::FiscalReport shop_registration_report() {
  docs_parser::ffd4::FiscalReport report;
  report.user = "Shop";
  report.userInn = "7700000000";
  report.taxationTypes = std::vector<std::uint32_t>{0};
  report.kktRegId = "0000000001012345";
  report.offlineMode = true;
  report.autoMode = false;
  report.markingSign = true;
  report.retailAddress = "Moscow";
  report.retailPlace = "Store";
  report.kktVersion = "3.5.30";
  report.documentKktVersion = 4;
  return report;
}

// Registers the drive in FFD 1.2 with `report` straight over the link (none of the registration
// operation's checks, no read-back), gives the register `registration` as its copy, and opens a
// shift with Ivanov as cashier: the state a receipt's run starts from, reached in one frame.
inline boost::asio::awaitable<Result<void>> register_and_open_shift(const Device& device,
                                                                  docs_parser::ffd4::FiscalReport report,
                                                                  transform::RegistrationData registration) {
  return device.run([report = std::move(report),
                     registration = std::move(registration)](kkt_session::OpenSession& link) -> Result<void> {
    namespace fs_docs = kkt_commands::fs::fs_docs;
    const auto reg = transform::write_registration_report_ffd12(report);
    if (auto sent = fs_docs::send_registration(link, reg.begin, reg.tlv, reg.finish, true); !sent) {
      return std::unexpected(sent.error());
    }
    if (auto written = kkt_commands::kkt::configs::write_registration_data(link, registration); !written) {
      return std::unexpected(written.error());
    }
    docs_parser::ffd4::OpenShift shift;
    shift.operator_ = "Ivanov";
    const auto open = transform::write_open_shift_ffd12(shift);
    if (auto sent = fs_docs::send_open_shift(link, open.begin, open.tlv, open.finish); !sent) {
      return std::unexpected(sent.error());
    }
    return {};
  });
}

}  // namespace kkt_device::testing
