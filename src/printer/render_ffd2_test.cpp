// The print context of FFD 1.05 documents: the template of each kind, "doc" as the document's JSON
// body, "opts" as given, and rendering failures as TemplateError.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "printer/options.hpp"
#include "printer/template_test_support.hpp"

namespace {

using docs_parser::ffd2::Document;
using nlohmann::json;

// Checks each kind of the document variant against its template name, and checks that the test
// registry really holds that template. A kind whose template file is renamed or absent therefore
// fails here, not only when a document of that kind is printed.
TEST(RenderFfd2, TemplateOfEveryKind) {
  // The pairs follow the variant's kind order. A default-constructed record of each kind is
  // enough, because ffd2_template_name looks only at document.index().
  const std::pair<Document, std::string_view> kinds[] = {
      {docs_parser::ffd2::FiscalReport{}, "fiscalReport.ptl"},
      {docs_parser::ffd2::FiscalReportCorrection{}, "fiscalReportCorrection.ptl"},
      {docs_parser::ffd2::OpenShift{}, "openShift.ptl"},
      {docs_parser::ffd2::CurrentStateReport{}, "currentStateReport.ptl"},
      {docs_parser::ffd2::Receipt{}, "receipt.ptl"},
      {docs_parser::ffd2::ReceiptCorrection{}, "receiptCorrection.ptl"},
      {docs_parser::ffd2::CloseShift{}, "closeShift.ptl"},
      {docs_parser::ffd2::CloseArchive{}, "closeArchive.ptl"},
  };
  for (const auto& [document, name] : kinds) {
    EXPECT_EQ(printer::renderer::ffd2_template_name(document), name);
    // The streamed name tells which kind's template the registry lacks.
    EXPECT_TRUE(printer::template_test::registry().contains(name)) << name;
  }
}

// The expected JSON shows how the document's own writer shapes "doc": the same keys, rows as
// objects of their own shape, and unset fields left out.
TEST(RenderFfd2, DocIsTheJsonBodyOfTheDocument) {
  docs_parser::ffd2::Receipt receipt;
  // The code is a whole number, and the check below it confirms it stays an unsigned integer after
  // the serialize-then-parse round trip rather than turning into a float.
  receipt.code = 3;
  receipt.dateTime = "2021-03-04T05:06:07";
  receipt.totalSum = 20000;
  receipt.applyNds20 = false;
  docs_parser::ffd2::Item goods;
  goods.name = "Молоко";
  // An infinite quantity has no JSON number, so the third item carries null for it. The finite 0.5
  // of the fourth item stays a float.
  goods.quantity = std::numeric_limits<double>::infinity();
  goods.price = 100;
  docs_parser::ffd2::Item half;
  half.quantity = 0.5;
  // A text row, a barcode row and two items: each row kind gives its own object ({"text"},
  // {"kind","value"}, item fields). Fields never set on an item, such as the name of half, are
  // absent rather than null or empty.
  receipt.items = {docs_parser::ffd2::Text{"Привет"}, docs_parser::ffd2::Barcode{"QR", "abc"}, goods, half};

  // With no options, "opts" is an empty object.
  const json context = printer::renderer::ffd2_context(Document{receipt}, std::nullopt);
  EXPECT_EQ(context, json::parse(R"({"doc": {"code": 3, "dateTime": "2021-03-04T05:06:07", "totalSum": 20000,
      "applyNds20": false, "items": [{"text": "Привет"}, {"kind": "QR", "value": "abc"},
      {"name": "Молоко", "quantity": null, "price": 100}, {"quantity": 0.5}]}, "opts": {}})"));
  EXPECT_TRUE(context["doc"]["code"].is_number_unsigned());
  EXPECT_TRUE(context["doc"]["items"][3]["quantity"].is_number_float());
}

