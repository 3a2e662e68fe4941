/*
 * Checks each shared conversion rule directly on plain values. It covers the VAT table with given
 * and computed amounts, the six VAT sums and their saturation, price derivation, and saturating
 * kopeck arithmetic. It also covers agent phone roles, the payment split with change, the debug
 * change line captured from the log, and the choice of buyer contact.
 */
#include "api/convert/receipt_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "util/log_capture.hpp"

namespace tessel_service::api::convert {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

TEST(ReceiptRules, TaxServiceSiteIsTheSixteenCharacterHost) {
  EXPECT_EQ(kTaxServiceSite, "www.nalog.gov.ru");
  EXPECT_EQ(kTaxServiceSite.size(), 16u);
}

TEST(ReceiptRules, VatTable) {
  struct Case {
    std::optional<std::string_view> rate;
    std::uint64_t sum;
    std::optional<std::uint64_t> given;
    std::optional<std::uint32_t> nds;
    std::optional<std::uint64_t> nds_sum;
  };
  // Computed VAT: 10000 × 20 ÷ 120 = 1666.67 gives 1667, and 100 × 10 ÷ 110 = 9.09 gives 9. Any
  // text that is not byte-equal to a table entry, such as "18%", "NONE", " 20" or "20.0", gives no
  // code.
  const Case cases[] = {
      {"20", 10000, std::nullopt, 1, 1667},  // 1666.67 rounded
      {"20", 10000, 1666, 1, 1666},
      {"20", 12000, 0, 1, 2000},  // a given 0 counts as none
      {"20", 12000, 1999, 1, 1999},
      {"18", 11800, std::nullopt, 1, 1800},
      {"10", 11000, std::nullopt, 2, 1000},
      {"18/118", 11800, std::nullopt, 3, 1800},
      {"20/120", 12000, std::nullopt, 3, 2000},
      {"10/110", 100, std::nullopt, 4, 9},  // 9.09
      // Without VAT the row's VAT sum is 0, whatever VAT is given.
      {"0", 500, std::nullopt, 5, 0},
      {"0", 500, 7, 5, 0},
      {"none", 500, std::nullopt, 6, 0},
      {"none", 500, 83, 6, 0},
      {"none", 0, std::nullopt, 6, 0},
      {"18%", 500, std::nullopt, std::nullopt, std::nullopt},
      {"20%", 500, std::nullopt, std::nullopt, std::nullopt},
      {"NONE", 500, std::nullopt, std::nullopt, std::nullopt},
      {" 20", 500, std::nullopt, std::nullopt, std::nullopt},
      {"20.0", 500, std::nullopt, std::nullopt, std::nullopt},
      {"", 500, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, 500, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto vat = item_vat(c.rate, c.sum, c.given);
    EXPECT_EQ(vat.nds, c.nds) << c.rate.value_or("<none>");
    EXPECT_EQ(vat.nds_sum, c.nds_sum) << c.rate.value_or("<none>");
  }
}

TEST(ReceiptRules, VatSumsAddByRateAndSaturate) {
  VatSums sums;
  sums.add(item_vat("20", 12000, std::nullopt));
  sums.add(item_vat("18", 11800, std::nullopt));
  sums.add(item_vat("0", 500, std::nullopt));
  sums.add(item_vat("none", 300, std::nullopt));
  sums.add(item_vat("none", 200, 33));  // a given VAT changes nothing without VAT
  sums.add(item_vat("bogus", 300, std::nullopt));
  // nds18 gathers both rows' VAT, 2000 from rate 20 and 1800 from rate 18, while the unknown rate
  // adds nowhere.
  EXPECT_EQ(sums[VatSum::nds18], 3800u);
  // The sums without VAT are the rows' amounts, not their VAT sums (0).
  EXPECT_EQ(sums[VatSum::nds0], 500u);
  // ndsNo is 300 + 200 = 500; the given 33 is ignored.
  EXPECT_EQ(sums[VatSum::ndsNo], 500u);
  EXPECT_EQ(sums[VatSum::nds10], 0u);

  docs_parser::ffd2::Receipt receipt;
  sums.apply(receipt);
  EXPECT_EQ(receipt.nds18, 3800u);
  EXPECT_EQ(receipt.nds10, std::nullopt);  // 0 is left out

  // kLargest − 1 plus 5 must stop at kLargest rather than wrap to 3.
  VatSums big;
  big.add(item_vat("none", kLargest - 1, std::nullopt));
  big.add(item_vat("none", 5, std::nullopt));
  EXPECT_EQ(big[VatSum::ndsNo], kLargest);
}

TEST(ReceiptRules, Price) {
  EXPECT_EQ(item_price(777, 1000, 3.0), 777u);
  EXPECT_EQ(item_price(std::nullopt, 1000, 3.0), 333u);
  EXPECT_EQ(item_price(std::nullopt, 1000, std::nullopt), std::nullopt);
  // 1000 ÷ 0 is infinite and saturates, 0 ÷ 0 is NaN and gives 0, and 1000 ÷ −2 is negative and
  // gives 0.
  EXPECT_EQ(item_price(std::nullopt, 1000, 0.0), kLargest);  // kept as the conversion has it
  EXPECT_EQ(item_price(std::nullopt, 0, 0.0), 0u);
  EXPECT_EQ(item_price(std::nullopt, 1000, -2.0), 0u);
}

TEST(ReceiptRules, SaturatingAddition) {
  EXPECT_EQ(add_saturating(1, 2), 3u);
  EXPECT_EQ(add_saturating(kLargest, 1), kLargest);
  // Each operand fits in 64 bits, but their sum of 2e19 does not.
  EXPECT_EQ(add_saturating(10'000'000'000'000'000'000u, 10'000'000'000'000'000'000u), kLargest);
  EXPECT_EQ(kopecks_from_double(12.5), 13u);
  EXPECT_EQ(kopecks_from_double(-12.5), 0u);
  // 1e30 is beyond 2^64, so it saturates rather than being cast.
  EXPECT_EQ(kopecks_from_double(1e30), kLargest);
}

TEST(ReceiptRules, AgentPhonesGoByRole) {
  // The aggregate's fields are set by position. Each phone's text names the tag it should reach,
  // so a swap between roles shows up as a mismatch.
  data::AgentData agent{"op", "1073", "1074", "1075", "name", "addr", "inn"};
  const auto item = item_agent_data(agent);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->paymentAgentPhone, std::vector<std::string>{"1073"});
  EXPECT_EQ(item->paymentProviderPhone, std::vector<std::string>{"1074"});
  EXPECT_EQ(item->agentPhone, std::vector<std::string>{"1075"});
  EXPECT_EQ(item->paymentProviderInn, "inn");

  docs_parser::ffd2::Receipt receipt;
  apply_agent_data(receipt, agent);
  EXPECT_EQ(receipt.paymentAgentPhone, std::vector<std::string>{"1073"});
  EXPECT_EQ(receipt.operatorToReceivePhone, std::vector<std::string>{"1074"});
  EXPECT_EQ(receipt.operatorPhoneToTransfer, std::vector<std::string>{"1075"});

  // With every field absent, neither level gets anything: there is no item record, and the receipt
  // compares equal to a default one.
  EXPECT_EQ(item_agent_data(data::AgentData{}), std::nullopt);
  docs_parser::ffd2::Receipt untouched;
  apply_agent_data(untouched, data::AgentData{});
  EXPECT_EQ(untouched, docs_parser::ffd2::Receipt{});
}

TEST(ReceiptRules, PaymentsAndChange) {
  struct Case {
    std::uint64_t total;
    NonCash non_cash;
    std::optional<std::uint64_t> cash;
    std::uint64_t cash_total;
    std::optional<std::uint64_t> received, back;
  };
  // 400 electronic of 1000 leaves 600, and 1000 handed over gives 400 back, while 500 handed over
  // gets no change. 3000 + 2000 non-cash of 10000 leaves 5000. Non-cash above the total leaves 0
  // and returns all 10000. Two kLargest payments saturate instead of wrapping, and 0 handed over
  // is not recorded as received.
  const Case cases[] = {
      {1000, {400, {}, {}, {}}, 1000, 600, 1000, 400},
      {1000, {400, {}, {}, {}}, 500, 600, 500, std::nullopt},
      {10000, {3000, 2000, {}, {}}, 10000, 5000, 10000, 5000},
      {10000, {15000, 2000, {}, {}}, 10000, 0, 10000, 10000},
      {10000, {kLargest, kLargest, {}, {}}, std::nullopt, 0, std::nullopt, std::nullopt},
      {0, {}, 0, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto sums = payment_sums(c.total, c.non_cash);
    EXPECT_EQ(sums.cash_total, c.cash_total);
    const auto given = change(c.cash, sums.cash_total);
    EXPECT_EQ(given.received, c.received);
    EXPECT_EQ(given.back, c.back);
  }
}

TEST(ReceiptRules, ChangeLine) {
  util::log::LogCapture log(util::log::Level::debug);
  // Captures at debug level so the lines are written. Each target appears in brackets, which tells
  // the v2 and v3 lines apart.
  log_change("tessel_service::api::convert::v2", {1000, 400});
  log_change("tessel_service::api::convert::v3", {500, std::nullopt});
  EXPECT_TRUE(log.contains("debug [tessel_service::api::convert::v2] Расчёт сдачи: получено Some(1000), сдача Some(400)"))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("debug [tessel_service::api::convert::v3] Расчёт сдачи: получено Some(500), сдача None"));
}

TEST(ReceiptRules, BuyerContact) {
  EXPECT_EQ(buyer_contact(std::string("a@b"), std::string("+7")), "a@b");
  EXPECT_EQ(buyer_contact(std::nullopt, std::string("+7")), "+7");
  // An empty e-mail counts as absent and falls through to the phone.
  EXPECT_EQ(buyer_contact(std::string(""), std::string("+7")), "+7");
  EXPECT_EQ(buyer_contact(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tessel_service::api::convert
