// Printing through the service's core over the in-process emulated register: the settings read
// before anything reaches the register, the options of each document, the receipt fragments,
// the global font, the stored pictures kept in step, and how failures come back.

#include "backend/print/print.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "backend/print/print_test_support.hpp"
#include "backend/print_form_settings.hpp"
#include "backend/settings.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/parse.hpp"
#include "kkt_commands/error.hpp"
#include "util/cp866.hpp"
#include "util/log_capture.hpp"
#include "util/md5.hpp"

namespace backend::print_test {

using nlohmann::json;
using print_testing::bmp_base64;
using print_testing::Bytes;
using print_testing::has_line_with;
using print_testing::PrintBackend;
using print_testing::printed_lines;
using print_testing::registry_of;
using print_testing::Strings;
using testing::TestBackend;

// Registration data (parameter 0xF100) with the strict-reporting-form sign (tag 1110) set.
const Bytes kBsoTrue = {0x01, 0x00, 0x05, 0x00, 0x56, 0x04, 0x01, 0x00, 0x01};

using kkt_device::testing::kWriteParameter;
constexpr std::uint16_t kRaw = 0x8003;  // a raw printer command: line spacing, the picture upload

// How many times the register was sent the command that defines its stored pictures (1C 71).
int picture_uploads(const TestBackend& tb) {
  // Counts only raw commands whose first two bytes are 1C 71; the length check keeps shorter
  // payloads from being indexed out of range.
  int count = 0;
  for (const auto& payload : tb.kkt.payloads_of(kRaw)) {
    if (payload.size() >= 2 && payload[0] == 0x1c && payload[1] == 0x71) ++count;
  }
  return count;
}

// Whether the printer began a printout (its start command) or printed a line of text.
bool printed_anything(const TestBackend& tb) {
  // Checks both codes, so a print that fails after the start command but before any text line
  // still counts as printed.
  return std::ranges::any_of(tb.kkt.state().printer.log,
                             [](const auto& command) { return command.code == 0x00 || command.code == 0x20; });
}

// Puts the registration data with the strict-reporting-form sign into the emulated register, so
// the register reports `bso` as set.
kkt_emulator::State with_bso() {
  kkt_emulator::State state;
  state.parameters[0xF100] = kBsoTrue;
  return state;
}

// The smallest document of a kind, as both versions read it.
json body_of(std::string_view kind, const json& more = json::object()) {
  // The fields every kind needs, then the kind's own fields; `more` is applied last, so a test can
  // add or override any field.
  json body = {{"dateTime", "2024-02-03T14:05:09"}, {"fiscalDocumentNumber", 7},
               {"fiscalDriveNumber", "9960440300012345"}, {"fiscalSign", 123},
               {"user", "ООО Ромашка"}, {"userInn", "7701234567"},
               {"kktRegId", "0001234567012345"}, {"retailAddress", "Москва"},
               {"retailPlace", "Зал 1"}};
  if (kind == "receipt") {
    body.update({{"code", 3}, {"operationType", 1}, {"totalSum", 4500}, {"cashTotalSum", 4500}});
    body["items"] = json::parse(R"([{"name":"Хлеб","quantity":1.0,"price":4500,"sum":4500,"nds":1,"ndsSum":750}])");
  }
  if (kind == "openShift") body["shiftNumber"] = 5;
  if (kind == "closeShift") body.update({{"shiftNumber", 5}, {"receiptsQuantity", 2}, {"documentsQuantity", 3}});
  body.update(more);
  return body;
}

// A document that fails to parse is recorded as a non-fatal failure and replaced by an empty one,
// so the test goes on and fails at its own checks.
docs_parser::ffd2::Document ffd2_document(std::string_view kind, const json& more = json::object()) {
  auto document = docs_parser::parse_ffd2(json{{std::string(kind), body_of(kind, more)}});
  EXPECT_TRUE(document) << document.error().msg;
  return document ? std::move(*document) : docs_parser::ffd2::Document{};
}

docs_parser::ffd4::Document ffd4_document(std::string_view kind) {
  auto document = docs_parser::parse_ffd4(json{{std::string(kind), body_of(kind)}});
  EXPECT_TRUE(document) << document.error().msg;
  return document ? std::move(*document) : docs_parser::ffd4::Document{};
}

// One print of the service, over a given service object.
using Operation = std::function<Result<void>(const Backend&)>;

// The lambda captures kind and extra fields by value and parses the document again on each call,
// so one Operation can run against several service objects.
Operation print_105(std::string kind, json more = json::object()) {
  return [kind, more](const Backend& backend) {
    return TestBackend::run(print::print_document(backend, ffd2_document(kind, more)));
  };
}
// The same for a version 1.2 document, which is printed through `print_document4`.
Operation print_12(std::string kind) {
  return [kind](const Backend& backend) {
    return TestBackend::run(print::print_document4(backend, ffd4_document(kind)));
  };
}
// Prints the named template with the given JSON and options as they are, without any fiscal
// document.
Operation print_named(std::string name, json document, std::optional<kkt_device::PrintOptions> options = {}) {
  return [name, document, options](const Backend& backend) {
    return TestBackend::run(print::print_text(backend, name, document, options));
  };
}

// The REST text document: one text row.
Operation print_text_row(std::string text) {
  // The REST text document takes its lines from `rows`, each an object with a `text` field.
  return print_named("1c/text.ptl", json{{"rows", json::array({json{{"text", std::move(text)}}})}});
}

// Every template a test below prints from, each one line naming the options it was given.
std::shared_ptr<const template_engine::Registry> options_registry() {
  // The template prints "opts" followed by " bso" and " nds20" for each option that is set, so the
  // first printed line shows exactly the options the print got.
  const std::string text = "opts{% if opts.bso %} bso{% endif %}{% if opts.nds20 %} nds20{% endif %}\n";
  std::vector<std::pair<std::string, std::string>> templates;
  // Every kind is registered both under its own name and under `ffd4/`, so prints of both versions
  // find their template here.
  for (auto kind : docs_parser::ffd2::Document::kind_keys) {
    templates.emplace_back(std::string(kind) + ".ptl", text);
    templates.emplace_back("ffd4/" + std::string(kind) + ".ptl", text);
  }
  templates.emplace_back("note.ptl", text);
  return registry_of(templates);
}

// A too-wide header picture makes the settings read fail, and the register must get no command at
// all, not even the picture upload; an unconnected session fails with SessionError and also sends
// nothing.
TEST(BackendPrint, AFailingSettingsReadSendsNothingToTheRegister) {
  const Operation operations[] = {print_105("receipt"), print_12("receipt"), print_text_row("Текст")};
  for (const auto& operation : operations) {
    {
      PrintBackend tb;
      tb.store_printer_settings(R"({"receiptTop":{"image":")" + bmp_base64(8185, 1) + R"("}})");
      auto result = operation(tb.backend);
      ASSERT_FALSE(result.has_value());
      ASSERT_NE(result.error().get<Error::BusinessError2>(), nullptr) << result.error();
      EXPECT_EQ(result.error().text(),
                "Ошибка при формировании изображений для печатных форм: "
                "Ширина изображения превышает максимально допустимую");
      EXPECT_TRUE(tb.kkt.commands().empty()) << "not even the pictures";
    }
    {
      TestBackend unconnected;
      auto result = operation(unconnected.backend);
      ASSERT_FALSE(result.has_value());
      ASSERT_NE(result.error().get<SessionError>(), nullptr) << result.error();
      EXPECT_TRUE(unconnected.kkt.commands().empty());
    }
  }
}

// Version 1.05 documents trace "print document", version 1.2 documents trace "print document 4",
// and a text print writes no record under this target.
TEST(BackendPrint, FiscalDocumentPrintsAreTracedByVersionAndTextPrintsAreNot) {
  struct Case {
    Operation operation;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {print_105("openShift"), {"trace [backend::print] print document"}},
      {print_12("openShift"), {"trace [backend::print] print document 4"}},
      {print_text_row("Текст"), {}},
  };
  for (const auto& c : cases) {
    PrintBackend tb;
    util::log::LogCapture log(util::log::Level::trace);
    ASSERT_TRUE(c.operation(tb.backend));
    EXPECT_EQ(log.lines("trace [backend::print]"), c.lines);
    // Also counts every record under `backend::print` at any level, so no other record slips in
    // beside the expected trace lines.
    EXPECT_EQ(log.texts("backend::print").size(), c.lines.size());
  }
}

// The register fills "bso" from its registration data and "nds20" from the document; a text
// print gets exactly the options it is given.
TEST(BackendPrint, OptionsFollowTheRegistrationDataAndTheDocument) {
  struct Case {
    std::string name;
    bool bso;
    Operation operation;
    std::string line;
  };
  // `nds20` is set unless the 1.05 receipt has `applyNds20` false: it is set when that field is
  // true or absent, on shift documents, and on 1.2 documents; `bso` follows the register's state
  // alone.
  const Case cases[] = {
      {"1.05 receipt applyNds20 false", true, print_105("receipt", {{"applyNds20", false}}), "opts bso"},
      {"1.05 receipt applyNds20 true", false, print_105("receipt", {{"applyNds20", true}}), "opts nds20"},
      {"1.05 receipt without applyNds20", true, print_105("receipt"), "opts bso nds20"},
      {"1.05 shift closing", false, print_105("closeShift"), "opts nds20"},
      {"1.2 receipt", true, print_12("receipt"), "opts bso nds20"},
      {"1.2 shift opening", false, print_12("openShift"), "opts nds20"},
      {"text, no options", true, print_named("note.ptl", json::object()), "opts"},
      {"text with options", false, print_named("note.ptl", json::object(), kkt_device::PrintOptions{{"bso", true}}),
       "opts bso"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the cases marked `bso` start the register with the strict-reporting-form sign in its
    // registration data.
    PrintBackend tb(c.bso ? with_bso() : kkt_emulator::State{});
    // The other service object shares the database, register and session, so the stored settings
    // and the connection apply to it.
    auto result = c.operation(tb.with_templates(options_registry()));
    ASSERT_TRUE(result) << result.error();
    const auto lines = printed_lines(tb);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.line);
  }
}

// With the built-in templates: the header and footer go on receipts of both versions only.
TEST(BackendPrint, FragmentsArePrintedOnReceiptsOnly) {
  struct Case {
    std::string name;
    Operation operation;
    bool fragments;
    std::string body;  // a line of the document itself
  };
  // Receipts of both versions get the header and footer; shift documents and the text print show
  // their own line but neither fragment.
  const Case cases[] = {
      {"1.05 receipt", print_105("receipt"), true, "Хлеб"},
      {"1.2 receipt", print_12("receipt"), true, "Хлеб"},
      {"1.05 shift opening", print_105("openShift"), false, "ОТКРЫТИИ"},
      {"1.2 shift opening", print_12("openShift"), false, "ОТКРЫТИИ"},
      {"1.2 shift closing", print_12("closeShift"), false, "ЗАКРЫТИИ"},
      {"text", print_text_row("Текст документа"), false, "Текст документа"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintBackend tb;
    tb.store_printer_settings(R"({"receiptTop":{"text":"ШАПКА ЧЕКА"},"receiptBottom":{"text":"ПОДВАЛ ЧЕКА"}})");
    auto result = c.operation(tb.backend);
    ASSERT_TRUE(result) << result.error();
    const auto lines = printed_lines(tb);
    EXPECT_TRUE(has_line_with(lines, c.body)) << ::testing::PrintToString(lines);
    EXPECT_EQ(has_line_with(lines, "ШАПКА ЧЕКА"), c.fragments);
    EXPECT_EQ(has_line_with(lines, "ПОДВАЛ ЧЕКА"), c.fragments);
  }
}

// "globalFont":"B" lays every print out 42 characters wide, fiscal documents and named
// templates alike; otherwise 32.
TEST(BackendPrint, TheSmallGlobalFontWidensEveryPrint) {
  // A 50-character line is wider than either paper width, so the first printed line shows where
  // the print cut it.
  const std::string wide(50, 'w');
  const auto registry = registry_of({{"receipt.ptl", wide + "\n"},
                                     {"ffd4/openShift.ptl", wide + "\n"},
                                     {"note.ptl", wide + "\n"}});
  const Operation operations[] = {print_105("receipt"), print_12("openShift"), print_named("note.ptl", json::object())};
  struct Font {
    std::optional<std::string> settings;
    std::size_t width;
  };
  // No settings and font A both give 32 characters; only font B gives 42.
  const Font fonts[] = {{std::nullopt, 32}, {R"({"globalFont":"A"})", 32}, {R"({"globalFont":"B"})", 42}};
  for (const auto& font : fonts) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(font.settings.value_or("no settings"));
      PrintBackend tb;
      if (font.settings) tb.store_printer_settings(*font.settings);
      auto result = operation(tb.with_templates(registry));
      ASSERT_TRUE(result) << result.error();
      const auto lines = printed_lines(tb);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), std::string(font.width, 'w'));
    }
  }
}