// Separates an empty list from an absent field. A list set to empty is written as [], while
// optional fields never set do not appear at all.
TEST(RenderFfd2, EmptyListsStayAndAbsentFieldsAreLeftOut) {
  docs_parser::ffd2::Receipt receipt;
  // Assigning an empty vector, rather than leaving items unset, is what makes "items" present.
  receipt.items = std::vector<docs_parser::ffd2::Row>{};
  EXPECT_EQ(printer::renderer::ffd2_context(Document{receipt}, std::nullopt)["doc"], json::parse(R"({"items": []})"));

  // With only code set, the unset correctionBase is dropped entirely instead of being written as
  // null.
  docs_parser::ffd2::ReceiptCorrection without_basis;
  without_basis.code = 31;
  EXPECT_EQ(printer::renderer::ffd2_context(Document{without_basis}, std::nullopt)["doc"],
            json::parse(R"({"code": 31})"));

  docs_parser::ffd2::ReceiptCorrection basis_without_date;
  // The first member of the basis is nullopt, so the nested object keeps only its present member:
  // omission applies inside nested records too.
  basis_without_date.correctionBase = docs_parser::ffd2::CorrectionBase{std::nullopt, "17"};
  EXPECT_EQ(printer::renderer::ffd2_context(Document{basis_without_date}, std::nullopt)["doc"],
            json::parse(R"({"correctionBase": {"correctionDocumentNumber": "17"}})"));
}

// "opts" is whatever object the caller passes, including keys no template reads. Any non-object,
// like no value at all, gives an empty object.
TEST(RenderFfd2, OptionsAreCopiedOrEmpty) {
  const Document document{docs_parser::ffd2::OpenShift{}};
  EXPECT_EQ(printer::renderer::ffd2_context(document, std::nullopt)["opts"], json::object());
  EXPECT_EQ(printer::renderer::ffd2_context(document, json::object())["opts"], json::object());
  EXPECT_EQ(printer::renderer::ffd2_context(document, printer::make_options(true, true))["opts"],
            json::parse(R"({"bso": true, "nds20": true})"));
  // Unknown keys such as "other" are kept: the context does no filtering of options.
  EXPECT_EQ(printer::renderer::ffd2_context(document, json::parse(R"({"nds20": true, "other": 1})"))["opts"],
            json::parse(R"({"nds20": true, "other": 1})"));
  // Only an object is an options object.
  EXPECT_EQ(printer::renderer::ffd2_context(document, json::array({1}))["opts"], json::object());
  // A JSON null is not an object, so it is treated like std::nullopt.
  EXPECT_EQ(printer::renderer::ffd2_context(document, json(nullptr))["opts"], json::object());
  // The context always holds just the two keys, doc and opts.
  EXPECT_EQ(printer::renderer::ffd2_context(document, std::nullopt).size(), 2u);
}

// Invalid UTF-8 in a text field still yields a context. ffd2_context runs the serialized text
// through repair_utf8 before parsing, so the parse is never discarded and each fault becomes
// U+FFFD.
TEST(RenderFfd2, TextsThatAreNotUtf8StillPrint) {
  docs_parser::ffd2::OpenShift shift;
  shift.user = std::string("ООО \xD0 Рог\xFF\xC0\xAF и \xED\xA0\x80 копыта \xF0\x9F\x98");
  shift.retailPlace = "\xE2\x82\xAC ok";
  const json doc = printer::renderer::ffd2_context(Document{shift}, std::nullopt)["doc"];
  // The valid Cyrillic around each fault comes through unchanged; only the faulty bytes are
  // replaced.
  EXPECT_EQ(doc["user"], "ООО \xEF\xBF\xBD Рог\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD и \xEF\xBF\xBD\xEF\xBF\xBD"
                         "\xEF\xBF\xBD копыта \xEF\xBF\xBD");  // a cut-short sequence is one fault
  // A field holding only valid multi-byte sequences is left byte for byte as given.
  EXPECT_EQ(doc["retailPlace"], "\xE2\x82\xAC ok");
}

