// Paper output through the emulated register: the cash drawer's pulse, slips, the stored
// pictures kept in step with parameter 0x3300, documents of both versions with their print
// options, template prints, and how each failure is reported. One path over the kkt-emulator
// program's pty.

#include "kkt_device/printing.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "docs_parser/parse.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/state.hpp"
#include "printer/build_document_commands.hpp"
#include "printer/renderer.hpp"
#include "util/cp866.hpp"
#include "util/log.hpp"

namespace kkt_device {
namespace {

using kkt_commands::PrintCommand;
using kkt_commands::testing::hex;
using kkt_config::testing::LogCapture;
using nlohmann::json;
using testing::Bytes;
using testing::count_ending;
using testing::kReadParameter;
using testing::kWriteParameter;
using testing::run_sync;
using testing::TestDevice;
using Strings = std::vector<std::string>;

// Request-frame codes as the emulator receives them. kPrintStart marks where a printout's frames
// begin, and kRaw carries raw printer bytes such as the drawer pulse and the picture upload parts.
constexpr std::uint16_t kPrintStart = 0x0003;
constexpr std::uint16_t kRaw = 0x8003;

// Registration data (parameter 0xF100): the STLV 1 with one record, 1110 (bsoSign) or 1001.
const Bytes kBsoTrue = hex("01 00 05 00  56 04 01 00 01");
const Bytes kBsoFalse = hex("01 00 05 00  56 04 01 00 00");
const Bytes kNoBsoSign = hex("01 00 05 00  e9 03 01 00 01");

// Builds an emulator state whose parameters are exactly the given ones; everything else keeps the
// State defaults.
kkt_emulator::State state_with(std::map<std::uint16_t, Bytes> parameters) {
  kkt_emulator::State state;
  state.parameters = std::move(parameters);
  return state;
}

// What the emulated printer received: a text line as "20 <text>", other codes as hex bytes.
Strings printed(const TestDevice& kkt) {
  Strings out;
  for (const auto& command : kkt.state().printer.log) {
    std::string line = fmt::format("{:02x}", command.code);
    // Code 0x20 is a text line. Its payload is decoded from CP866 so tests can compare Cyrillic
    // text directly, and a one-space feed line reads "20  ".
    if (command.code == 0x20) {
      line += " " + util::cp866::decode(std::string(command.payload.begin(), command.payload.end()));
    } else {
      // Every other code is followed by its payload bytes in hex.
      for (auto byte : command.payload) line += fmt::format(" {:02x}", byte);
    }
    out.push_back(std::move(line));
  }
  return out;
}

Strings text_lines(const TestDevice& kkt) {
  Strings out;
  // Keeps only the text lines and strips the "20 " prefix, so a slip's feed lines appear as a
  // single space.
  for (auto& line : printed(kkt)) {
    if (line.starts_with("20 ")) out.push_back(line.substr(3));
  }
  return out;
}

template <class Variant>
bool is_printer_error(const DeviceError& error) {
  // True only for a printer::Error that holds the Variant alternative; any other error kind gives
  // false.
  const auto* p = error.get<printer::Error>();
  return p != nullptr && p->get<Variant>() != nullptr;
}

bool has_line_with(const Strings& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A registry of the given templates (name, text) alone, with the print engine's filters.
TemplateRegistry registry_of(const std::vector<std::pair<std::string, std::string>>& templates) {
  std::vector<printer::renderer::BuiltinTemplate> builtins;
  for (const auto& [name, text] : templates) builtins.push_back({name, text});
  // The folder does not exist, so only the given templates load. On failure the test is marked
  // failed, and an empty registry lets it run on to its own checks.
  auto built = printer::renderer::init_templates("/nonexistent-template-folder", builtins);
  if (!built) {
    ADD_FAILURE() << built.error().to_string();
    return std::make_shared<const template_engine::Registry>();
  }
  return std::make_shared<const template_engine::Registry>(std::move(*built));
}

TemplateRegistry builtin_registry() {
  // Built once for the whole test binary, since every user only reads it.
  static const TemplateRegistry instance = [] {
    auto built = printer::renderer::init_templates("/nonexistent-template-folder", printer::renderer::builtin_templates());
    if (!built) ADD_FAILURE() << built.error().to_string();
    return std::make_shared<const template_engine::Registry>(built ? std::move(*built) : template_engine::Registry{});
  }();
  return instance;
}

// Every document kind of both versions printed as one line naming the options it was given.
TemplateRegistry options_registry() {
  // Prints "opts" followed by " bso" and " nds20" for each truthy option, so a printout's first
  // text line names its options, e.g. "opts bso nds20".
  constexpr std::string_view kText = "opts{% if opts.bso %} bso{% endif %}{% if opts.nds20 %} nds20{% endif %}\n";
  std::vector<std::pair<std::string, std::string>> templates;
  for (auto kind : docs_parser::ffd2::Document::kind_keys) {
    // Each kind is registered under its plain name and again under "ffd4/", so documents of both
    // versions find a template.
    templates.emplace_back(std::string(kind) + ".ptl", std::string(kText));
    templates.emplace_back("ffd4/" + std::string(kind) + ".ptl", std::string(kText));
  }
  return registry_of(templates);
}

// The smallest document of a kind (bodies the documents of both versions accept).
const json kCommon = {{"dateTime", "2024-02-03T14:05:09"}, {"fiscalDocumentNumber", 7},
                      {"fiscalDriveNumber", "9960440300012345"}, {"fiscalSign", 123},
                      {"user", "ООО Ромашка"}, {"userInn", "7701234567"},
                      {"kktRegId", "0001234567012345"}, {"retailAddress", "Москва"},
                      {"retailPlace", "Зал 1"}};

json body_of(std::string_view kind, json more = json::object()) {
  // Every kind starts from kCommon. Receipts add one item, corrections add a correctionType and
  // shift closings add their counts. `more` is applied last, so a test can override or add any
  // field.
  json body = kCommon;
  if (kind == "receipt" || kind == "receiptCorrection") {
    body.update({{"code", kind == "receipt" ? 3 : 31}, {"operationType", 1}, {"totalSum", 4500}, {"cashTotalSum", 4500}});
    if (kind == "receipt") {
      body["items"] = json::parse(R"([{"name":"Хлеб","quantity":1.0,"price":4500,"sum":4500,"nds":1,"ndsSum":750}])");
    } else {
      body["correctionType"] = 0;
    }
  }
  if (kind == "closeShift") body.update({{"shiftNumber", 5}, {"receiptsQuantity", 2}, {"documentsQuantity", 3}});
  body.update(more);
  return body;
}

docs_parser::ffd2::Document ffd2_document(std::string_view kind, json more = json::object()) {
  // On a parse failure the test is marked failed and a default document is returned, so the test
  // can continue.
  auto document = docs_parser::parse_ffd2(json{{std::string(kind), body_of(kind, std::move(more))}});
  EXPECT_TRUE(document) << document.error().msg;
  return document ? std::move(*document) : docs_parser::ffd2::Document{};
}

docs_parser::ffd4::Document ffd4_document(std::string_view kind) {
  auto document = docs_parser::parse_ffd4(json{{std::string(kind), body_of(kind)}});
  EXPECT_TRUE(document) << document.error().msg;
  return document ? std::move(*document) : docs_parser::ffd4::Document{};
}

class Printing : public ::testing::Test {
 protected:
  // Debug level lets tests find the session-close and pacing records; TearDown sets info back for
  // the next test.
  void SetUp() override { util::log::set_level(util::log::Level::debug); }
  void TearDown() override { util::log::set_level(util::log::Level::info); }
};

// --- the cash drawer -----------------------------------------------------------------------

TEST_F(Printing, TheCashDrawerGetsOnePulseAndAClass4AnswerIsAPrinterError) {
  TestDevice kkt;
  ASSERT_TRUE(run_sync(open_cash_drawer(kkt.device)));
  // The pulse is one raw-bytes command with no read before it.
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kRaw});
  EXPECT_EQ(kkt.payloads_of(kRaw), std::vector<Bytes>{hex("1b 70 00 64 64")});

