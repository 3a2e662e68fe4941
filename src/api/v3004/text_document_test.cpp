// Interface 3.4's text documents: the marking-code reader, the Base64 text decoding, the rows
// read from the table and what the emulated printer receives.

#include "api/v3004/text_document.hpp"

#include <gtest/gtest.h>

#include "api/convert/v3004/base64_text.hpp"
#include "api/data/v3004/marking_code.hpp"
#include "api/fiscal_one_c_test_support.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api::v3004 {
namespace {

using api::testing::FiscalOneC;
using api::testing::TestBackend;
using data::common::XmlAttribute;
using docs_parser::ffd2::Barcode;
using docs_parser::ffd2::Row;
using docs_parser::ffd2::Text;

// Attributes are read in order: a later Value or ValueBase64 replaces an earlier one, and Barcode
// counts only while neither is set. Type wins over BarcodeType whichever comes first. Plain values
// are stored Base64-encoded, so "ABC" becomes "QUJD". Empty attribute texts still count as
// present, and unknown attributes leave both members unset.
TEST(V3004MarkingCode, TypeAndValueByTheirNamesAlwaysBase64) {
  using Code = data::v3004::MarkingCode;
  struct Case {
    const char* what;
    std::vector<XmlAttribute> attributes;
    Code code;
  };
  const Case cases[] = {
      {"Barcode alone is encoded", {{"Barcode", "ABC"}}, {std::nullopt, "QUJD"}},
      {"Value then ValueBase64", {{"Value", "ABC"}, {"ValueBase64", "X"}}, {std::nullopt, "X"}},
      {"ValueBase64 then Value", {{"ValueBase64", "X"}, {"Value", "ABC"}}, {std::nullopt, "QUJD"}},
      {"Barcode only while absent", {{"ValueBase64", "X"}, {"Barcode", "ABC"}}, {std::nullopt, "X"}},
      {"Type over BarcodeType", {{"BarcodeType", "EAN8"}, {"Type", "QR"}, {"BarcodeType", "EAN13"}}, {"QR", std::nullopt}},
      {"empty texts are present", {{"Type", ""}, {"ValueBase64", ""}}, {"", ""}},
      {"nothing known", {{"Other", "1"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(data::v3004::read_marking_code(c.attributes), c.code) << c.what;
}

// Decoding is strict. A missing value stays missing, and padding is required ("QUJ" fails).
// Leftover bits must be zero: "QUI=" gives "AB" while "QUJ=" fails. The decoded bytes must also be
// valid UTF-8, so "/w==" fails.
TEST(V3004Base64Text, StrictBase64OfUtf8) {
  using convert::v3004::decode_base64_text;
  EXPECT_EQ(decode_base64_text(std::nullopt), std::nullopt);
  EXPECT_EQ(decode_base64_text("QUJD"), "ABC");
  EXPECT_EQ(decode_base64_text(""), "");
  EXPECT_EQ(decode_base64_text("QUJ"), std::nullopt) << "padding required";
  EXPECT_EQ(decode_base64_text("QUI="), "AB");
  EXPECT_EQ(decode_base64_text("QUJ="), std::nullopt) << "unused bits not zero";
  EXPECT_EQ(decode_base64_text("not base64!"), std::nullopt);
  EXPECT_EQ(decode_base64_text("/w=="), std::nullopt) << "0xFF is not UTF-8";
}

// Every case must read without error. A TextString without Text still adds an empty row, a Barcode
// without attributes adds Barcode{"", ""}, and a document with no rows reads as an empty list
// rather than an error.
TEST(V3004TextDocument, Rows) {
  struct Case {
    const char* what;
    const char* xml;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"rows at any depth, in order, unknown elements and text passed over",
       R"(<Document>x<TextString Text="A"/><X><Y><TextString Text="B">t</TextString></Y><Z/></X></Document>)",
       {Text{"A"}, Text{"B"}}},
      {"TextString without Text", R"(<TextString/>)", {Text{""}}},
      {"EAN13 of plain digits", R"(<Barcode BarcodeType="EAN13" Barcode="4600000000008"/>)",
       {Barcode{"EAN13", "4600000000008"}}},
      {"bad ValueBase64: an empty value", R"(<Barcode Type="QR" ValueBase64="%%%"/>)", {Barcode{"QR", ""}}},
      {"no value, no type", R"(<Barcode/>)", {Barcode{"", ""}}},
      {"no rows", R"(<Document/>)", {}},
  };
  for (const auto& c : cases) {
    const auto read = text_document_rows(c.xml);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->rows, c.rows) << c.what;
  }
}

// The fixture runs each print request to completion on the test backend and keeps the emulated
// register's printer log for inspection.
struct Texts : FiscalOneC {
  Texts() : FiscalOneC(true, std::nullopt, false) {}
  std::string print(std::string xml) { return TestBackend::run(print_text_document(context, {id, std::move(xml)})); }
  // Only commands with code 0x20 are gathered, in log order, so comparing found positions tells
  // the order the texts were printed in.
  std::string printed() const {
    std::string out;
    for (const auto& command : tb.kkt.state().printer.log) {
      if (command.code == 0x20) out.append(command.payload.begin(), command.payload.end());
    }
    return out;
  }
};

TEST(V3004TextDocument, PrintedAtTheRegister) {
  Texts service;
  EXPECT_EQ(service.print(R"(<D><TextString Text="Hello"/><TextString/><Q><TextString Text="World"/></Q></D>)"),
            api::testing::kOkNull);
  const auto printed = service.printed();
  EXPECT_NE(printed.find("Hello"), std::string::npos) << printed;
  EXPECT_NE(printed.find("World"), std::string::npos) << printed;
  // Nested rows print after earlier ones, and the empty TextString between them does not stop the
  // document.
  EXPECT_LT(printed.find("Hello"), printed.find("World"));
  // The barcode's printed form is not matched, so only growth of the printer log is checked.
  const auto before = service.tb.kkt.state().printer.log.size();
  EXPECT_EQ(service.print(R"(<Barcode BarcodeType="EAN13" Barcode="4600000000008"/>)"), api::testing::kOkNull);
  EXPECT_GT(service.tb.kkt.state().printer.log.size(), before);
}

TEST(V3004TextDocument, RefusalsPrintNothing) {
  Texts service;
  util::log::LogCapture log;
  const auto before = service.tb.kkt.state().printer.log.size();
  // The unclosed document and, below, the empty string both fail parsing, and each leaves exactly
  // one warning line.
  EXPECT_EQ(service.print("<D><TextString Text=\"A\"/>"),
            R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
  EXPECT_EQ(service.print(""), R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
  const auto warnings = log.lines("warning [tessel_service::api::data::v3004] read xml error: ");
  EXPECT_EQ(warnings.size(), 2u) << ::testing::PrintToString(log.lines());
  // A 300-digit EAN13 value reads without error but is refused with code 100.
  const auto ean = service.print(R"(<Barcode Type="EAN13" Value=")" + std::string(300, '1') + R"("/>)");
  EXPECT_TRUE(ean.starts_with(R"({"status":"error","code":100,)")) << ean;
  // None of the three refusals above adds anything to the printer log.
  EXPECT_EQ(service.tb.kkt.state().printer.log.size(), before) << "nothing printed";
  // An unknown device id is refused with the unknown-device reply.
  EXPECT_EQ(TestBackend::run(print_text_document(service.context, {"nobody", "<D/>"})), api::testing::kUnknownDevice);
}

}  // namespace
}  // namespace tessel_service::api::v3004