// Renders a closing-shift report with the real template and compares the whole output. The two
// runs differ only in the receipts-count line, which the template words by opts.bso.
TEST(RenderFfd2, RendersTheKindsTemplateWithTheOptions) {
  docs_parser::ffd2::CloseShift shift;
  shift.user = "ООО Ромашка";
  shift.userInn = "7700000000";
  shift.retailAddress = "Адрес";
  shift.retailPlace = "Место";
  // The ISO date-time prints as day.month.two-digit-year hours:minutes, "04.03.21 05:06".
  shift.dateTime = "2021-03-04T05:06:07";
  shift.shiftNumber = 7;
  shift.kktRegId = "1";
  shift.receiptsQuantity = 2;
  shift.documentsQuantity = 4;
  shift.fiscalDocumentNumber = 9;
  shift.fiscalDriveNumber = "12";
  // A fiscal sign of 45 prints zero-padded to ten digits, "0000000045".
  shift.fiscalSign = 45;
  const std::string expected_start =
      "~|~ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ\n~|~ООО Ромашка\n~|~ИНН 7700000000\nАдрес\nМЕСТО РАСЧЕТОВ ~>~Место\n"
      "04.03.21 05:06\nСМЕНА ~>~7\nРН ККТ ~>~1\n";
  auto with_bso = printer::renderer::render_ffd2(printer::template_test::registry(), Document{shift},
                                                 printer::make_options(true, true));
  ASSERT_TRUE(with_bso.has_value()) << with_bso.error().text();
  EXPECT_EQ(*with_bso, expected_start + "БСО ЗА СМЕНУ ~>~2\nФД ЗА СМЕНУ ~>~4\nФД ~>~9\nФН ~>~12\nФП ~>~0000000045\n\n\n\n\n\n");
  // Without options, opts.bso is absent, so the other wording of the count line is printed.
  auto without = printer::renderer::render_ffd2(printer::template_test::registry(), Document{shift}, std::nullopt);
  ASSERT_TRUE(without.has_value()) << without.error().text();
  EXPECT_EQ(*without, expected_start + "ЧЕКОВ ЗА СМЕНУ ~>~2\nФД ЗА СМЕНУ ~>~4\nФД ~>~9\nФН ~>~12\nФП ~>~0000000045\n\n\n\n\n\n");
}

// Two different failures, a value absent from the document and a template absent from the
// registry, both come back as Error::TemplateError holding the engine's own error kind.
TEST(RenderFfd2, FailuresAreTemplateErrors) {
  // A receipt without the keys its template prints.
  docs_parser::ffd2::Receipt receipt;
  // With only code set, the receipt template reaches an absent value. The error names
  // "receipt.ptl", the template chosen for the kind.
  receipt.code = 3;
  auto missing = printer::renderer::render_ffd2(printer::template_test::registry(), Document{receipt}, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  const auto* error = missing.error().get<printer::Error::TemplateError>();
  ASSERT_NE(error, nullptr) << missing.error().debug_string();
  EXPECT_EQ(error->error.kind, template_engine::ErrorKind::absent_value);
  EXPECT_EQ(error->error.template_name, "receipt.ptl");

  // A registry without the kind's template.
  template_engine::Registry empty;
  // The empty registry is finalized before use, in the same order init_templates keeps. Rendering
  // then fails on the name lookup, whatever the document holds.
  ASSERT_TRUE(empty.finalize().has_value());
  auto unknown = printer::renderer::render_ffd2(empty, Document{receipt}, std::nullopt);
  ASSERT_FALSE(unknown.has_value());
  ASSERT_NE(unknown.error().get<printer::Error::TemplateError>(), nullptr);
  EXPECT_EQ(unknown.error().get<printer::Error::TemplateError>()->error.kind,
            template_engine::ErrorKind::unknown_template);
}

}  // namespace