  // reply(class, code) answers the next command; class 0 counts as success even with a nonzero
  // code.
  kkt.reply(0, 7);  // class 0 is success whatever the code
  EXPECT_TRUE(run_sync(open_cash_drawer(kkt.device)));

  kkt.reply(4, 5);
  auto refused = run_sync(open_cash_drawer(kkt.device));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DeviceError(kkt_commands::KktCommandError(kkt_commands::PrinterError{5})));
  // The printer error's text carries the answer's code.
  EXPECT_EQ(refused.error().text(), "Ошибка принтера (5)");
  // Three calls give three commands, so each pulse sends nothing else.
  EXPECT_EQ(kkt.commands().size(), 3u) << "no command besides the pulse";
}

// --- slips ---------------------------------------------------------------------------------

TEST(SlipCommands, KeepTheTextsLinesUpToTheLastOneHoldingAnything) {
  struct Case {
    std::string text;
    std::vector<Bytes> lines;
  };
  const Case cases[] = {
      {"a\r\nb\n \n\n", {hex("61"), hex("62")}},
      {"", {}},
      {"\n\n \t\u3000\n", {}},
      {"x\n\ny", {hex("78"), {}, hex("79")}},
      {"  x  \r\n\r\n", {hex("20 20 78 20 20")}},
      {"x\r", {hex("78")}},
      {"a\rb\n", {hex("61 0d 62")}},  // only a carriage return before a line feed or the end goes
      {"Итог € 5", {hex("88 e2 ae a3 20 3f 20 35")}},
  };
  // Each case checks the fixed three leading and seven trailing commands, then one text-line
  // command per expected line.
  for (const auto& c : cases) {
    const auto commands = slip_commands(c.text);
    // Ten commands always surround the lines, so an empty or all-blank text still gives ten.
    ASSERT_EQ(commands.size(), c.lines.size() + 10) << c.text;
    const std::vector<PrintCommand> head = {{0x00, {}}, {0x11, {0x01}}, {0x80, hex("1b 33 16")}};
    const std::vector<PrintCommand> tail = {{0x11, {0x00}}, {0x80, hex("1b 33 1e")}, {0x20, {0x20}},
                                            {0x20, {0x20}}, {0x20, {0x20}},        {0x20, {0x20}},
                                            {0x20, {0x20}}};
    EXPECT_EQ(std::vector<PrintCommand>(commands.begin(), commands.begin() + 3), head) << c.text;
    EXPECT_EQ(std::vector<PrintCommand>(commands.end() - 7, commands.end()), tail) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(commands[3 + i], (PrintCommand{0x20, c.lines[i]})) << c.text << " line " << i;
    }
  }
}

