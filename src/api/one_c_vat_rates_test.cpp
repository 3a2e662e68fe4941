// Every VAT rate 1C sends, through each interface's whole receipt and correction operation over
// the emulated register: the conversion, the validation, the drive's registration, the read-back
// and the store. One table of rows; each interface writes it in its own check package, on each
// drive format it registers on, as a sale, a return and a correction with rows. The document read
// back must carry each item's rate code and VAT sum as validation expects them (0 at "0" and
// "none", whatever VAT 1C gave), and the receipt's six VAT sums must follow from its rows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fiscal_one_c_test_support.hpp"
#include "api/one_c_test_support.hpp"
#include "api/v2/operations.hpp"
#include "api/v3/operations.hpp"
#include "api/v3004/handler.hpp"

namespace tessel_service::api::one_c_vat_rates {
namespace {

using api::testing::FiscalOneC;
using api::testing::TestBackend;

struct GoodsRow {
  std::string_view rate;
  std::uint64_t amount;              // kopecks
  std::optional<std::uint64_t> vat;  // the VAT 1C gives with the row, kopecks
  std::uint32_t nds;                 // the rate code the document carries
  std::uint64_t nds_sum;             // the VAT sum it carries
};

struct Case {
  std::string_view name;
  std::vector<GoodsRow> rows;
};

// At "0" and "none" the VAT sum is 0 whatever 1C gave (nothing, "0.00" or an amount); every row
// is well above the one kopeck validation lets a VAT sum be off.
const Case kCases[] = {
    {"20", {{"20", 12000, 2000, 1, 2000}, {"20", 10000, std::nullopt, 1, 1667}}},
    {"10", {{"10", 11000, 1000, 2, 1000}, {"10", 10000, std::nullopt, 2, 909}}},
    {"0", {{"0", 500, std::nullopt, 5, 0}, {"0", 750, 125, 5, 0}}},
    {"none", {{"none", 300, std::nullopt, 6, 0}, {"none", 25000, 0, 6, 0}, {"none", 1200, 200, 6, 0}}},
    {"20/120", {{"20/120", 12000, 2000, 3, 2000}}},
    {"10/110", {{"10/110", 11000, std::nullopt, 4, 1000}}},
    {"none and 20", {{"none", 10000, std::nullopt, 6, 0}, {"20", 12000, 2000, 1, 2000}}},
};

enum class Kind { sale, sale_return, correction };
constexpr std::array kKinds = {Kind::sale, Kind::sale_return, Kind::correction};

std::string_view kind_name(Kind kind) {
  return kind == Kind::sale ? "sale" : kind == Kind::sale_return ? "return" : "correction";
}
std::string operation_type(Kind kind) { return kind == Kind::sale_return ? "2" : "1"; }

// Kopecks as 1C writes money: roubles with two digits after the point.
std::string money(std::uint64_t kopecks) {
  const auto cents = kopecks % 100;
  return std::to_string(kopecks / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

std::uint64_t total_of(const Case& c) {
  std::uint64_t total = 0;
  for (const auto& row : c.rows) total += row.amount;
  return total;
}

// The goods rows as 1C writes them: `amount` names the row's cost attribute, `vat_rate` and
// `vat_amount` its VAT attributes, `more` the interface's own required attributes.
std::string rows_xml(const Case& c, std::string_view amount, std::string_view vat_rate, std::string_view vat_amount,
                     std::string_view more) {
  std::string out;
  for (const auto& row : c.rows) {
    out += R"(<FiscalString Name="Товар" Quantity="1" PriceWithDiscount=")" + money(row.amount) + "\" " +
           std::string(amount) + "=\"" + money(row.amount) + "\" " + std::string(vat_rate) + "=\"" +
           std::string(row.rate) + "\"";
    if (row.vat) out += " " + std::string(vat_amount) + "=\"" + money(*row.vat) + "\"";
    out += " " + std::string(more) + " />";
  }
  return out;
}

constexpr std::string_view kCorrectionData = R"(<CorrectionData Type="0" Date="2024-01-01T00:00:00" Number="1" />)";

std::string v2_check(const Case& c, Kind kind) {
  return R"(<CheckPackage><Parameters PaymentType=")" + operation_type(kind) +
         R"(" TaxVariant="0" CashierName="Кассир" /><Positions>)" +
         rows_xml(c, "SumWithDiscount", "Tax", "TaxSum", R"(SignMethodCalculation="4" SignCalculationObject="1")") +
         R"(</Positions><Payments ElectronicPayment=")" + money(total_of(c)) + R"(" /></CheckPackage>)";
}

std::string v3_check(const Case& c, Kind kind) {
  return R"(<CheckPackage><Parameters OperationType=")" + operation_type(kind) +
         R"(" TaxationSystem="0" CashierName="Кассир" />)" +
         std::string(kind == Kind::correction ? kCorrectionData : "") +
         rows_xml(c, "AmountWithDiscount", "VATRate", "VATAmount", R"(PaymentMethod="4" CalculationSubject="1")") +
         R"(<Payments ElectronicPayment=")" + money(total_of(c)) + R"(" /></CheckPackage>)";
}

