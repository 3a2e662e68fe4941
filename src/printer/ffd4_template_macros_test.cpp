// The macro libraries of the FFD 1.2 templates: the dictionary's words for every code, the
// marking marks and product-code notes, and the counters block, each called the way the document
// templates call them.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "printer/renderer.hpp"
#include "printer/template_test_support.hpp"

namespace printer {
namespace {

using nlohmann::json;

// Probe templates that call the macros of the libraries with the values of "doc".
constexpr renderer::BuiltinTemplate kProbes[] = {
    {"probe/dictionary.ptl",
     "{% import 'ffd4/dictionary4.ptl' as dict %}"
     "{{ dict::formatVersion(id=doc.id) }}|{{ dict::taxationType(id=doc.id) }}|{{ dict::signsOfUsage(id=doc.id) }}|"
     "{{ dict::paymentAgentType(id=doc.id) }}|{{ dict::operatorMessage(id=doc.id) }}|"
     "{{ dict::operationType(id=doc.id) }}|{{ dict::paymentType(id=doc.id) }}|{{ dict::productType(id=doc.id) }}|"
     "{{ dict::nds(id=doc.id, opts=opts) }}|{{ dict::measure(id=doc.id) }}|"
     "{{ dict::updateMarkingKeysStatus(id=doc.id) }}"},
    {"probe/markingCheckResult.ptl",
     "{% import 'ffd4/marking.ptl' as marking %}[{{ marking::markingCheckResult(checkResult=doc.result) }}]"},
    {"probe/markingInfo.ptl",
     "{% import 'ffd4/marking.ptl' as marking %}[{{ marking::markingInfo(productCode=doc.productCode) }}]"},
    {"probe/sumReport.ptl",
     "{% import 'ffd4/sumReport4.ptl' as sumReport %}"
     "[{{ sumReport::fiscalDriveSumReport(report=doc.report, opts=opts) }}]"},
};

// Built on first use and shared by all tests of the file: the built-in templates plus the four
// probes.
const renderer::Registry& macro_registry() {
  static const renderer::Registry instance = template_test::registry_with(kProbes);
  return instance;
}

// Renders template `name` with the context {"doc": doc, "opts": opts}. A rendering error is
// reported as a test failure and gives "", so the comparison that follows fails as well.
std::string render(std::string_view name, const json& doc, const json& opts = json::object()) {
  auto text = macro_registry().render(name, json{{"doc", doc}, {"opts", opts}});
  if (!text) {
    ADD_FAILURE() << text.error().to_string();
    return {};
  }
  return std::move(*text);
}

using Words = std::map<int, std::string>;

// The dictionary's tables; every code not listed has no word.
const Words kFormatVersion = {{1, "1.0"}, {2, "1.05"}, {3, "1.1"}, {4, "1.2"}};
const Words kTaxationType = {{0, "ОСН"},  {1, "УСН доход"}, {2, "УСН доход - расход"},
                             {3, "ЕНВД"}, {4, "ЕСХН"},      {5, "Патент"}};
// Codes 3, 4 and 7 have no word, so the gaps inside the table are checked as well as its ends.
const Words kSignsOfUsage = {{1, "ПРИНТЕР В АВТОМАТЕ"},
                             {2, "АС БСО"},
                             {5, "ККТ ДЛЯ ИНТЕРНЕТ"},
                             {6, "ПОДАКЦИЗНЫЕ ТОВАРЫ"},
                             {8, "ТМТ"},
                             {9, "ККТ ДЛЯ УСЛУГ"},
                             {10, "ПРОВЕДЕНИЕ АЗАРТНОЙ ИГРЫ"},
                             {11, "ПРОВЕДЕНИЕ ЛОТЕРЕИ"},
                             {12, "ЛОМБАРД"},
                             {13, "СТРАХОВАНИЕ"}};
const Words kPaymentAgentType = {{0, "БАНК. ПЛ. АГЕНТ"}, {1, "БАНК. ПЛ. СУБАГЕНТ"}, {2, "ПЛ. АГЕНТ"},
                                 {3, "ПЛ. СУБАГЕНТ"},    {4, "ПОВЕРЕННЫЙ"},         {5, "КОМИССИОНЕР"},
                                 {6, "АГЕНТ"}};
// Only 1, 6 and 7 have words; codes 2 to 5 print nothing.
const Words kOperatorMessage = {{1, "ОШИБКА ФЛК"}, {6, "ТРЕБ. НАСТР. ККТ"}, {7, "ОФД АННУЛИРОВАН"}};
const Words kOperationType = {{1, "ПРИХОД"}, {2, "ВОЗВРАТ ПРИХОДА"}, {3, "РАСХОД"}, {4, "ВОЗВРАТ РАСХОДА"}};
const Words kPaymentType = {{1, "ПРЕДОПЛАТА 100%"},          {2, "ПРЕДОПЛАТА"},        {3, "АВАНС"},
                            {4, "ПОЛНЫЙ РАСЧЕТ"},            {5, "ЧАСТИЧНЫЙ РАСЧЕТ И КРЕДИТ"},
                            {6, "ПЕРЕДАЧА В КРЕДИТ"},        {7, "ОПЛАТА КРЕДИТА"}};
const Words kProductType = {{1, "ТОВАР"},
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
                            {27, "ВЫДАЧА ДС"},
                            {30, "АТНМ"},
                            {31, "АТМ"},
                            {32, "ТНМ"},
                            {33, "ТМ"}};
// The two VAT tables differ only in codes 1 and 3; the nds20 option chooses between them.
const Words kNds20 = {{1, "НДС 20%"}, {2, "НДС 10%"}, {3, "НДС 20/120"}, {4, "НДС 10/110"}, {5, "НДС 0%"}};
const Words kNds18 = {{1, "НДС 18%"}, {2, "НДС 10%"}, {3, "НДС 18/118"}, {4, "НДС 10/110"}, {5, "НДС 0%"}};
// Sparse codes grouped by tens: e.g. 0 is "шт." and 10 is "г", while codes 1 to 9 print nothing.
const Words kMeasure = {{0, "шт."},    {10, "г"},      {11, "кг"},     {12, "т"},      {20, "см"},
                        {21, "дм"},    {22, "м"},      {30, "кв. см"}, {31, "кв. дм"}, {32, "кв. м"},
                        {40, "мл"},    {41, "л"},      {42, "куб. м"}, {50, "кВт ч"},  {51, "Гкал"},
                        {70, "сутки"}, {71, "час"},    {72, "мин"},    {73, "с"},      {80, "Кбайт"},
                        {81, "Мбайт"}, {82, "Гбайт"},  {83, "Тбайт"}};
const Words kUpdateMarkingKeysStatus = {
    {1, "Обновление ключей проверки не выполнено"},
    {2, "Обновление ключей проверки не выполнено. Обратитесь в службу технической поддержки"}};

// A code missing from `words` gives "", the same empty text the macros print for it; e.g.
// word(kFormatVersion, 5) is "".
std::string word(const Words& words, int id) {
  auto found = words.find(id);
  return found == words.end() ? std::string() : found->second;
}

// Every code from 0 to 300 is rendered under both option states; each rendering runs all eleven
// macros at once, and 300 lies far above the largest listed code, 83.
TEST(Ffd4Dictionary, EveryMacroGivesTheWordOfItsCodeAndNothingForOtherCodes) {
  for (const bool nds20 : {true, false}) {
    // Without the flag the options are an empty object, so the nds macro sees no "nds20" key at
    // all.
    const json opts = nds20 ? json{{"nds20", true}} : json::object();
    for (int id = 0; id <= 300; ++id) {
      // The words are joined in the probe's order; e.g. code 1 with nds20 begins "1.0|УСН
      // доход|ПРИНТЕР В АВТОМАТЕ|" and has "НДС 20%" in the ninth field.
      const std::string expected =
          word(kFormatVersion, id) + "|" + word(kTaxationType, id) + "|" + word(kSignsOfUsage, id) + "|" +
          word(kPaymentAgentType, id) + "|" + word(kOperatorMessage, id) + "|" + word(kOperationType, id) + "|" +
          word(kPaymentType, id) + "|" + word(kProductType, id) + "|" + word(nds20 ? kNds20 : kNds18, id) + "|" +
          word(kMeasure, id) + "|" + word(kUpdateMarkingKeysStatus, id);
      EXPECT_EQ(render("probe/dictionary.ptl", json{{"id", id}}, opts), expected) << "code " << id;
    }
  }
}

// The libraries only define macros; rendered alone with empty data they give no text.
TEST(Ffd4MacroLibraries, PrintNothingByThemselves) {
  for (const char* name : {"ffd4/dictionary4.ptl", "ffd4/marking.ptl", "ffd4/sumReport4.ptl"}) {
    EXPECT_EQ(render(name, json::object()), "") << name;
  }
}

// All 256 values of a byte are tried: the listed results give their mark, every other result gives
// empty brackets, e.g. 15 gives "[М+]" and 2 gives "[]".
TEST(Ffd4Marking, MarkOfEveryCheckResult) {
  const Words marks = {{0, "[М]"},  {1, "[М-]"}, {3, "[М]"},  {5, "[М-]"}, {7, "[М-]"},
                       {15, "[М+]"}, {16, "[М]"}, {17, "[М-]"}, {19, "[М]"}};
  for (int result = 0; result <= 255; ++result) {
    EXPECT_EQ(render("probe/markingCheckResult.ptl", json{{"result", result}}), "[" + word(marks, result) + "]")
        << "result " << result;
  }
}

// The note is the right-aligned part ("~>~") of a line. When both keys are present f3 wins over
// f6; an empty f3 still prints its note; other keys, or none, print nothing.
TEST(Ffd4Marking, ProductCodeNoteIsTheRightPartOfTheNameLine) {
  struct NoteCase {
    json productCode;
    std::string note;
  };
  const NoteCase cases[] = {
      {{{"f3", "0104601234567890"}}, "[~>~ КТ Ф.3 0104601234567890]"},
      {{{"f6", "abc"}}, "[~>~ КТ Ф.6 abc]"},
      {{{"f6", "six"}, {"f3", "three"}}, "[~>~ КТ Ф.3 three]"},
      {{{"f3", ""}}, "[~>~ КТ Ф.3 ]"},
      // A tilde of the code is data: doubled once, so it prints as one tilde.
      {{{"f3", "a~b"}}, "[~>~ КТ Ф.3 a~~b]"},
      {{{"gs1m", "x"}, {"f1", "y"}}, "[]"},
      {json::object(), "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render("probe/markingInfo.ptl", json{{"productCode", c.productCode}}), c.note) << c.productCode.dump();
  }
}

// Each piece starts with its own line break. The total count prints even when it is zero, but an
// operation with all counters zero or absent prints only its line break. The bso option turns
// "ЧЕКОВ" into "БСО"; sums go through the kopeck format, e.g. 2 gives "0.02" and 700 gives "7.00";
// and operations print in the fixed order sell, sell return, buy, buy return, whatever the input
// holds.
TEST(Ffd4SumReport, PiecesEachBeginWithALineBreak) {
  struct SumCase {
    const char* what;
    json report;
    json opts;
    std::string block;
  };
  const SumCase cases[] = {
      {"no keys", json::object(), json::object(), "[]"},
      {"only the count, zero included", {{"receiptCount", 0}}, json::object(), "[\nВСЕГО ЧЕКОВ ~>~0]"},
      {"only the correction counters print nothing but their line break",
       {{"receiptCorrection", {{"receiptCount", 4}, {"sellOper", {{"cashSum", 100}, {"receiptCount", 1}}}}}},
       json::object(),
       "[\n]"},
      {"an operation of zeros gives its line break only",
       {{"buyOper", {{"receiptCount", 0}, {"cashSum", 0}, {"totalSum", 0}}}},
       json::object(),
       "[\n]"},
      {"an operation without any counter gives its line break only", {{"sellReturnOper", json::object()}},
       json::object(), "[\n]"},
      {"every counter of an operation, in order, with the bso word",
       {{"receiptCount", 3},
        {"sellReturnOper",
         {{"totalSum", 700},
          {"provisionSum", 6},
          {"creditSum", 5},
          {"prepaidSum", 4},
          {"ecashSum", 3},
          {"cashSum", 2},
          {"receiptCount", 1}}}},
       {{"bso", true}},
       "[\nВСЕГО БСО ~>~3\n"
       "\nКОЛ. БСО ВОЗВР. ПРИХ. ~>~1"
       "\nСУММА ВОЗВР. ПРИХ. НАЛИЧН. ~>~0.02"
       "\nСУММА ВОЗВР. ПРИХ. БЕЗНАЛИЧ. ~>~0.03"
       "\nСУММА ПРЕДВАРИТЕЛЬНЫХ ОПЛАТ (АВАНСОВ) ~>~0.04"
       "\nСУММА ПОСЛЕДУЮЩИХ ОПЛАТ (КРЕДИТОВ) ~>~0.05"
       "\nСУММА ИНОЙ ФОРМОЙ ОПЛАТЫ ~>~0.06"
       "\nСУММА ВОЗВР. ПРИХ. всего ~>~7.00]"},
      {"the VAT sums of the FFD 1.2 counters are not printed",
       {{"sellOper", {{"nds20", 100}, {"nds10", 200}, {"nds20120", 300}, {"nds10110", 400}, {"nds0", 500}, {"ndsNo", 600}}}},
       json::object(),
       "[\n]"},
      {"the operations in their printing order",
       {{"buyReturnOper", {{"receiptCount", 4}}},
        {"buyOper", {{"receiptCount", 3}}},
        {"sellReturnOper", {{"receiptCount", 2}}},
        {"sellOper", {{"receiptCount", 1}}}},
       json::object(),
       "[\n\nКОЛ. ЧЕКОВ ПРИХ. ~>~1\n\nКОЛ. ЧЕКОВ ВОЗВР. ПРИХ. ~>~2\n\nКОЛ. ЧЕКОВ РАСХ. ~>~3"
       "\n\nКОЛ. ЧЕКОВ ВОЗВР. РАСХ. ~>~4]"},
  };
  // The case's text is the failure message, so a failing case is named.
  for (const auto& c : cases) {
    EXPECT_EQ(render("probe/sumReport.ptl", json{{"report", c.report}}, c.opts), c.block) << c.what;
  }
}

}  // namespace
}  // namespace printer