TEST_F(Printing, ASlipReachesThePrinterAsTheSlipSequence) {
  TestDevice kkt;
  LogCapture log(util::log::Level::debug);
  // The text of the first slip case is sent through a session, leaving two kept lines between the
  // fixed head and tail.
  ASSERT_TRUE(run_sync(print_slip(kkt.device, "a\r\nb\n \n\n")));
  EXPECT_EQ(printed(kkt), (Strings{"00", "11 01", "80 1b 33 16", "20 a", "20 b", "11 00", "80 1b 33 1e", "20  ",
                                   "20  ", "20  ", "20  ", "20  "}));
  // One session close for the whole slip.
  EXPECT_EQ(count_ending(log.lines(), "Session::close()"), 1);
}

TEST_F(Printing, ALongSlipWaitsAfterEvery32ndTextLineOnTheDevicesClock) {
  TestDevice kkt;
  std::string text;
  // Sixty lines plus the slip's five feed lines make 65 text-line commands.
  for (int i = 1; i <= 60; ++i) text += fmt::format("line {}\n", i);
  LogCapture log(util::log::Level::debug);
  ASSERT_TRUE(run_sync(print_slip(kkt.device, text)));
  EXPECT_EQ(text_lines(kkt).size(), 65u);
  int delays = 0;
  for (const auto& line : log.lines()) {
    if (line.starts_with("debug [kkt_commands::kkt] 32 lines printed; do delay ")) ++delays;
  }
  EXPECT_EQ(delays, 2) << "after the 32nd and the 64th text line, not after the 65th";
  // The waits run on the test device's clock, so they are counted rather than waited out.
  EXPECT_EQ(kkt.clock.sleeps().size(), 2u);
}

