/*
 * Table-driven checks of mask(), which replaces the values of customer-identifying attributes with
 * "****" and gives a MaskedText read through view(). The rows cover quoting, escapes, white space,
 * XML inside a JSON string, the CustomerDetail element and bytes that are not UTF-8. The remaining
 * tests check four things: an unchanged result views the caller's own bytes, a changed one owns
 * its text, very long values are masked whole, and concurrent calls agree.
 */
#include "misc_util/sensetive_info.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace misc_util::sensetive_info {
namespace {

// One row of the table: `what` names the row in a failure message, and `output` is the exact text
// mask() must return for `input`.
struct Case {
  const char* what;
  std::string_view input;
  std::string_view output;
};

// The expected outputs set the rules. Attribute names match case-sensitively but may follow a
// prefix (BuyerCustomerInfo). CustomerDetail keeps Country and DocumentTypeCode, and Info, INN and
// Address are masked only inside it. An empty value still becomes "****", and a value with no
// closing quote is left alone. In the backslash row the masked span runs past the INN digits, so
// none of them reach the output.
const Case kCases[] = {
    {"name and INN, spaces kept",
     R"(<Parameters CashierName="Петров" CustomerInfo = "Иванов Иван" CustomerINN="7707083893" TaxVariant="0"/>)",
     R"(<Parameters CashierName="Петров" CustomerInfo = "****" CustomerINN="****" TaxVariant="0"/>)"},
    {"escaped quote inside the value",
     R"(CustomerInfo="ООО \"Ромашка\"" SaleAddress="Москва")",
     R"(CustomerInfo="****" SaleAddress="Москва")"},
    {"lower-case name is another attribute", R"(customerinfo="Иванов")", R"(customerinfo="Иванов")"},
    {"name with a prefix is masked from CustomerInfo on", R"(<x BuyerCustomerInfo="Иванов"/>)",
     R"(<x BuyerCustomerInfo="****"/>)"},
    {"e-mail and phone", R"(CustomerEmail="ivanov@mail.example" CustomerPhone="+79990001122")",
     R"(CustomerEmail="****" CustomerPhone="****")"},
    {"line breaks around =", "CustomerINN\r\n=\n\t\"7707083893\"", "CustomerINN\r\n=\n\t\"****\""},
    {"Unicode white space around =", "CustomerINN\u00A0=\u3000\"7707083893\"", "CustomerINN\u00A0=\u3000\"****\""},
    {"line break inside the value", "CustomerInfo=\"Иванов\nИван\" X=\"1\"", "CustomerInfo=\"****\" X=\"1\""},
    {"empty value", R"(CustomerINN="")", R"(CustomerINN="****")"},
    {"single quotes", R"(CustomerInfo='Иванов' CustomerINN = '7707083893')",
     R"(CustomerInfo='****' CustomerINN = '****')"},
    {"value without its closing quote stays", R"(CustomerInfo="Иванов)", R"(CustomerInfo="Иванов)"},
    {"a value ending in a backslash does not uncover the next one",
     R"(CustomerInfo="C:\" CustomerINN="7707083893" TaxVariant="0")", R"(CustomerInfo="****" TaxVariant="0")"},
    {"every CustomerDetail attribute that names the customer",
     R"(<CustomerDetail Info="Иванов Иван Иванович" INN="7707083893" DateOfBirth="01.02.1980" )"
     R"(Country="643" DocumentTypeCode="21" DocumentData="4510 123456" Address="г. Москва, ул. Тверская > 1"/>)",
     R"(<CustomerDetail Info="****" INN="****" DateOfBirth="****" )"
     R"(Country="643" DocumentTypeCode="21" DocumentData="****" Address="****"/>)"},
    {"CustomerDetail with a namespace prefix and single quotes", R"(<c:CustomerDetail INN='7707083893'/>)",
     R"(<c:CustomerDetail INN='****'/>)"},
    {"Info, INN and Address of other elements are not customer data",
     R"(<CustomerDetail Info="Иванов"/><Position Name="Хлеб" Info="ржаной"><AgentData INN="7707083893" Address="Склад"/></Position>)",
     R"(<CustomerDetail Info="****"/><Position Name="Хлеб" Info="ржаной"><AgentData INN="7707083893" Address="Склад"/></Position>)"},
    {"XML inside a JSON string",
     R"({"xml":"<Parameters CustomerInfo=\"Иванов Иван\" CustomerINN=\"7707083893\" CustomerEmail=\"a@b.example\" CustomerPhone=\"+79990001122\"/>"})",
     R"({"xml":"<Parameters CustomerInfo=\"****\" CustomerINN=\"****\" CustomerEmail=\"****\" CustomerPhone=\"****\"/>"})"},
    {"JSON escapes inside the value",
     R"({"xml":"CustomerInfo=\"C:\\temp\\ \u0418\" CustomerINN=\"7707083893\""})",
     R"({"xml":"CustomerInfo=\"****\" CustomerINN=\"****\""})"},
    {"CustomerDetail inside a JSON string",
     R"({"xml":"<CustomerDetail Info=\"Иванов\" INN=\"7707083893\" DateOfBirth=\"01.02.1980\" DocumentData=\"4510 123456\" Address=\"Москва\"/>\n<Payments Cash=\"1\"/>"})",
     R"({"xml":"<CustomerDetail Info=\"****\" INN=\"****\" DateOfBirth=\"****\" DocumentData=\"****\" Address=\"****\"/>\n<Payments Cash=\"1\"/>"})"},
    {"text without customer data", R"(<Parameters CashierName="Петров" TaxVariant="0"/>)",
     R"(<Parameters CashierName="Петров" TaxVariant="0"/>)"},
    {"not UTF-8: masked all the same", "CustomerInfo=\"\xC8\xE2\xE0\xED\xEE\xE2\" CustomerINN=\"7707083893\"",
     R"(CustomerInfo="****" CustomerINN="****")"},
    {"not UTF-8 CustomerDetail", "<CustomerDetail Info=\"\xC8\xE2\xE0\xED\xEE\xE2\"/>\xFF",
     "<CustomerDetail Info=\"****\"/>\xFF"},
};

