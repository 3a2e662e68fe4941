// The named-template entry point from template to printer commands, the logging of markup
// faults and the printer error's texts.

#include "printer/print.hpp"

#include <gtest/gtest.h>

#include "printer/internal/print_steps.hpp"
#include "printer/test_support.hpp"
#include "util/log_capture.hpp"

namespace printer {
namespace {

using nlohmann::json;
using test::show;
using test::text_line;
using Strings = std::vector<std::string>;

using util::log::LogCapture;

// Two built-in templates. The slip covers bold, centred, two-part, double-size, conditional, QR,
// EAN-13 and right-aligned lines. broken_markup.ptl ends its third row with a ~B directive that is
// never closed, starting at column 7.
constexpr renderer::BuiltinTemplate kTemplates[] = {
    {"slip.ptl",
     "~|B~{{ doc.title }}\n"
     "{% for row in doc.rows %}{{ row.name }} ~>~{{ row.sum | sum }}\n{% endfor -%}\n"
     "~HW~ИТОГ ~>~{{ doc.total | sum }}\n"
     "{% if opts.bso %}БСО{% endif %}\n"
     "~|C[QR]~{{ doc.qr }}\n"
     "~C[EAN13]~{{ doc.ean }}\n"
     "~>~{{ doc.title }}\n"
     "\n"},
    {"broken_markup.ptl", "first\nsecond\nabcdef~B\n"},
};

// The tests expect init_templates to succeed with this folder path and to find both kTemplates
// entries by name; every test builds its own registry.
renderer::Registry slip_registry() {
  auto r = renderer::init_templates(std::filesystem::path("/nonexistent-printer-folder"), kTemplates);
  EXPECT_TRUE(r) << r.error().to_string();
  return std::move(*r);
}

// Sums are in hundredths, so 4500 prints as 45.00, 8990 as 89.90 and 13490 as 134.90. The tilde in
// the title checks that data is escaped and prints as one tilde.
const json kSlip = {{"title", "Чек~1"},
                    {"rows", {{{"name", "Хлеб"}, {"sum", 4500}}, {{"name", "Молоко"}, {"sum", 8990}}}},
                    {"total", 13490},
                    {"qr", "t=20240101T1200&s=134.90"},
                    {"ean", "4601234567893"}};

// Each shown command is its code byte followed by its data in hex. 0x11 carries the style byte
// (0x08 bold, 0x30 double height and width), 0x12 the alignment, 0x20 a text line, 0x21 QR data
// and 0x80 raw ESC/POS. Here that is ESC 3 0x1e line spacing, sent again after every style change.
TEST(BuildTemplateCommands, ASmallDocumentFromTemplateToCommands) {
  const auto r = slip_registry();
  // Options {"bso": true} make the template's conditional line print, which gives the 20 81 91 8e
  // command near the end.
  auto commands = build_template_commands(r, "slip.ptl", kSlip, json{{"bso", true}}, PrintFormSettings{});
  // Padding fills each two-part line to the width. Хлеб takes 4 bytes and 45.00 takes 5, leaving
  // 23 spaces for 32. At double width, ИТОГ plus 6 spaces plus 134.90 makes 16.
  ASSERT_TRUE(commands) << commands.error().text();
  // Code page 866: Ч 97, е a5, к aa, Х 95, л ab, б a1, М 8c, о ae, И 88, Т 92, О 8e, Г 83, Б 81, С 91.
  EXPECT_EQ(show(*commands),
            (Strings{"00", "12 00", "11 00", "80 1b 33 1e",
                     // "~|B~Чек~1": centred, bold; the data tilde prints as one tilde
                     "11 08", "80 1b 33 1e", "12 01", "20 97 a5 aa 7e 31",
                     // two-part lines of 32 characters
                     "11 00", "80 1b 33 1e", "12 00",
                     "20 95 ab a5 a1 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 34 35 2e 30 30",
                     "20 8c ae ab ae aa ae 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 38 39 2e 39 30",
                     // double height and width: 16 characters per line
                     "11 30", "80 1b 33 1e", "20 88 92 8e 83 20 20 20 20 20 20 31 33 34 2e 39 30",
                     "11 00", "80 1b 33 1e", "20 81 91 8e",
                     // the QR code, then the EAN-13 barcode as raw ESC/POS
                     "12 01", "21 " + test::hex(test::bytes("t=20240101T1200&s=134.90")), "12 00",
                     "80 1d 68 18 1d 6b 43 0d 34 36 30 31 32 33 34 35 36 37 38 39 33",
                     // a right-aligned line, then the blank line that ends the slip
                     "11 00", "80 1b 33 1e", "12 02", "20 97 a5 aa 7e 31", "12 00", "20"}));
}

// Font B sets style byte 0x01 and line spacing 0x16 instead of 0x1e, and it widens lines from 32
// to 42 characters.
TEST(BuildTemplateCommands, TheSmallFontLaysOutAt42Characters) {
  const auto r = slip_registry();
  PrintFormSettings settings;
  settings.globalFont = Font::B;
  // receiptTop is set only to show that a named template never prints it; the picture command 80
  // 1c 70 01 00 must stay absent.
  settings.receiptTop = PrintFormFragment{.text = "never on a named template"};
  auto commands = build_template_commands(r, "slip.ptl", kSlip, std::nullopt, settings);
  ASSERT_TRUE(commands);
  const Strings shown = show(*commands);
  EXPECT_EQ(shown[2], "11 01");
  EXPECT_EQ(shown[3], "80 1b 33 16");
  // "Хлеб" and its sum fill 42 bytes.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& s) { return s.starts_with("20 95 ab a5 a1"); }),
            1);
  // The loop picks the Хлеб line, a text command whose data starts with 0x95, and checks that it
  // is padded to the full 42 bytes.
  for (const auto& command : *commands) {
    if (command.code == 0x20 && command.data.size() > 4 && command.data[0] == 0x95) {
      EXPECT_EQ(command.data.size(), 42u);
    }
  }
  // No header on a named template; two blank lines close a small-font printout.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "80 1c 70 01 00"), 0);
  // Under font B the printout ends with two text commands holding one space each, where the
  // default font ends with one empty 20.
  EXPECT_EQ(Strings(shown.end() - 2, shown.end()), (Strings{"20 20", "20 20"}));
  // Without options "opts" is an empty object: the "bso" line is empty.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "20 81 91 8e"), 0);
}

// A template name missing from the registry and a document lacking a key the template reads both
// come back as TemplateError. The second's user text is the engine error's own to_string, and the
// renderer also logs at debug level.
TEST(BuildTemplateCommands, RenderingFailuresAreTemplateErrors) {
  const auto r = slip_registry();
  LogCapture log(util::log::Level::debug);
  auto unknown = build_template_commands(r, "missing.ptl", kSlip, std::nullopt, {});
  ASSERT_FALSE(unknown);
  ASSERT_NE(unknown.error().get<Error::TemplateError>(), nullptr);
  EXPECT_EQ(unknown.error().get<Error::TemplateError>()->error.kind, template_engine::ErrorKind::unknown_template);

  json no_total = kSlip;
  no_total.erase("total");
  auto absent = build_template_commands(r, "slip.ptl", no_total, std::nullopt, {});
  ASSERT_FALSE(absent);
  ASSERT_NE(absent.error().get<Error::TemplateError>(), nullptr);
  EXPECT_EQ(absent.error().text(), absent.error().get<Error::TemplateError>()->error.to_string());
  EXPECT_NE(log.text().find("debug [printer::renderer] "), std::string::npos) << log.text();
}

// The user sees a fixed text, while the log holds the debug form with row 3, column 7, where the
// unclosed ~B starts after abcdef.
TEST(BuildTemplateCommands, AMarkupFaultIsLoggedWithItsDebugForm) {
  const auto r = slip_registry();
  LogCapture log;
  auto commands = build_template_commands(r, "broken_markup.ptl", json::object(), std::nullopt, {});
  ASSERT_FALSE(commands);
  ASSERT_NE(commands.error().get<Error::ParserError>(), nullptr);
  EXPECT_EQ(commands.error().text(), "Ошибка разбора подготовленного к печати документа.");
  EXPECT_EQ(log.text(),
            "error [printer] Parser error: ParserError { row: 3, col: 7, msg: \"Не закрытая директива "
            "форматирования\" }\n");
}

// With MarkupFaultLog::document the same fault is logged in its display form, with row and column
// spelled out, instead of the debug struct.
TEST(CommandsFromMarkup, ADocumentsMarkupFaultIsLoggedWithItsDisplayForm) {
  LogCapture log;
  auto commands =
      internal::commands_from_markup("first\nsecond\nabcdef~B\n", {}, true, internal::MarkupFaultLog::document);
  ASSERT_FALSE(commands);
  ASSERT_NE(commands.error().get<Error::ParserError>(), nullptr);
  EXPECT_EQ(log.text(), "error [printer] Ошибка разбора:  row 3, column 7: Не закрытая директива форматирования\n");
}

// In a~|~b the directive | takes columns 2 to 4 and b starts at column 5. The trace lists each
// token with its starting column.
TEST(CommandsFromMarkup, TheParsersTraceShowsTheRejectedLine) {
  LogCapture log;
  EXPECT_FALSE(internal::commands_from_markup("a~|~b", {}, false, internal::MarkupFaultLog::document));
  EXPECT_NE(log.text().find(R"(trace [printer::parser] Строка с ошибкой: [Text(1, "a"), Directive(2, "|"), Text(5, "b")])"),
            std::string::npos)
      << log.text();
}

// With the third argument true, the receiptTop picture is printed: 80 1c 70 01 00 sits between
// centring (12 01) and left alignment (12 00), ahead of the markup's own line a.
TEST(CommandsFromMarkup, PicturesOnlyWhenAsked) {
  PrintFormSettings settings;
  settings.receiptTop = PrintFormFragment{.image = "x"};
  auto receipt = internal::commands_from_markup("a\n", settings, true, internal::MarkupFaultLog::document);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(show(*receipt), (Strings{"00", "11 00", "80 1b 33 1e", "12 01", "80 1c 70 01 00", "12 00", "11 00",
                                     "80 1b 33 1e", text_line("a")}));
}

// A TemplateError's text is the engine's file:row:col: message. The debug forms name the variant
// and quote the text when the variant carries one.
TEST(Error, TextsAndDebugForms) {
  EXPECT_EQ(Error(Error::InitializationError{}).text(), "Подсистема печати не инициализирована.");
  EXPECT_EQ(Error(Error::ParserError{}).text(), "Ошибка разбора подготовленного к печати документа.");
  EXPECT_EQ(Error(Error::BitmapError{"картинка"}).text(), "картинка");
  const template_engine::Error engine{template_engine::ErrorKind::absent_value, "x.ptl", 2, 5, "absent value `doc.a`"};
  EXPECT_EQ(Error(Error::TemplateError{engine}).text(), "x.ptl:2:5: absent value `doc.a`");

  EXPECT_EQ(Error(Error::InitializationError{}).debug_string(), "InitializationError");
  EXPECT_EQ(Error(Error::ParserError{}).debug_string(), "ParserError");
  EXPECT_EQ(Error(Error::BitmapError{"картинка"}).debug_string(), "BitmapError(\"картинка\")");
  EXPECT_EQ(Error(Error::TemplateError{engine}).debug_string(), "TemplateError(\"x.ptl:2:5: absent value `doc.a`\")");
}

}  // namespace
}  // namespace printer