TEST_F(Printing, AClass4AnswerToTheTenthCommandLeavesNinePrinted) {
  TestDevice kkt;
  // pass(9) lets nine commands through and the tenth gets the class-4 answer. The eleven-line slip
  // would need 21 commands.
  kkt.pass(9);
  kkt.reply(4, 3);
  auto result = run_sync(print_slip(kkt.device, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DeviceError(kkt_commands::KktCommandError(kkt_commands::PrinterError{3})));
  EXPECT_EQ(kkt.commands().size(), 10u) << "nothing after the refused command";
  // The refused command is absent from the printer's log, leaving the nine that were accepted.
  EXPECT_EQ(printed(kkt).size(), 9u);
}

// --- stored pictures ---------------------------------------------------------------------------

TEST_F(Printing, StoredPicturesAreUploadedOnlyWhenTheRegistersDigestDiffers) {
  // A 32-character digest, which the register stores as its bytes.
  const std::string digest = "0123456789abcdef0123456789abcdef";
  const Bytes digest_bytes(digest.begin(), digest.end());
  // The payload expected for writing parameter 0x3300 is a fixed four-byte prefix followed by the
  // digest.
  Bytes digest_write = hex("00 33 20 00");
  digest_write.insert(digest_write.end(), digest.begin(), digest.end());
  struct Case {
    std::string name;
    std::optional<Bytes> stored;             // parameter 0x3300 in the register
    bool three_byte_answer = false;          // the read gives a 3-byte value
    std::optional<std::size_t> block;        // size of the stored-picture block
    bool with_digest = true;
    bool reads_digest;
    std::vector<std::size_t> uploads;        // payload sizes of the upload commands
    bool writes_digest;
  };
  // The first upload command carries 1C 71 plus up to 1000 bytes, and each later one up to 1000,
  // so 2500 bytes give 1002, 1000 and 500. An empty block uploads nothing yet writes the digest.
  // Without a block or a digest, 0x3300 is not even read.
  const Case cases[] = {
      {"same digest", digest_bytes, false, 2500, true, true, {}, false},
      {"no digest stored", std::nullopt, false, 2500, true, true, {1002, 1000, 500}, true},
      {"another digest", Bytes{'x', 'y'}, false, 1000, true, true, {1002}, true},
      {"a 3-byte value", std::nullopt, true, 10, true, true, {12}, true},
      {"an empty block", std::nullopt, false, 0, true, true, {}, true},
      {"no block", std::nullopt, false, std::nullopt, true, false, {}, false},
      {"no digest", std::nullopt, false, 10, false, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::uint16_t, Bytes> parameters;
    if (c.stored) parameters[0x3300] = *c.stored;
    TestDevice kkt(state_with(parameters));
    // pass(1) lets the registration read through. The 0x3300 read is then answered with a
    // three-byte value, which does not match and so leads to an upload and a write.
    if (c.three_byte_answer) {
      kkt.pass(1);
      kkt.reply(0, 0, hex("00 33 00"));
    }
    printer::PrintFormSettings settings;
    Bytes block;
    if (c.block) {
      block.resize(*c.block);
      // The bytes depend on their position, so the joined comparison catches reordered or lost
      // parts.
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
      settings.stored_pictures = block;
    }
    if (c.with_digest) settings.stored_pictures_digest = digest;

    auto result = run_sync(print_document4(kkt.device, options_registry(), ffd4_document("receipt"), settings));
    ASSERT_TRUE(result) << result.error();

    // What came before the document's own printout.
    std::vector<kkt_emulator::RequestFrame> before;
    // Only frames before the printout's start are collected; the document's own commands follow
    // them.
    for (const auto& r : kkt.emulator.received()) {
      if (r.command == kPrintStart) break;
      before.push_back(r);
    }
    std::vector<Bytes> reads, uploads, writes;
    for (const auto& r : before) {
      if (r.command == kReadParameter) reads.push_back(r.payload);
      if (r.command == kRaw) uploads.push_back(r.payload);
      if (r.command == kWriteParameter) writes.push_back(r.payload);
    }
    std::vector<Bytes> expected_reads = {hex("00 f1")};
    if (c.reads_digest) expected_reads.push_back(hex("00 33"));
    EXPECT_EQ(reads, expected_reads);
    std::vector<std::size_t> sizes;
    Bytes joined;
    for (const auto& u : uploads) {
      sizes.push_back(u.size());
      // The first upload's two leading bytes are the 1C 71 prefix and are left out of the joined
      // block.
      joined.insert(joined.end(), u.begin() + (sizes.size() == 1 ? 2 : 0), u.end());
    }
    EXPECT_EQ(sizes, c.uploads);
    if (!uploads.empty()) {
      EXPECT_EQ(Bytes(uploads[0].begin(), uploads[0].begin() + 2), hex("1c 71"));
      EXPECT_EQ(joined, block);
    }
    EXPECT_EQ(writes, c.writes_digest ? std::vector<Bytes>{digest_write} : std::vector<Bytes>{});
    // Besides the reads, uploads and write, no other frame may come before the printout.
    EXPECT_EQ(before.size(), reads.size() + uploads.size() + writes.size()) << "nothing else before the printout";
  }
}

TEST_F(Printing, AFailedUploadPrintsNothingAndLeavesTheDigestUnwritten) {
  TestDevice kkt;
  printer::PrintFormSettings settings;
  // 1500 bytes need two upload commands, with 1002 and 500 bytes of payload.
  settings.stored_pictures = Bytes(1500, 0x55);
  settings.stored_pictures_digest = "d";
  // pass(3) lets both parameter reads and the first upload part through, and the next reply
  // refuses the second part with class 4.
  kkt.pass(3);  // 0xF100, 0x3300, the first part
  kkt.reply(4, 2);
  auto result = run_sync(print_document4(kkt.device, options_registry(), ffd4_document("receipt"), settings));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DeviceError(kkt_commands::KktCommandError(kkt_commands::PrinterError{2})));
  // No digest write and no print start follow the refused part.
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kReadParameter, kReadParameter, kRaw, kRaw}));
  // With 0x3300 still unset, the next print uploads again.
  EXPECT_FALSE(kkt.state().parameters.contains(0x3300));
}