TEST(Mask, Table) {
  for (const auto& c : kCases) {
    // EXPECT_EQ goes on after a failing row, and the message names it by `what`, so every broken
    // row is reported.
    EXPECT_EQ(mask(c.input).view(), c.output) << c.what;
  }
}

// Nothing here is masked: a lower-case name and a value without its closing quote. The result must
// be unchanged and must view the input's own bytes.
TEST(Mask, GivesTheInputBackWithoutACopyWhenNothingMatches) {
  const std::string text = R"(<Parameters CashierName="Петров" customerinfo="Иванов" CustomerInfo="open)";
  const MaskedText result = mask(text);
  EXPECT_FALSE(result.changed());
  // Equal data() pointers, not just equal contents, prove that no copy was made.
  EXPECT_EQ(result.view().data(), text.data());
  EXPECT_EQ(result.view().size(), text.size());
}

TEST(Mask, ChangedResultOwnsItsText) {
  // The input is a temporary destroyed at the end of this statement, so the moved result can show
  // the masked text only if it holds its own copy.
  MaskedText result = mask(std::string(R"(CustomerINN="7707083893")"));
  ASSERT_TRUE(result.changed());
  const MaskedText moved = std::move(result);
  EXPECT_EQ(moved.view(), R"(CustomerINN="****")");
}

TEST(Mask, LongValuesAreMaskedWhole) {
  // Values far longer than any real one, plain and full of escapes: scanned without giving up.
  std::string plain(4 << 20, 'x');
  std::string escaped;
  // 1 << 20 pairs of backslash and quote make a 2 MiB value of nothing but escaped quotes. The
  // plain value is 4 << 20 = 4 MiB of 'x'.
  for (int i = 0; i < (1 << 20); ++i) escaped += R"(\")";
  for (const std::string* value : {&plain, &escaped}) {
    const std::string text = "<a CustomerInfo=\"" + *value + "\" B=\"1\"/>";
    // The expected text shows both that the whole value went and that the B attribute after it
    // survived.
    EXPECT_EQ(mask(text).view(), R"(<a CustomerInfo="****" B="1"/>)");
  }
}

// Eight threads call mask() at once from the start, 200 times each. Each thread writes only its
// own slot of `results`, and all joins finish before the slots are read.
TEST(Mask, ConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      for (int k = 0; k < 200; ++k) results[i] = mask(R"(<CustomerDetail INN="1"/> CustomerInfo="Иванов")").str();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, R"(<CustomerDetail INN="****"/> CustomerInfo="****")");
}

}  // namespace
}  // namespace misc_util::sensetive_info
