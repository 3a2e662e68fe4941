// Text documents of interfaces 2 and 3: the rows read from the table and the printout.

#include <gtest/gtest.h>

#include "api/data/v2/text_document.hpp"
#include "api/data/v3/text_document.hpp"
#include "api/fiscal_one_c_test_support.hpp"
#include "api/v2/text_document.hpp"
#include "api/v3/text_document.hpp"
#include "backend/settings.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using docs_parser::ffd2::Barcode;
using docs_parser::ffd2::Row;
using docs_parser::ffd2::Text;
using testing::FiscalOneC;
using testing::TestBackend;

// Each case is read by both interfaces' readers. Interface 2 takes a barcode from
// BarcodeType/Barcode and interface 3 from Type/Value, whatever the attribute order, and an absent
// attribute reads as an empty string.
TEST(TextDocuments, RowsOfBothInterfaces) {
  struct Case {
    const char* what;
    const char* xml;
    std::vector<Row> v2;
    std::vector<Row> v3;
  };
  const Case cases[] = {
      {"rows at any depth, in order",
       R"(<Document><TextString Text="A"/><X><Y><TextString Text="B"/></Y><Barcode BarcodeType="QR" Barcode="q"/></X></Document>)",
       {Text{"A"}, Text{"B"}, Barcode{"QR", "q"}}, {Text{"A"}, Text{"B"}, Barcode{"QR", "q"}}},
      {"no Text: an empty line", R"(<TextString/>)", {Text{""}}, {Text{""}}},
      {"interface 3's names", R"(<Barcode Type="EAN13" Value="4600000000008"/>)", {Barcode{"", ""}},
       {Barcode{"EAN13", "4600000000008"}}},
      {"Type first", R"(<Barcode Type="QR" BarcodeType="EAN13" Value="v" Barcode="b"/>)", {Barcode{"EAN13", "b"}},
       {Barcode{"QR", "v"}}},
      {"Type last", R"(<Barcode BarcodeType="EAN13" Barcode="b" Type="QR" Value="v"/>)", {Barcode{"EAN13", "b"}},
       {Barcode{"QR", "v"}}},
      {"no rows", R"(<Document/>)", {}, {}},
  };
  // Every case must parse under both readers before its rows are compared.
  for (const auto& c : cases) {
    const auto two = data::v2::read_text_document(c.xml);
    const auto three = data::v3::read_text_document(c.xml);
    ASSERT_TRUE(two) << c.what;
    ASSERT_TRUE(three) << c.what;
    EXPECT_EQ(two->rows, c.v2) << c.what;
    EXPECT_EQ(three->rows, c.v3) << c.what;
  }
  // Each rejected input is expected to log exactly one warning: empty text for interface 2 and a
  // document with a DOCTYPE for interface 3.
  util::log::LogCapture log;
  EXPECT_FALSE(data::v2::read_text_document(""));
  EXPECT_FALSE(data::v3::read_text_document("<!DOCTYPE d><TextString Text=\"A\"/>"));
  EXPECT_EQ(log.lines("warning").size(), 2u);
}

struct Texts : FiscalOneC {
  Texts() : FiscalOneC(true, std::nullopt, false) {}
  // Sends the fixture's device id with the table and returns the reply's JSON text. v3 below does
  // the same through interface 3.
  std::string v2(std::string xml) { return TestBackend::run(v2::print_text_document(context, {id, std::move(xml)})); }
  std::string v3(std::string xml) { return TestBackend::run(v3::print_text_document(context, {id, std::move(xml)})); }
  // The text the printer was given (its print-text commands), as bytes.
  std::string printed() const {
    std::string out;
    // Only commands with code 0x20 are kept, and their payloads are joined in log order, so text
    // split over several commands reads as one string.
    for (const auto& command : tb.kkt.state().printer.log) {
      if (command.code == 0x20) out.append(command.payload.begin(), command.payload.end());
    }
    return out;
  }
};

TEST(TextDocuments, PrintedWhateverThePrintFlag) {
  Texts service;
  ASSERT_TRUE(TestBackend::run(connect_backend(service.context)));
  // With the print flag at "none", a text document is still expected to print, and its tilde and
  // braces reach the printer unchanged.
  ASSERT_TRUE(TestBackend::run(backend::settings::set_setting(service.tb.backend, "1c_print_flag", "none")));
  EXPECT_EQ(service.v2(R"(<D><TextString Text="Hello ~ {{ x }}"/></D>)"), testing::kOkNull);
  const auto printed = service.printed();
  EXPECT_NE(printed.find("Hello ~ {{ x }}"), std::string::npos) << printed;
  // A document with no rows still succeeds with the plain ok reply.
  EXPECT_EQ(service.v3("<D/>"), testing::kOkNull);
}

TEST(TextDocuments, BarcodeFailuresAreRegisterErrors) {
  Texts service;
  util::log::LogCapture log;
  // The register's print reports the markup's refusal under its own text and logs the parser's.
  EXPECT_EQ(service.v2(R"(<Barcode Type="QR" Value="q"/>)"),
            R"({"status":"error","code":100,"reason":"Ошибка разбора подготовленного к печати документа."})");
  // The parser's own message is expected once under the printer target, while the reply carries
  // the register's generic text.
  const auto parser_lines = log.lines("error [printer]");
  ASSERT_EQ(parser_lines.size(), 1u);
  EXPECT_NE(parser_lines[0].find("Тип штрих-кода не указан или записан с ошибкой"), std::string::npos);
  // Three hundred digits are refused as EAN13 before any printer command is sent, yet the same
  // data prints as a QR code.
  const auto long_data = std::string(300, '1');
  const auto before = service.tb.kkt.state().printer.log.size();
  const auto ean = service.v3(R"(<Barcode Type="EAN13" Value=")" + long_data + R"("/>)");
  EXPECT_TRUE(ean.starts_with(R"({"status":"error","code":100,)")) << ean;
  EXPECT_EQ(service.tb.kkt.state().printer.log.size(), before) << "nothing printed";
  EXPECT_EQ(service.v3(R"(<Barcode Type="QR" Value=")" + long_data + R"("/>)"), testing::kOkNull);
  // An empty table fails at XML parsing with code 10, not at the register with code 100.
  EXPECT_EQ(service.v3(""), R"({"status":"error","code":10,"reason":"Ошибка при разборе xml-документа."})");
}

}  // namespace
}  // namespace tessel_service::api