// --- documents -------------------------------------------------------------------------------

TEST_F(Printing, DocumentOptionsComeFromTheRegistrationDataAndTheDocument) {
  struct Case {
    std::string name;
    std::optional<Bytes> registration;
    std::function<Result<void>(TestDevice&)> print;
    std::string line;
  };
  // Each helper returns a closure that prints one document with empty settings, so no pictures are
  // synchronised and only the registration data is read.
  auto v105 = [](std::string kind, json more = json::object()) {
    return [kind, more](TestDevice& kkt) {
      return run_sync(print_document(kkt.device, options_registry(), ffd2_document(kind, more), {}));
    };
  };
  auto v12 = [](std::string kind) {
    return [kind](TestDevice& kkt) {
      return run_sync(print_document4(kkt.device, options_registry(), ffd4_document(kind), {}));
    };
  };
  // A line gets " bso" only from a true bsoSign, and loses " nds20" only on a 1.05 receipt whose
  // applyNds20 is false.
  const Case cases[] = {
      {"1.05 receipt without applyNds20, bso", kBsoTrue, v105("receipt"), "opts bso nds20"},
      {"1.05 receipt applyNds20 false", std::nullopt, v105("receipt", {{"applyNds20", false}}), "opts"},
      {"1.05 receipt applyNds20 true, bsoSign false", kBsoFalse, v105("receipt", {{"applyNds20", true}}),
       "opts nds20"},
      {"1.05 shift closing, no bsoSign", kNoBsoSign, v105("closeShift"), "opts nds20"},
      {"1.05 correction with bso", kBsoTrue, v105("receiptCorrection"), "opts bso nds20"},
      {"1.2 receipt, no registration data", std::nullopt, v12("receipt"), "opts nds20"},
      {"1.2 shift closing, bso", kBsoTrue, v12("closeShift"), "opts bso nds20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::uint16_t, Bytes> parameters;
    if (c.registration) parameters[0xF100] = *c.registration;
    TestDevice kkt(state_with(parameters));
    auto result = c.print(kkt);
    ASSERT_TRUE(result) << result.error();
    const auto lines = text_lines(kkt);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.line);
  }
}