// The same with the built-in templates: no printed line is wider than the paper, and the
// widest fills it.
TEST(BackendPrint, TheBuiltInTemplatesFillThePaperOfTheGlobalFont) {
  // A 60-character text row is wider than either width, so the text print also has to reach the
  // full width.
  const Operation operations[] = {print_105("receipt"), print_12("closeShift"), print_text_row(std::string(60, 't'))};
  for (bool small : {false, true}) {
    for (const auto& operation : operations) {
      PrintBackend tb;
      if (small) tb.store_printer_settings(R"({"globalFont":"B"})");
      ASSERT_TRUE(operation(tb.backend));
      std::size_t widest = 0;
      // Width is counted in code page 866 bytes, one per character, so Cyrillic lines are not
      // counted by their UTF-8 length.
      for (const auto& line : printed_lines(tb)) widest = std::max(widest, util::cp866::encode(line).size());
      EXPECT_EQ(widest, small ? 42u : 32u);
    }
  }
}

// The registry holds only an unrelated template, so every print misses its template and fails with
// code 2000 before the printer starts anything.
TEST(BackendPrint, AMissingTemplateIsAPrintingSubsystemFailureAndPrintsNothing) {
  const auto registry = registry_of({{"unrelated.ptl", "x\n"}});
  const Operation operations[] = {print_105("receipt"), print_12("receipt"),
                                  print_named("xReport.ptl", json::object())};
  for (const auto& operation : operations) {
    PrintBackend tb;
    auto result = operation(tb.with_templates(registry));
    ASSERT_FALSE(result.has_value());
    const auto reply = result.error().to_reply();
    EXPECT_EQ(reply.code, 2000u);
    EXPECT_EQ(reply.reason, "Ошибка подсистемы печати");
    EXPECT_FALSE(printed_anything(tb));
  }
}