std::string v3004_check(const Case& c, Kind kind) {
  return R"(<CheckPackage><Parameters CashierName="Кассир" TaxationSystem="0" OperationType=")" + operation_type(kind) +
         "\" />" + std::string(kind == Kind::correction ? kCorrectionData : "") + "<Positions>" +
         rows_xml(c, "AmountWithDiscount", "VATRate", "VATAmount",
                  R"(MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1")") +
         R"(</Positions><Payments ElectronicPayment=")" + money(total_of(c)) + R"(" /></CheckPackage>)";
}

// `text` as a JSON string.
std::string json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The receipt's six VAT sums by rate code (1 to 6), as each format names them.
constexpr std::array<std::string_view, 6> kSums105 = {"nds18", "nds10", "nds18118", "nds10110", "nds0", "ndsNo"};
constexpr std::array<std::string_view, 6> kSums12 = {"nds20", "nds10", "nds20120", "nds10110", "nds0", "ndsNo"};

struct Service : FiscalOneC {
  explicit Service(std::uint8_t ffd) : FiscalOneC(true, std::nullopt, true, ffd), ffd12(ffd == 4) {}
  bool ffd12;

  std::string v2(const Case& c, Kind kind) {
    if (kind == Kind::correction) return {};  // interface 2's correction has no rows
    return TestBackend::run(api::v2::process_receipt(context, {id, true, v2_check(c, kind)}));
  }
  std::string v3(const Case& c, Kind kind) {
    if (kind == Kind::correction) return TestBackend::run(api::v3::process_receipt_correction(context, {id, v3_check(c, kind)}));
    return TestBackend::run(api::v3::process_receipt(context, {id, true, v3_check(c, kind)}));
  }
  std::string v3004(const Case& c, Kind kind) {
    const auto xml = json_text(v3004_check(c, kind));
    const auto request =
        kind == Kind::correction
            ? api::testing::command_text("processReceiptCorrection",
                                    R"({"device_id":")" + id + R"(","receipt_correction_data_xml":)" + xml + "}")
            : api::testing::command_text("processReceipt",
                                    R"({"device_id":")" + id + R"(","no_print":true,"receipt_data_xml":)" + xml + "}");
    return TestBackend::run(handle_v3004(context, request));
  }

  // The stored document (read back from the drive) of fiscal document `number`, its body.
  nlohmann::json stored(std::uint32_t number) {
    const auto rows = tb.rows("SELECT data FROM document WHERE fiscal_document_number = " + std::to_string(number));
    if (rows.size() != 1) return {};
    const auto document = nlohmann::json::parse(rows[0]);
    return document.begin().value();
  }
};