TEST_F(Printing, OnlyACashReceiptCarriesTheHeaderAndFooterAndTheSmallFontWidensLines) {
  // Both templates print forty characters on one line.
  const auto registry = registry_of({{"receipt.ptl", std::string(40, 'x') + "\n"},
                                     {"receiptCorrection.ptl", std::string(40, 'y') + "\n"}});
  printer::PrintFormSettings settings;
  settings.receiptTop = printer::PrintFormFragment{.text = "ШАПКА"};
  settings.receiptBottom = printer::PrintFormFragment{.text = "ПОДВАЛ"};
  {
    TestDevice kkt;
    ASSERT_TRUE(run_sync(print_document(kkt.device, registry, ffd2_document("receipt"), settings)));
    const auto lines = text_lines(kkt);
    EXPECT_TRUE(has_line_with(lines, "ШАПКА"));
    EXPECT_TRUE(has_line_with(lines, "ПОДВАЛ"));
    // With the default font the forty x's wrap, so a full line holds 32.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(32, 'x')), lines.end()) << "32 characters wide";
  }
  // The header and footer stay set, so their absence below comes from the document kind alone.
  settings.globalFont = printer::Font::B;
  {
    TestDevice kkt;
    ASSERT_TRUE(run_sync(print_document(kkt.device, registry, ffd2_document("receiptCorrection"), settings)));
    const auto lines = text_lines(kkt);
    EXPECT_FALSE(has_line_with(lines, "ШАПКА"));
    EXPECT_FALSE(has_line_with(lines, "ПОДВАЛ"));
    // With font B the forty y's fit on one line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(40, 'y')), lines.end()) << "42 characters wide";
  }
}

// A receipt of FFD 1.2 with the built-in templates: the printer receives exactly the print
// engine's commands for it, with the register's bso sign and the 20 % wording.
TEST_F(Printing, AnFfd12ReceiptReachesTheEmulatedPrinter) {
  // The registration data's bsoSign is true, so the expected commands below are built with bso and
  // nds20 both true.
  TestDevice kkt(state_with({{0xF100, kBsoTrue}}));
  printer::PrintFormSettings settings;
  settings.receiptTop = printer::PrintFormFragment{.text = "Добро пожаловать"};
  const auto document = ffd4_document("receipt");
  ASSERT_TRUE(run_sync(print_document4(kkt.device, builtin_registry(), document, settings)));

  // Built from the same registry, document and settings, then compared command by command with
  // what the emulated printer logged.
  auto expected = printer::build_document_commands(*builtin_registry(), document, true, true, settings);
  ASSERT_TRUE(expected) << expected.error().text();
  const auto log = kkt.state().printer.log;
  ASSERT_EQ(log.size(), expected->size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].code, (*expected)[i].code) << i;
    EXPECT_EQ(log[i].payload, (*expected)[i].data) << i;
  }
  const auto lines = text_lines(kkt);
  EXPECT_TRUE(has_line_with(lines, "Добро пожаловать"));
  EXPECT_TRUE(has_line_with(lines, "Хлеб"));
  EXPECT_TRUE(has_line_with(lines, "20%"));
  EXPECT_EQ(printed(kkt).front(), "00");
}