// Printer fault 3 in the emulator has to come back as a DeviceError holding PrinterError{3},
// unchanged by the print code.
TEST(BackendPrint, APrinterFaultComesBackUnchanged) {
  const Operation operations[] = {print_105("receipt"), print_12("openShift"), print_text_row("Текст")};
  for (const auto& operation : operations) {
    kkt_emulator::State state;
    state.printer.fault = 3;
    PrintBackend tb(state);
    auto result = operation(tb.backend);
    ASSERT_FALSE(result.has_value());
    const auto* device = result.error().get<kkt_device::DeviceError>();
    ASSERT_NE(device, nullptr) << result.error();
    EXPECT_EQ(*device, kkt_device::DeviceError(kkt_commands::KktCommandError(kkt_commands::PrinterError{3})));
  }
}

// The register keeps the digest of the pictures it holds: a receipt uploads the block only when
// the settings' pictures differ from what it holds.
TEST(BackendPrint, TheRegisterGetsThePicturesOnlyWhenTheyChange) {
  // The steps run in order against one register, so the upload count and the held digest build up
  // from one print to the next.
  PrintBackend tb;
  auto set = [&tb](const std::string& text) {
    ASSERT_TRUE(TestBackend::run(settings::set_setting(tb.backend, "printer_settings", text)));
  };
  auto uploads = [&tb] { return picture_uploads(tb); };
  auto held_digest = [&tb] {
    const auto state = tb.kkt.state();
    auto it = state.parameters.find(0x3300);
    // A parameter the register has never received reads as an empty string.
    return it == state.parameters.end() ? std::string() : std::string(it->second.begin(), it->second.end());
  };
  auto expected_digest = [&tb] {
    auto read = TestBackend::run(settings::print_form_settings(tb.backend));
    // A failed read gives a text that is not a 32-character hex digest, so the comparison with the
    // held digest fails visibly.
    return read ? read->stored_pictures_digest.value_or("") : std::string("<failed>");
  };

  set(R"({"receiptTop":{"image":")" + bmp_base64(16, 8) + R"(","text":"Шапка"}})");
  ASSERT_TRUE(print_105("receipt")(tb.backend));
  EXPECT_EQ(uploads(), 1);
  EXPECT_EQ(held_digest(), expected_digest());

  set(R"({"receiptTop":{"image":")" + bmp_base64(16, 8) + R"(","text":"Другая шапка"}})");
  // A 1.2 receipt after a text-only change sees the digest held from the 1.05 print and uploads
  // nothing.
  ASSERT_TRUE(print_12("receipt")(tb.backend));
  EXPECT_EQ(uploads(), 1) << "the text changed, the pictures did not";

  set(R"({"receiptTop":{"image":")" + bmp_base64(16, 8, false) + R"("}})");
  // Counted before the print, so only the writes of this print are counted; the print that uploads
  // makes exactly one parameter write.
  const auto writes_before = tb.kkt.payloads_of(kWriteParameter).size();
  ASSERT_TRUE(print_105("receipt")(tb.backend));
  EXPECT_EQ(uploads(), 2);
  EXPECT_EQ(held_digest(), expected_digest());
  EXPECT_EQ(tb.kkt.payloads_of(kWriteParameter).size(), writes_before + 1);
  // After the white picture the register holds the digest of that picture, not the digest of the
  // empty block.
  EXPECT_NE(held_digest(), util::md5_hex(Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace backend::print_test
