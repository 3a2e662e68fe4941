// Fiscal documents of both versions from document to printer commands: every kind with the
// header, the footer and the small font in the settings (only cash receipts print the header and
// the footer), a receipt with the default settings, and the failures of each step.

#include "printer/build_document_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "docs_parser/parse.hpp"
#include "printer/render_ffd4.hpp"
#include "printer/template_test_support.hpp"
#include "util/cp866.hpp"
#include "util/log_capture.hpp"

namespace printer {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Commands as short texts: the code in hexadecimal, then for a text line (0x20) or a QR code
// (0x21) one space and the data decoded from code page 866 (so "20 " is an empty line and "20  "
// a line of one space), for the others the data bytes in hexadecimal.
Strings shown(const std::vector<kkt_commands::PrintCommand>& commands) {
  // One text per command, in command order, so a whole print job compares as a vector of strings.
  Strings out;
  for (const auto& command : commands) {
    // Two lower-case hexadecimal digits; for example code 0x80 is shown as "80".
    std::string line = fmt::format("{:02x}", command.code);
    if (command.code == 0x20 || command.code == 0x21) {
      // The data is decoded from code page 866 so the expected Cyrillic lines can be written as
      // plain text.
      line += " " + util::cp866::decode(std::string(command.data.begin(), command.data.end()));
    } else {
      // Other data as spaced hexadecimal bytes; for example "80 1c 70 01 00" is code 0x80 carrying
      // the stored-picture print 1C 70 for picture 1, the header.
      for (std::uint8_t byte : command.data) line += fmt::format(" {:02x}", byte);
    }
    out.push_back(std::move(line));
  }
  return out;
}

using template_test::registry;

// The smallest document of each kind in the kind order; the same bodies serve both versions.
const json kCommon = {{"dateTime", "2024-02-03T14:05:09"},
                      {"fiscalDocumentNumber", 7},
                      {"fiscalDriveNumber", "9960440300012345"},
                      {"fiscalSign", 123},
                      {"user", "ООО Ромашка"},
                      {"userInn", "7701234567"},
                      {"kktRegId", "0001234567012345"},
                      {"retailAddress", "Москва"},
                      {"retailPlace", "Зал 1"}};

// Takes `base` by value and overwrites its keys with those of `more`, so the shared kCommon is
// never changed.
json with(json base, const json& more) {
  base.update(more);
  return base;
}

const json kShift = {{"shiftNumber", 5}};
// The fields of a sale that the receipt and the correction receipt share; the sums are in kopecks,
// so 4500 prints as 45.00.
const json kSale = {{"code", 3}, {"operationType", 1}, {"totalSum", 4500}, {"cashTotalSum", 4500}};

// The order matters: the expected tables are indexed by the same position, index 4 must be the
// receipt (the only kind that gets a header and footer), and later tests take kDocuments[4] and
// kDocuments[6] directly.
const std::pair<const char*, json> kDocuments[] = {
    {"fiscalReport", with(kCommon, {{"kktNumber", "00106700012345"}})},
    {"fiscalReportCorrection", with(kCommon, {{"code", 11}, {"kktNumber", "00106700012345"}})},
    {"openShift", with(kCommon, kShift)},
    {"currentStateReport", kCommon},
    {"receipt", with(with(kCommon, kSale), {{"items", json::parse(R"([{"name":"Хлеб","quantity":1.0,"price":4500,
                                                                       "sum":4500,"nds":1,"ndsSum":750}])")}})},
    {"receiptCorrection", with(with(kCommon, kSale), {{"code", 31}, {"correctionType", 0}})},
    {"closeShift", with(with(kCommon, kShift), {{"receiptsQuantity", 2}, {"documentsQuantity", 3}})},
    {"closeArchive", with(kCommon, kShift)},
};

// A parse failure is recorded as a test failure but still returns a default Document, so the loop
// goes on to the other kinds.
docs_parser::ffd4::Document ffd4_document(std::size_t kind) {
  auto document = docs_parser::parse_ffd4(json{{kDocuments[kind].first, kDocuments[kind].second}});
  EXPECT_TRUE(document) << document.error().msg;
  return document ? std::move(*document) : docs_parser::ffd4::Document{};
}

// Same as ffd4_document, using the FFD 1.05 parser.
docs_parser::ffd2::Document ffd2_document(std::size_t kind) {
  auto document = docs_parser::parse_ffd2(json{{kDocuments[kind].first, kDocuments[kind].second}});
  EXPECT_TRUE(document) << document.error().msg;
  return document ? std::move(*document) : docs_parser::ffd2::Document{};
}

// The small font, a centred header with a picture before its text, and a left footer in the
// small font with a picture after its text.
PrintFormSettings pictures_settings() {
  // The small font sets the 42-character width for every kind. The header and footer are used only
  // by the receipt.
  PrintFormSettings settings;
  settings.globalFont = Font::B;
  // The header keeps the default image position, so in the receipt table its picture command "80
  // 1c 70 01 00" comes before its text. The footer's "80 1c 70 02 00" comes after "Спасибо!". Only
  // the picture number reaches the commands, never the image bytes.
  settings.receiptTop = PrintFormFragment{.text = "Добро пожаловать", .image = "Qk0="};
  settings.receiptBottom = PrintFormFragment{.text = "Спасибо!",
                                             .alignment = Alignment::LEFT,
                                             .font = Font::B,
                                             .image = "Qk0=",
                                             .imagePosition = ImagePosition::after};
  return settings;
}

// `kind` serves only as a label in failure messages; `commands` is written in the form that
// shown() produces.
struct Expected {
  const char* kind;
  Strings commands;
};

// FFD 1.2 documents printed with bso and nds20: the closing report says БСО, VAT rate 1 is 20 %.
const Expected kFfd4WithPictures[] = {
    {"fiscalReport",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О РЕГИСТРАЦИИ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 СНО ",
      "20 03.02.24 14:05",
      "20 РН ККТ                    0001234567012345",
      "20 ЗН ККТ                      00106700012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"fiscalReportCorrection",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ ОБ ИЗМЕНЕНИИ ПАРАМЕТРОВ РЕГИСТРАЦИИ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 СНО ",
      "20 03.02.24 14:05",
      "20 РН ККТ                    0001234567012345",
      "20 ЗН ККТ                      00106700012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"openShift",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 СМЕНА                                    5",
      "20 РН ККТ                    0001234567012345",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"currentStateReport",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 РН ККТ                    0001234567012345",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"receipt",
     {"00",
      "11 00",
      "80 1b 33 1e",
      "12 01",
      "80 1c 70 01 00",
      "20 Добро пожаловать",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "20 ",
      "12 01",
      "20 КАССОВЫЙ ЧЕК",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 03.02.24 14:05",
      "20 ПРИХОД",
      "20 РН ККТ                    0001234567012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 Хлеб",
      "20 1 * 45.00 =                          45.00",
      "20 НДС 20%                               7.50",
      "11 31",
      "80 1b 33 16",
      "20 ИТОГ            45.00",
      "11 01",
      "80 1b 33 16",
      "20 НАЛИЧНЫМИ                            45.00",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "12 01",
      "21 t=20240203T1405&s=45.00&fn=9960440300012345&i=7&fp=123&n=1",
      "11 01",
      "80 1b 33 16",
      "12 00",
      "20 Спасибо!",
      "80 1c 70 02 00",
      "11 01",
      "80 1b 33 16",
      "12 00",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"receiptCorrection",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "20 ",
      "12 01",
      "20 КАССОВЫЙ ЧЕК КОРРЕКЦИИ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 03.02.24 14:05",
      "20 ПРИХОД",
      "20 РН ККТ                    0001234567012345",
      "20 ТИП КОРРЕКЦИИ               САМОСТОЯТЕЛЬНО",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "11 31",
      "80 1b 33 16",
      "20 ИТОГ            45.00",
      "11 01",
      "80 1b 33 16",
      "20 НАЛИЧНЫМИ                            45.00",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"closeShift",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 СМЕНА                                    5",
      "20 РН ККТ                    0001234567012345",
      "20 БСО ЗА СМЕНУ                             2",
      "20 ФД ЗА СМЕНУ                              3",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"closeArchive",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О ЗАКРЫТИИ ФН",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 СМЕНА                                    5",
      "20 РН ККТ                    0001234567012345",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
};

// FFD 1.05 documents printed with bso and without nds20: VAT rate 1 is 18 %; the correction
// receipt puts the place before the register number and ends with six empty lines.
const Expected kFfd2WithPictures[] = {
    {"fiscalReport",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О РЕГИСТРАЦИИ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 СНО ",
      "20 03.02.24 14:05",
      "20 РН ККТ                    0001234567012345",
      "20 ЗН ККТ                      00106700012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"fiscalReportCorrection",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ ОБ ИЗМЕНЕНИИ ПАРАМЕТРОВ РЕГИСТРАЦИИ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 СНО ",
      "20 03.02.24 14:05",
      "20 РН ККТ                    0001234567012345",
      "20 ЗН ККТ                      00106700012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"openShift",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 СМЕНА                                    5",
      "20 РН ККТ                    0001234567012345",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"currentStateReport",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 РН ККТ                    0001234567012345",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"receipt",
     {"00",
      "11 00",
      "80 1b 33 1e",
      "12 01",
      "80 1c 70 01 00",
      "20 Добро пожаловать",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "20 ",
      "12 01",
      "20 КАССОВЫЙ ЧЕК",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 03.02.24 14:05",
      "20 ПРИХОД",
      "20 РН ККТ                    0001234567012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 Хлеб",
      "20 1 * 45.00 =                          45.00",
      "20 НДС 18%                               7.50",
      "11 31",
      "80 1b 33 16",
      "20 ИТОГ            45.00",
      "11 01",
      "80 1b 33 16",
      "20 НАЛИЧНЫМИ                            45.00",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "12 01",
      "21 t=20240203T1405&s=45.00&fn=9960440300012345&i=7&fp=123&n=1",
      "11 01",
      "80 1b 33 16",
      "12 00",
      "20 Спасибо!",
      "80 1c 70 02 00",
      "11 01",
      "80 1b 33 16",
      "12 00",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"receiptCorrection",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "20 ",
      "12 01",
      "20 КАССОВЫЙ ЧЕК КОРРЕКЦИИ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 03.02.24 14:05",
      "20 ПРИХОД",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 РН ККТ                    0001234567012345",
      "20 ТИП КОРРЕКЦИИ               САМОСТОЯТЕЛЬНО",
      "11 31",
      "80 1b 33 16",
      "20 ИТОГ            45.00",
      "11 01",
      "80 1b 33 16",
      "20 НАЛИЧНЫМИ                            45.00",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"closeShift",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 СМЕНА                                    5",
      "20 РН ККТ                    0001234567012345",
      "20 БСО ЗА СМЕНУ                             2",
      "20 ФД ЗА СМЕНУ                              3",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
    {"closeArchive",
     {"00",
      "12 00",
      "11 01",
      "80 1b 33 16",
      "12 01",
      "20 ОТЧЕТ О ЗАКРЫТИИ ФН",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ                       Зал 1",
      "20 03.02.24 14:05",
      "20 СМЕНА                                    5",
      "20 РН ККТ                    0001234567012345",
      "20 ФД                                       7",
      "20 ФН                        9960440300012345",
      "20 ФП                              0000000123",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20  ",
      "20  "}},
};

// Runs with bso and nds20 both true. The lines are 42 characters wide: "РН ККТ" is 6 characters,
// followed by 20 spaces and the 16-digit number. Only entry 4 contains the 1c 70 picture commands.
TEST(BuildDocumentCommands, Ffd4DocumentsOfEveryKindOnlyReceiptsGetHeaderAndFooter) {
  for (std::size_t kind = 0; kind < std::size(kFfd4WithPictures); ++kind) {
    // Each kind is built separately with the same settings, so any difference between the tables
    // comes from the document kind alone.
    auto commands = build_document_commands(registry(), ffd4_document(kind), true, true, pictures_settings());
    // Stops at the first kind that fails to build and prints its error text, since comparing
    // commands would make no sense then.
    ASSERT_TRUE(commands) << kFfd4WithPictures[kind].kind << ": " << commands.error().text();
    EXPECT_EQ(shown(*commands), kFfd4WithPictures[kind].commands) << kFfd4WithPictures[kind].kind;
  }
}

// nds20 is false here, so the receipt's VAT line reads 18 %; this table also holds the one FFD
// 1.05 difference in the correction receipt's line order.
TEST(BuildDocumentCommands, Ffd2DocumentsOfEveryKindOnlyReceiptsGetHeaderAndFooter) {
  for (std::size_t kind = 0; kind < std::size(kFfd2WithPictures); ++kind) {
    auto commands = build_document_commands(registry(), ffd2_document(kind), true, false, pictures_settings());
    ASSERT_TRUE(commands) << kFfd2WithPictures[kind].kind << ": " << commands.error().text();
    // The kind label tells which entry of the table differs.
    EXPECT_EQ(shown(*commands), kFfd2WithPictures[kind].commands) << kFfd2WithPictures[kind].kind;
  }
}

// Receipts with the default settings: the normal font at 32 characters, nothing around the body.
const Expected kReceiptsWithoutPictures[] = {
    {"receipt ffd4",
     {"00",
      "12 00",
      "11 00",
      "80 1b 33 1e",
      "20 ",
      "12 01",
      "20 КАССОВЫЙ ЧЕК",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 03.02.24 14:05",
      "20 ПРИХОД",
      "20 РН ККТ          0001234567012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ             Зал 1",
      "20 Хлеб",
      "20 1 * 45.00 =                45.00",
      "20 НДС 20%                     7.50",
      "11 30",
      "80 1b 33 1e",
      "20 ИТОГ       45.00",
      "11 00",
      "80 1b 33 1e",
      "20 НАЛИЧНЫМИ                  45.00",
      "20 ФД                             7",
      "20 ФН              9960440300012345",
      "20 ФП                    0000000123",
      "12 01",
      "21 t=20240203T1405&s=45.00&fn=9960440300012345&i=7&fp=123&n=1",
      "11 00",
      "80 1b 33 1e",
      "12 00",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 "}},
    {"receipt ffd2",
     {"00",
      "12 00",
      "11 00",
      "80 1b 33 1e",
      "20 ",
      "12 01",
      "20 КАССОВЫЙ ЧЕК",
      "20 ООО Ромашка",
      "20 ИНН 7701234567",
      "12 00",
      "20 03.02.24 14:05",
      "20 ПРИХОД",
      "20 РН ККТ          0001234567012345",
      "20 Москва",
      "20 МЕСТО РАСЧЕТОВ             Зал 1",
      "20 Хлеб",
      "20 1 * 45.00 =                45.00",
      "20 НДС 18%                     7.50",
      "11 30",
      "80 1b 33 1e",
      "20 ИТОГ       45.00",
      "11 00",
      "80 1b 33 1e",
      "20 НАЛИЧНЫМИ                  45.00",
      "20 ФД                             7",
      "20 ФН              9960440300012345",
      "20 ФП                    0000000123",
      "12 01",
      "21 t=20240203T1405&s=45.00&fn=9960440300012345&i=7&fp=123&n=1",
      "11 00",
      "80 1b 33 1e",
      "12 00",
      "20 ",
      "20 ",
      "20 ",
      "20 ",
      "20 "}},
};

// With bso off and default settings, lines are 32 wide: "РН ККТ", 10 spaces and 16 digits. No
// picture commands appear, and the receipt ends with five empty lines and no lines of one space.
TEST(BuildDocumentCommands, ReceiptsWithoutHeaderAndFooterSettings) {
  auto ffd4 = build_document_commands(registry(), ffd4_document(4), false, true, PrintFormSettings{});
  ASSERT_TRUE(ffd4) << ffd4.error().text();
  EXPECT_EQ(shown(*ffd4), kReceiptsWithoutPictures[0].commands);
  // The same body parsed as FFD 1.05 differs only in the 18 % VAT line, because nds20 is false.
  auto ffd2 = build_document_commands(registry(), ffd2_document(4), false, false, PrintFormSettings{});
  ASSERT_TRUE(ffd2) << ffd2.error().text();
  EXPECT_EQ(shown(*ffd2), kReceiptsWithoutPictures[1].commands);
}

// kDocuments[6] is closeShift. Without receiptsQuantity its template cannot render in either
// version, and each version's error names its own template file.
TEST(BuildDocumentCommands, AMissingKeyIsATemplateErrorOfEitherVersion) {
  // The capture starts at debug level so that the renderer's debug line is kept for the check at
  // the end.
  util::log::LogCapture log(util::log::Level::debug);
  json body = kDocuments[6].second;
  body.erase("receiptsQuantity");
  auto ffd4 = docs_parser::parse_ffd4(json{{"closeShift", body}});
  ASSERT_TRUE(ffd4);
  auto commands = build_document_commands(registry(), *ffd4, false, true, pictures_settings());
  ASSERT_FALSE(commands);
  // debug_string shows which error kind came back when it is not a TemplateError.
  ASSERT_NE(commands.error().get<Error::TemplateError>(), nullptr) << commands.error().debug_string();
  EXPECT_EQ(commands.error().get<Error::TemplateError>()->error.template_name, "ffd4/closeShift.ptl");

  auto ffd2 = docs_parser::parse_ffd2(json{{"closeShift", body}});
  ASSERT_TRUE(ffd2);
  // nds20 is passed as true to the FFD 1.05 build as well; the failure comes from the missing key
  // either way.
  commands = build_document_commands(registry(), *ffd2, false, true, pictures_settings());
  ASSERT_FALSE(commands);
  ASSERT_NE(commands.error().get<Error::TemplateError>(), nullptr) << commands.error().debug_string();
  EXPECT_EQ(commands.error().get<Error::TemplateError>()->error.template_name, "closeShift.ptl");
  // One check covers both builds, because each failure writes its debug line under the renderer's
  // channel.
  EXPECT_NE(log.text().find("debug [printer::renderer] "), std::string::npos) << log.text();
}

TEST(BuildDocumentCommands, AMarkupFaultIsLoggedAndGivesParserError) {
  // A barcode row whose kind the markup does not know renders, then fails in the markup parser on
  // the tenth line, at the column of the barcode letter.
  json body = kDocuments[4].second;
  // The receipt's items are replaced by a single barcode row; the template still renders it, and
  // the fault comes from the markup parser.
  body["items"] = json::parse(R"([{"kind":"ean8","value":"46012345"}])");
  util::log::LogCapture log(util::log::Level::debug);
  auto commands = build_document_commands(registry(), docs_parser::parse_ffd4(json{{"receipt", body}}).value(), false,
                                          true, pictures_settings());
  ASSERT_FALSE(commands);
  EXPECT_NE(commands.error().get<Error::ParserError>(), nullptr) << commands.error().debug_string();
  // The returned error carries only a general message; the row, the column and the detail go to
  // the log.
  EXPECT_EQ(commands.error().text(), "Ошибка разбора подготовленного к печати документа.");
  // The log must equal this one line exactly, so nothing else is logged at any level on the way to
  // this fault.
  EXPECT_EQ(log.text(), "error [printer] Ошибка разбора:  row 10, column 3: Не известный тип штрих-кода 'ean8'\n");
}

}  // namespace
}  // namespace printer
