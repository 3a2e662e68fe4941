// The print context of FFD 1.2 documents, the template of each kind, and the failures of
// rendering: keys a template cannot do without, dates it cannot read.

#include "printer/render_ffd4.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "printer/ffd4_test_support.hpp"
#include "printer/options.hpp"

namespace printer::renderer {
namespace {

using docs_parser::ffd4::Document;
using nlohmann::json;

// The smallest document of each kind that its template prints, the keys the template cannot do
// without, and the first line it prints.
struct KindCase {
  // Both the name passed to ffd4_test::document and the stem of the expected template name,
  // "ffd4/<kind>.ptl".
  const char* kind;
  // The first line the template prints, including its leading markup.
  const char* title;
  // A body that holds only what the kind's template needs in order to print.
  json body;
  // Keys whose removal alone must make rendering fail.
  std::vector<const char*> needed;
};

// Fields that every kind's template prints; each case adds its own kind's keys through with().
const json kCommon = {{"dateTime", "2024-02-03T14:05:09"},
                      {"fiscalDocumentNumber", 7},
                      {"fiscalDriveNumber", "9960440300012345"},
                      {"fiscalSign", 123},
                      {"user", "ООО Ромашка"},
                      {"userInn", "7701234567"},
                      {"kktRegId", "0001234567012345"},
                      {"retailAddress", "Москва"},
                      {"retailPlace", "Зал 1"}};

// Takes base by value, so shared constants such as kCommon stay unchanged. update() overwrites
// top-level keys of base with those of more.
json with(json base, const json& more) {
  base.update(more);
  return base;
}

// The keys of kCommon as a list; each kind's needed list starts from it.
const std::vector<const char*> kAlways = {"dateTime", "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign",
                                          "user",     "userInn",              "kktRegId",          "retailAddress",
                                          "retailPlace"};

// Takes keys by value, so kAlways itself is not extended.
std::vector<const char*> plus(std::vector<const char*> keys, std::initializer_list<const char*> more) {
  keys.insert(keys.end(), more);
  return keys;
}

// Ordered by kind index: entry i must build the variant's kind i, which the first test asserts.
// The date test also picks the receipt, receipt-correction and close-shift entries by their
// positions 4, 5 and 6.
const KindCase kKinds[] = {
    {"fiscalReport", "~|~ОТЧЕТ О РЕГИСТРАЦИИ", with(kCommon, {{"kktNumber", "001"}}), plus(kAlways, {"kktNumber"})},
    {"fiscalReportCorrection", "~|~ОТЧЕТ ОБ ИЗМЕНЕНИИ ПАРАМЕТРОВ РЕГИСТРАЦИИ", with(kCommon, {{"kktNumber", "001"}}),
     plus(kAlways, {"kktNumber"})},
    {"openShift", "~|~ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ", with(kCommon, {{"shiftNumber", 1}}), plus(kAlways, {"shiftNumber"})},
    {"currentStateReport", "~|~ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ", kCommon, kAlways},
    {"receipt", "~|~КАССОВЫЙ ЧЕК", with(kCommon, {{"code", 3}, {"operationType", 1}, {"totalSum", 100}}),
     plus(kAlways, {"code", "operationType", "totalSum"})},
    {"receiptCorrection", "~|~КАССОВЫЙ ЧЕК КОРРЕКЦИИ",
     with(kCommon, {{"code", 31}, {"operationType", 1}, {"totalSum", 100}}),
     plus(kAlways, {"code", "operationType", "totalSum"})},
    {"closeShift", "~|~ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ",
     with(kCommon, {{"shiftNumber", 1}, {"receiptsQuantity", 0}, {"documentsQuantity", 1}}),
     plus(kAlways, {"shiftNumber", "receiptsQuantity", "documentsQuantity"})},
    {"closeArchive", "~|~ОТЧЕТ О ЗАКРЫТИИ ФН", with(kCommon, {{"shiftNumber", 1}}), plus(kAlways, {"shiftNumber"})},
};

// Skips one leading newline and returns the text up to the next newline. When there is none, find
// gives npos and substr takes the rest; for example, "\nA\nB" gives "A".
std::string first_line(const std::string& text) {
  const std::size_t start = text.starts_with('\n') ? 1 : 0;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(RenderFfd4, EachKindPrintsWithItsOwnTemplate) {
  for (std::size_t kind = 0; kind < std::size(kKinds); ++kind) {
    const KindCase& c = kKinds[kind];
    const Document document = ffd4_test::document(c.kind, c.body);
    // Guards the table order that every test here depends on.
    ASSERT_EQ(document.index(), kind);
    // Ties kFfd4Templates to the kind names, so a reordered or renamed entry fails here.
    EXPECT_EQ(kFfd4Templates[kind], std::string("ffd4/") + c.kind + ".ptl");
    auto text = render_ffd4(ffd4_test::registry(), document, std::nullopt);
    ASSERT_TRUE(text) << c.kind << ": " << text.error().text();
    EXPECT_EQ(first_line(*text), c.title) << c.kind;
  }
}

// Removes one needed key at a time from an otherwise printable body. Every needed key is present
// in its body, so each pass really drops exactly one key, and each removal alone must fail.
TEST(RenderFfd4, AKeyTheTemplateNeedsIsMissingGivesTemplateError) {
  for (const KindCase& c : kKinds) {
    for (const char* key : c.needed) {
      json body = c.body;
      body.erase(key);
      auto text = render_ffd4(ffd4_test::registry(), ffd4_test::document(c.kind, body), std::nullopt);
      ASSERT_FALSE(text) << c.kind << " without " << key;
      const auto* failure = text.error().get<Error::TemplateError>();
      ASSERT_NE(failure, nullptr) << text.error().debug_string();
      // The failure must name the kind's own template, looked up from the complete body's
      // document.
      EXPECT_EQ(failure->error.template_name, kFfd4Templates[ffd4_test::document(c.kind, c.body).index()]);
    }
  }
}

// Each body prints without the altered field. Here one date field is replaced by a value the date
// filter rejects, and the failure must be a TemplateError.
TEST(RenderFfd4, ADateTheDateFilterCannotReadGivesTemplateError) {
  struct DateCase {
    const char* kind;
    json body;
  };
  const DateCase cases[] = {
      {"receipt", with(kKinds[4].body, {{"dateTime", "03.02.2024 14:05"}})},
      {"receiptCorrection", with(kKinds[5].body, {{"correctionBase", {{"correctionDate", "вчера"}}}})},
      {"closeShift", with(kKinds[6].body, {{"notTransmittedDocumentsQuantity", 1},
                                           {"notTransmittedDocumentDateTime", "2023-13-01T00:00:00"}})},
  };
  for (const auto& c : cases) {
    auto text = render_ffd4(ffd4_test::registry(), ffd4_test::document(c.kind, c.body), std::nullopt);
    ASSERT_FALSE(text) << c.kind;
    EXPECT_NE(text.error().get<Error::TemplateError>(), nullptr) << text.error().debug_string();
  }
}

// A full receipt body goes through the document and back unchanged. Nested records, fraction
// quantities, agent phone lists and integer arrays all survive the round trip, and the options are
// placed as given.
TEST(RenderFfd4, TheContextHoldsTheDocumentBodyAndTheOptions) {
  const json body = json::parse(R"({"code":3,"dateTime":"2024-02-03T14:05:09","items":[
      {"text":"Акция"},{"kind":"QR","value":"q"},
      {"name":"Сыр","quantity":0.5,"fractionQuantity":{"fraction":"1/2","numerator":1,"denominator":2},
       "productCode":{"f3":"k"},"providerInn":"7700000002","providerData":{"providerName":"ООО"},
       "paymentAgentData":{"agentPhone":["+7"]},"sum":2500}],
      "buyer":{"buyer":"Петров"},"checkMarkingCodeResult":[1,0],"totalSum":2500,"applyNds20":false})");
  const json context = ffd4_context(ffd4_test::document("receipt", body), make_options(true, true));
  EXPECT_EQ(context, (json{{"doc", body}, {"opts", {{"bso", true}, {"nds20", true}}}}));
}

// Absent options, an array and a boolean all give an empty "opts".
TEST(RenderFfd4, WithoutAnOptionsObjectTheContextHasAnEmptyOne) {
  // With only shiftNumber in the body, "doc" is exactly that one key.
  const auto document = ffd4_test::document("openShift", {{"shiftNumber", 1}});
  for (const std::optional<json>& options : {std::optional<json>(), std::optional<json>(json::array({"bso"})),
                                             std::optional<json>(json(true))}) {
    EXPECT_EQ(ffd4_context(document, options), (json{{"doc", {{"shiftNumber", 1}}}, {"opts", json::object()}}));
  }
}

TEST(RenderFfd4, AnEmptyItemListStaysAnEmptyArray) {
  // An items list set to empty is written as [] and not left out.
  const json context = ffd4_context(ffd4_test::document("receipt", {{"items", json::array()}}), std::nullopt);
  ASSERT_TRUE(context["doc"].contains("items"));
  EXPECT_EQ(context["doc"]["items"], json::array());
}

// NaN and infinity both become null. The second item, with only a quantity, shows that unset
// fields stay left out.
TEST(RenderFfd4, AQuantityThatIsNotFiniteIsNull) {
  docs_parser::ffd4::Receipt receipt;
  docs_parser::ffd4::Item item;
  item.name = "Сыр";
  item.quantity = std::numeric_limits<double>::quiet_NaN();
  docs_parser::ffd4::Item infinite;
  infinite.quantity = std::numeric_limits<double>::infinity();
  receipt.items = std::vector<docs_parser::ffd4::Row>{item, infinite};
  const json context = ffd4_context(Document(receipt), std::nullopt);
  EXPECT_EQ(context["doc"]["items"], json::parse(R"([{"name":"Сыр","quantity":null},{"quantity":null}])"));
}

// document_body first parses the serialized text as it is. Invalid text makes that parse fail, and
// only then is the text repaired and parsed again.
TEST(RenderFfd4, TextBytesThatAreNotUtf8PrintAsReplacementCharacters) {
  docs_parser::ffd4::OpenShift shift;
  shift.user = "ООО \xFF\xFE Ромашка";
  // The length argument keeps exactly one byte of the literal.
  shift.operator_ = std::string("\xD0", 1);
  const json context = ffd4_context(Document(shift), std::nullopt);
  // Here the two faulty bytes give two replacement characters.
  EXPECT_EQ(context["doc"]["user"], "ООО \uFFFD\uFFFD Ромашка");
  // The member operator_ appears in the body under the key "operator".
  EXPECT_EQ(context["doc"]["operator"], "\uFFFD");
}

}  // namespace
}  // namespace printer::renderer