// Checks what `reply` answered for `c` as `kind`: registered as the document after `before`, and
// that document as the drive read it back and the service stored it.
void check_registered(Service& service, const Case& c, Kind kind, const std::string& reply, std::uint32_t before) {
  ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  ASSERT_EQ(service.last_document(), before + 1) << reply;
  const auto document = service.stored(before + 1);
  ASSERT_TRUE(document.is_object()) << "not stored";
  EXPECT_EQ(document.value("operationType", 0u), kind == Kind::sale_return ? 2u : 1u) << document.dump();
  EXPECT_EQ(document.value("totalSum", std::uint64_t{0}), total_of(c)) << document.dump();

  const auto& items = document.at("items");
  ASSERT_EQ(items.size(), c.rows.size()) << document.dump();
  std::array<std::uint64_t, 6> sums{};
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const auto& row = c.rows[i];
    EXPECT_EQ(items[i].value("nds", 0u), row.nds) << items[i].dump();
    EXPECT_EQ(items[i].value("sum", std::uint64_t{0}), row.amount) << items[i].dump();
    ASSERT_TRUE(items[i].contains("ndsSum")) << items[i].dump();
    EXPECT_EQ(items[i]["ndsSum"].get<std::uint64_t>(), row.nds_sum) << items[i].dump();
    // The sums at rates without VAT add the rows' costs, the others their VAT.
    sums[row.nds - 1] += row.nds >= 5 ? row.amount : row.nds_sum;
  }
  const auto& names = service.ffd12 ? kSums12 : kSums105;
  for (std::size_t code = 0; code < sums.size(); ++code) {
    const auto name = std::string(names[code]);
    if (sums[code] == 0) {
      EXPECT_FALSE(document.contains(name)) << name << " " << document.dump();
    } else {
      EXPECT_EQ(document.value(name, std::uint64_t{0}), sums[code]) << name << " " << document.dump();
    }
  }
}

// Sends every case as every kind `send` takes (it answers "" for a kind the interface lacks).
template <class Send>
void register_every_case(Service& service, std::string_view interface, Send send) {
  for (const auto& c : kCases) {
    for (const auto kind : kKinds) {
      SCOPED_TRACE(std::string(interface) + (service.ffd12 ? " FFD 1.2 " : " FFD 1.05 ") +
                   std::string(kind_name(kind)) + " at " + std::string(c.name));
      const auto before = service.last_document();
      const auto reply = send(c, kind);
      if (!reply.empty()) check_registered(service, c, kind, reply, before);
    }
  }
}

TEST(OneCVatRates, Interface34RegistersEveryRateOnBothFormats) {
  for (const std::uint8_t ffd : {4, 2}) {
    Service service(ffd);
    register_every_case(service, "3.4", [&](const Case& c, Kind kind) { return service.v3004(c, kind); });
  }
}

TEST(OneCVatRates, Interface3RegistersEveryRate) {
  Service service(2);
  register_every_case(service, "3", [&](const Case& c, Kind kind) { return service.v3(c, kind); });
}

TEST(OneCVatRates, Interface2RegistersEveryRate) {
  Service service(2);
  register_every_case(service, "2", [&](const Case& c, Kind kind) { return service.v2(c, kind); });
}

// Interface 2's correction carries no rows: its sums at 0 % and without VAT go to the document
// as 1C gives them.
TEST(OneCVatRates, Interface2CorrectionCarriesItsSumsAtZeroAndWithoutVat) {
  Service service(2);
  const auto before = service.last_document();
  const auto reply = TestBackend::run(api::v2::process_receipt_correction(
      service.context,
      {service.id,
       R"(<T><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир" CorrectionType="0" )"
       R"(CorrectionBaseDate="2024-01-01T00:00:00" CorrectionBaseNumber="1" Sum="8.25" SumTAX0="3.00" SumTAXNone="5.25" />)"
       R"(<Payments Cash="0" ElectronicPayment="8.25" AdvancePayment="0" Credit="0" CashProvision="0" /></T>)"}));
  ASSERT_TRUE(reply.starts_with(R"({"status":"ok")")) << reply;
  ASSERT_EQ(service.last_document(), before + 1);
  const auto document = service.stored(before + 1);
  ASSERT_TRUE(document.is_object()) << "not stored";
  EXPECT_EQ(document.value("totalSum", std::uint64_t{0}), 825u) << document.dump();
  EXPECT_EQ(document.value("nds0", std::uint64_t{0}), 300u) << document.dump();
  EXPECT_EQ(document.value("ndsNo", std::uint64_t{0}), 525u) << document.dump();
  for (const std::string_view absent : {"nds18", "nds10", "nds18118", "nds10110", "items"}) {
    EXPECT_FALSE(document.contains(std::string(absent))) << absent << " " << document.dump();
  }
}

}  // namespace
}  // namespace tessel_service::api::one_c_vat_rates