TEST_F(Printing, DocumentFailuresSendNothingToThePrinterAndCloseTheSession) {
  struct Case {
    std::string name;
    TemplateRegistry registry;
    std::function<bool(const DeviceError&)> expected;
    std::string record;  // a log record that must be written
  };
  // One registry lacks the FFD 1.2 receipt template; the other has one whose markup fails to
  // parse.
  const Case cases[] = {
      {"no template of the kind", registry_of({{"ffd4/closeShift.ptl", "x\n"}}),
       is_printer_error<printer::Error::TemplateError>, "[printer::renderer] "},
      {"markup that does not parse", registry_of({{"ffd4/receipt.ptl", "~B unclosed\n"}}),
       is_printer_error<printer::Error::ParserError>, "error [printer] Ошибка разбора:  row "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice kkt;
    LogCapture log(util::log::Level::debug);
    auto result = run_sync(print_document4(kkt.device, c.registry, ffd4_document("receipt"), {}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(c.expected(result.error())) << result.error();
    EXPECT_TRUE(printed(kkt).empty());
    // Empty settings mean no picture sync, so rendering fails right after the registration read.
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kReadParameter}) << "only the registration data was read";
    EXPECT_EQ(count_ending(log.lines(), "Session::close()"), 1);
    EXPECT_TRUE(has_line_with(log.lines(), c.record)) << c.record;
  }
}

TEST_F(Printing, AFailedRegistrationDataReadPrintsNothing) {
  TestDevice kkt;
  // The emulator stops answering, so the registration read fails as a register command error
  // before anything is printed.
  kkt.silence();
  auto result = run_sync(print_document(kkt.device, options_registry(), ffd2_document("receipt"), {}));
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().get<kkt_commands::KktCommandError>(), nullptr) << result.error();
  EXPECT_TRUE(printed(kkt).empty());
}

// --- template prints -----------------------------------------------------------------------

TEST_F(Printing, ATemplatePrintGetsDocAndOptsAndNeverTouchesTheStoredPictures) {
  const auto registry = registry_of({{"note.ptl", "{{ doc.text }}{% if opts.k %} k{% endif %}\n"}});
  printer::PrintFormSettings settings;
  // Pictures, digest and header are all set, yet a template print reads no parameter and prints no
  // header.
  settings.stored_pictures = Bytes(10, 1);
  settings.stored_pictures_digest = "z";
  settings.receiptTop = printer::PrintFormFragment{.text = "ШАПКА"};
  {
    TestDevice kkt;
    ASSERT_TRUE(run_sync(print_template(kkt.device, registry, "note.ptl", {{"text", "Привет"}},
                                        PrintOptions{{"k", true}}, settings)));
    EXPECT_EQ(text_lines(kkt).front(), "Привет k");
    EXPECT_TRUE(kkt.payloads_of(kReadParameter).empty()) << "parameter 0x3300 is not read";
    EXPECT_FALSE(has_line_with(text_lines(kkt), "ШАПКА"));
  }
  {
    TestDevice kkt;
    // Without options "opts" is an empty object, so the k branch prints nothing.
    ASSERT_TRUE(run_sync(print_template(kkt.device, registry, "note.ptl", {{"text", "Привет"}}, std::nullopt, {})));
    EXPECT_EQ(text_lines(kkt).front(), "Привет");
  }
}

TEST_F(Printing, ATemplatePrintLaysLinesOutForTheGlobalFont) {
  const auto registry = registry_of({{"wide.ptl", std::string(40, 'w') + "\n"}});
  // No font and font A both wrap the forty characters at 32; only font B keeps all 40 on one line.
  for (auto font : {std::optional<printer::Font>(), std::optional(printer::Font::A), std::optional(printer::Font::B)}) {
    TestDevice kkt;
    printer::PrintFormSettings settings;
    settings.globalFont = font;
    ASSERT_TRUE(run_sync(print_template(kkt.device, registry, "wide.ptl", json::object(), std::nullopt, settings)));
    EXPECT_EQ(text_lines(kkt).front().size(), font == printer::Font::B ? 40u : 32u);
  }
}

