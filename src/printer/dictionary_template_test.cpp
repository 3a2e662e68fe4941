// The code tables of "dictionary.ptl": every row of every macro, unknown codes and the VAT rates
// under both states of the "nds20" option.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/template_test_support.hpp"

namespace {

using nlohmann::json;
using printer::renderer::BuiltinTemplate;

// One case of a table: the code given to the macro as `id` and the word it must print for that
// code; an empty text means the code has no row and the macro prints nothing between the brackets.
struct Row {
  json id;
  const char* text;
};

// All the rows checked for one macro of the dictionary, named exactly as the probe templates call
// it.
struct MacroTable {
  const char* macro;
  std::vector<Row> rows;
};

// A registry of the built-in templates and one probe per macro that prints "[" macro(id) "]".
const printer::renderer::Registry& probe_registry() {
  // One probe is made per macro listed here; lookup finds a probe by its name "probe/<macro>.ptl",
  // so a macro missing from this list cannot be looked up.
  static const std::vector<std::string> macros = {
      "formatVersion", "fiscalReportCorrectionReason", "taxationType", "paymentAgentType", "operatorMessage",
      "operationType", "paymentType",                  "productType",  "nds"};
  // Static like the registry, so the strings the probes are built from live as long as the
  // registry does.
  static std::vector<std::string> names;
  static std::vector<std::string> texts;
  // The lambda runs once, on the first call, and fills names and texts before the registry is
  // built from them.
  static const printer::renderer::Registry instance = [] {
    std::vector<BuiltinTemplate> probes;
    for (const std::string& macro : macros) {
      names.push_back("probe/" + macro + ".ptl");
      // Only the nds macro takes the print options; its probe passes the context's "opts" on, so
      // the nds20 flag reaches it.
      const std::string extra = macro == "nds" ? ", opts=opts" : "";
      texts.push_back("{% import \"dictionary.ptl\" as dict %}[{{ dict::" + macro + "(id=doc.id" + extra + ") }}]");
    }
    // The probes are made only after both vectors are complete, so no later push_back reallocates
    // the strings while probes are being made from them.
    for (std::size_t i = 0; i < names.size(); ++i) probes.push_back({names[i], texts[i]});
    return printer::template_test::registry_with(probes);
  }();
  return instance;
}

// Renders the probe of `macro` with doc.id set to `id`; the result is the macro's text in
// brackets, e.g. lookup("operationType", 1) gives "[ПРИХОД]". A failed rendering records a failure
// and gives "", which also fails the caller's comparison.
std::string lookup(const std::string& macro, const json& id, const json& opts = json::object()) {
  json context = {{"doc", {{"id", id}}}, {"opts", opts}};
  auto text = probe_registry().render("probe/" + macro + ".ptl", context);
  // The streamed message, and so text.error(), is only evaluated when the expectation fails, that
  // is when there is an error to read.
  EXPECT_TRUE(text.has_value()) << macro << ": " << text.error().to_string();
  return text.value_or("");
}

// Each table lists its known codes and also codes just outside them, such as 0 and the next free
// code, which must print empty brackets.
TEST(DictionaryTemplate, EveryRowOfEveryTable) {
  const std::vector<MacroTable> tables = {
      {"formatVersion", {{1, "1.0"}, {2, "1.05"}, {3, "1.1"}, {0, ""}, {4, ""}}},
      {"fiscalReportCorrectionReason",
       {{1, "Замена ФН"}, {2, "Замена ОФД"}, {3, "Изменение реквизитов"}, {4, "Изменение настроек ККТ"}, {0, ""},
        {5, ""}}},
      {"taxationType",
       {{0, "ОСН"},
        {1, "УСН доход"},
        {2, "УСН доход - расход"},
        {3, "ЕНВД"},
        {4, "ЕСХН"},
        {5, "Патент"},
        {6, ""},
        {32, ""}}},
      {"paymentAgentType",
       {{0, "БАНК. ПЛ. АГЕНТ"},
        {1, "БАНК. ПЛ. СУБАГЕНТ"},
        {2, "ПЛ. АГЕНТ"},
        {3, "ПЛ. СУБАГЕНТ"},
        {4, "ПОВЕРЕННЫЙ"},
        {5, "КОМИССИОНЕР"},
        {6, "АГЕНТ"},
        {7, ""}}},
      {"operatorMessage",
       {{1, "ОШИБКА ФЛК"},
        {6, "ТРЕБ. НАСТР. ККТ"},
        {7, "ОФД АННУЛИРОВАН"},
        {0, ""},
        {2, ""},
        {3, ""},
        {4, ""},
        {5, ""},
        {8, ""}}},
      {"operationType",
       {{1, "ПРИХОД"}, {2, "ВОЗВРАТ ПРИХОДА"}, {3, "РАСХОД"}, {4, "ВОЗВРАТ РАСХОДА"}, {0, ""}, {5, ""}}},
      {"paymentType",
       {{1, "ПРЕДОПЛАТА 100%"},
        {2, "ПРЕДОПЛАТА"},
        {3, "АВАНС"},
        {4, "ПОЛНЫЙ РАСЧЕТ"},
        {5, "ЧАСТИЧНЫЙ РАСЧЕТ И КРЕДИТ"},
        {6, "ПЕРЕДАЧА В КРЕДИТ"},
        {7, "ОПЛАТА КРЕДИТА"},
        {0, ""},
        {8, ""}}},
      {"productType",
       {{1, "ТОВАР"},
        {2, "ПОДАКЦИЗНЫЙ ТОВАР"},
        {3, "РАБОТА"},
        {4, "УСЛУГА"},
        {5, "СТАВКА АЗАРТНОЙ ИГРЫ"},
        {6, "ВЫИГРЫШ АЗАРТНОЙ ИГРЫ"},
        {7, "ЛОТЕРЕЙНЫЙ БИЛЕТ"},
        {8, "ВЫИГРЫШ ЛОТЕРЕИ"},
        {9, "ПРЕДОСТАВЛЕНИЕ РИД"},
        {10, "ПЛАТЕЖ"},
        {11, "АГЕНТСКОЕ ВОЗНАГРАЖДЕНИЕ"},
        {12, "ВЫПЛАТА"},
        {13, "ИНОЙ ПРЕДМЕТ РАСЧЕТА"},
        {14, "ИМУЩЕСТВЕННОЕ ПРАВО"},
        {15, "ВНЕРЕАЛИЗАЦИОННЫЙ ДОХОД"},
        {16, "ИНЫЕ ПЛАТЕЖИ И ВЗНОСЫ"},
        {17, "ТОРГОВЫЙ СБОР"},
        {18, "КУРОРТНЫЙ СБОР"},
        {19, "ЗАЛОГ"},
        {20, "РАСХОД"},
        {21, "ВЗНОСЫ НА ОПС ИП"},
        {22, "ВЗНОСЫ НА ОПС"},
        {23, "ВЗНОСЫ НА ОМС ИП"},
        {24, "ВЗНОСЫ НА ОМС"},
        {25, "ВЗНОСЫ НА ОСС"},
        {26, "ПЛАТЕЖ КАЗИНО"},
        {0, ""},
        {27, ""}}},
  };
  // The message names the macro and the code, so a failure points at the one row that broke.
  for (const MacroTable& table : tables) {
    for (const Row& row : table.rows) {
      EXPECT_EQ(lookup(table.macro, row.id), std::string("[") + row.text + "]")
          << table.macro << "(" << row.id.dump() << ")";
    }
  }
}

// With nds20 set, codes 1 and 3 give 20% and 20/120; without it they give 18% and 18/118. Codes 2,
// 4 and 5 print the same either way, and 0, 6 and 7 print nothing.
TEST(DictionaryTemplate, VatRatesFollowTheNds20Option) {
  const json with_nds20 = {{"nds20", true}};
  const json empty = json::object();
  const struct {
    int id;
    const char* with;
    const char* without;
  } rates[] = {
      {1, "[НДС 20%]", "[НДС 18%]"},       {2, "[НДС 10%]", "[НДС 10%]"}, {3, "[НДС 20/120]", "[НДС 18/118]"},
      {4, "[НДС 10/110]", "[НДС 10/110]"}, {5, "[НДС 0%]", "[НДС 0%]"},   {6, "[]", "[]"},
      {0, "[]", "[]"},                     {7, "[]", "[]"},
  };
  for (const auto& rate : rates) {
    EXPECT_EQ(lookup("nds", rate.id, with_nds20), rate.with) << rate.id;
    EXPECT_EQ(lookup("nds", rate.id, empty), rate.without) << rate.id;
  }
  // The option is read as a plain condition: false counts as not given.
  EXPECT_EQ(lookup("nds", 1, {{"nds20", false}}), "[НДС 18%]");
}

TEST(DictionaryTemplate, ACodeThatIsNoIntegerMatchesNoRow) {
  // A text "1", null, an array holding 1 and true are each tried; none of them may be read as code
  // 1, whether the macro takes options or not.
  for (const json& id : {json("1"), json(nullptr), json::array({1}), json(true)}) {
    EXPECT_EQ(lookup("operationType", id), "[]") << id.dump();
    EXPECT_EQ(lookup("nds", id), "[]") << id.dump();
  }
}

// dictionary.ptl only defines macros, so rendering it on its own with empty data and options gives
// an empty text.
TEST(DictionaryTemplate, ImportedAloneItPrintsNothing) {
  auto text = printer::template_test::render("dictionary.ptl", json::object(), json::object());
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  EXPECT_EQ(*text, "");
}

}  // namespace