TEST_F(Printing, TemplateFailuresArePrinterErrorsAndSendNothing) {
  const auto registry = registry_of({{"bad.ptl", "~B unclosed\n"}});
  {
    TestDevice kkt;
    LogCapture log(util::log::Level::debug);
    // An unknown name is a TemplateError. No command reaches the register, since a template print
    // reads nothing before rendering.
    auto result = run_sync(print_template(kkt.device, registry, "missing.ptl", json::object(), std::nullopt, {}));
    ASSERT_FALSE(result);
    const auto* error = result.error().get<printer::Error>();
    ASSERT_NE(error, nullptr) << result.error();
    EXPECT_NE(error->get<printer::Error::TemplateError>(), nullptr) << result.error();
    EXPECT_TRUE(kkt.commands().empty());
    EXPECT_EQ(count_ending(log.lines(), "Session::close()"), 1);
  }
  {
    TestDevice kkt;
    LogCapture log(util::log::Level::debug);
    auto result = run_sync(print_template(kkt.device, registry, "bad.ptl", json::object(), std::nullopt, {}));
    ASSERT_FALSE(result);
    // Unparsable markup is a ParserError. Its text() is the Russian message, while the log record
    // is in English.
    EXPECT_EQ(result.error(), DeviceError(printer::Error(printer::Error::ParserError{})));
    EXPECT_EQ(result.error().text(), "Ошибка разбора подготовленного к печати документа.");
    EXPECT_TRUE(kkt.commands().empty());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("error [printer] Parser error: "); }));
  }
}

TEST_F(Printing, WithoutAConnectionEveryPrintFailsAtOnce) {
  TestDevice kkt;
  // With the connection gone, every operation fails with no_connection before sending any command.
  kkt.disconnect();
  const std::function<Result<void>()> operations[] = {
      [&] { return run_sync(open_cash_drawer(kkt.device)); },
      [&] { return run_sync(print_slip(kkt.device, "x")); },
      [&] { return run_sync(print_document(kkt.device, options_registry(), ffd2_document("receipt"), {})); },
      [&] { return run_sync(print_document4(kkt.device, options_registry(), ffd4_document("receipt"), {})); },
      [&] {
        return run_sync(print_template(kkt.device, registry_of({{"t.ptl", "x\n"}}), "t.ptl", {}, std::nullopt, {}));
      },
  };
  for (const auto& operation : operations) {
    auto result = operation();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError::no_connection());
  }
  EXPECT_TRUE(kkt.commands().empty());
}

// --- over the emulator program's pty -----------------------------------------------------------

TEST_F(Printing, AReceiptWithPicturesOverTheEmulatorProgramsPty) {
  // The emulator program runs behind a pty, started with registration data whose bsoSign is true.
  testing::EmulatorLink link({}, state_with({{0xF100, kBsoTrue}}));
  ASSERT_TRUE(link.ready());

  platform::SkippingClock clock;
  auto config = std::make_shared<kkt_config::ConfigStore>(link.dir() / "resources", std::vector<std::string>{});
  Device device(config, clock);
  run_sync(device.replace_session(link.session()));

  printer::PrintFormSettings settings;
  // 2100 bytes need three upload commands before the receipt prints.
  settings.stored_pictures = Bytes(2100, 0xAA);
  settings.stored_pictures_digest = "0123456789abcdef0123456789abcdef";
  auto printed_receipt = run_sync(print_document4(device, builtin_registry(), ffd4_document("receipt"), settings));
  ASSERT_TRUE(printed_receipt) << printed_receipt.error();
  ASSERT_TRUE(run_sync(open_cash_drawer(device)));
  ASSERT_TRUE(run_sync(print_slip(device, "слип\n")));
  // The emulator program must exit with status 0, after which its state file is read.
  EXPECT_EQ(link.program().stop(), 0);

  auto state = kkt_emulator::load_state(link.state_file());
  ASSERT_TRUE(state) << state.error();
  const std::string digest = "0123456789abcdef0123456789abcdef";
  // The register now holds the settings' digest, the condition under which the same-digest case
  // uploads nothing.
  EXPECT_EQ(state->parameters[0x3300], Bytes(digest.begin(), digest.end()));
}

}  // namespace
}  // namespace kkt_device
