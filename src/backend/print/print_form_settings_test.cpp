// The print form settings of the connected cash box: the stored text read strictly, the
// defaults for an absent or unreadable text, the stored-picture block and its digest, and the
// failures a print must not get past.

#include "backend/print_form_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/print/print_test_support.hpp"
#include "backend/settings.hpp"
#include "util/log_capture.hpp"
#include "util/md5.hpp"

namespace backend::print_form_settings_test {

using print_testing::bmp_base64;
using print_testing::Bytes;
using print_testing::PrintBackend;
using printer::PrintFormSettings;
using testing::TestBackend;

constexpr std::string_view kUnreadablePrefix = "Ошибка при десериализации настроек принтера: ";
// The empty picture block: the leading 02, then four zero bytes for the header with no picture and
// four for the footer, 1 + 4 + 4 = 9 bytes.
const Bytes kNoPictures = {0x02, 0, 0, 0, 0, 0, 0, 0, 0};
// The MD5 of `kNoPictures` as lowercase hex; the first test checks the two against each other, so
// neither can change alone.
constexpr std::string_view kNoPicturesDigest = "8ae7889a3c7112d26676576836cf1d2a";

// Runs the settings read to completion on the test's event loop and hands back its Result
// unchanged, so a test can check either the settings or the error.
Result<PrintFormSettings> read(PrintBackend& tb) {
  return TestBackend::run(settings::print_form_settings(tb.backend));
}

// What a read that must succeed gives.
PrintFormSettings read_ok(PrintBackend& tb) {
  // A failed read is recorded as a non-fatal failure that shows the error; the default-constructed
  // settings it then returns do not carry the empty picture block, so the caller's comparison with
  // `defaults()` fails as well.
  auto read_settings = read(tb);
  EXPECT_TRUE(read_settings.has_value()) << read_settings.error();
  return read_settings ? *read_settings : PrintFormSettings{};
}

// The defaults: no font, no fragments, the empty picture block.
PrintFormSettings defaults() {
  // Only the picture fields are set; the font and both fragments stay empty, which is what every
  // read without usable settings is compared against.
  PrintFormSettings settings;
  settings.stored_pictures = kNoPictures;
  settings.stored_pictures_digest = std::string(kNoPicturesDigest);
  return settings;
}

// Every record the settings reader logged, at any level, taken by its log target rather than by
// level.
std::vector<std::string> setting_log(const util::log::LogCapture& log) { return log.texts("backend::settings"); }

TEST(BackendPrintFormSettings, WithoutAValueTheDefaultsCarryTheEmptyPictureBlock) {
  // Both ways of having no value are covered: no `printer_settings` row at all, and a row whose
  // value is NULL.
  for (bool null_row : {false, true}) {
    SCOPED_TRACE(null_row ? "a row without value" : "no row");
    PrintBackend tb;
    if (null_row) tb.store_printer_settings(std::nullopt);
    // Captures from trace upward, so any record the reader writes would show up in the emptiness
    // check below.
    util::log::LogCapture log(util::log::Level::trace);
    EXPECT_EQ(read_ok(tb), defaults());
    EXPECT_EQ(util::md5_hex(kNoPictures), kNoPicturesDigest);
    // An absent value is not a fault, so the reader logs nothing at all.
    EXPECT_TRUE(setting_log(log).empty());
  }
}

// Whatever makes the text unreadable, the print goes on in the default form; the reason goes
// to the debug log once, and the stored text stays.
TEST(BackendPrintFormSettings, AnUnreadableTextGivesTheDefaultsAndOneDebugRecord) {
  // Each case pairs a stored text with a fragment the logged reason must contain; the full reason
  // text is left free.
  struct Case {
    std::string text;
    std::string reason;  // a part of the logged reason
  };
  // The cases cover empty and whitespace-only input, truncated JSON, text after the object, a font
  // outside "A"/"B" (matching is case-sensitive, so "b" fails), an unknown alignment, wrong value
  // types, and a key repeated at the top level or inside a fragment.
  const Case cases[] = {
      {"", "syntax error"},
      {" \t\r\n", "syntax error"},
      {"{", "syntax error"},
      {R"({"globalFont":"C"})", R"("globalFont" must be one of "A", "B", not "C")"},
      {R"({"globalFont":"B","receiptTop":{"text":"Шапка","alignment":"middle"}})", "\"alignment\""},
      {R"({"globalFont":"B","globalFont":"B"})", "key \"globalFont\" repeated at the top level"},
      {R"({"globalFont":"B","extra":1,"extra":2})", "key \"extra\" repeated at the top level"},
      {R"({"receiptTop":{"text":"a","text":"b"}})", "key \"text\" repeated in /receiptTop"},
      {R"({"receiptBottom":{"font":"A","image":null,"font":"A"}})", "key \"font\" repeated in /receiptBottom"},
      {R"({"receiptTop":{"text":"a"},"receiptTop":{"text":"b"}})", "key \"receiptTop\" repeated"},
      {R"({"globalFont":"B"} x)", "syntax error"},
      {R"({"globalFont":"B"}{})", "syntax error"},
      {"[]", "must be an object"},
      {R"({"receiptTop":"Шапка"})", "must be an object"},
      {R"({"receiptTop":{"text":5}})", "must be a text"},
      {R"({"globalFont":"b"})", "\"globalFont\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PrintBackend tb;
    tb.store_printer_settings(c.text);
    util::log::LogCapture log(util::log::Level::trace);
    EXPECT_EQ(read_ok(tb), defaults());
    // Exactly one record at debug level under this target, whatever the reason.
    const auto records = log.lines("debug [backend::settings] ");
    ASSERT_EQ(records.size(), 1u) << log.text();
    // A second count over all levels, so an extra record at another level also fails the test.
    EXPECT_EQ(setting_log(log).size(), 1u) << "nothing else of this reader, at any level";
    const auto text = setting_log(log).front();
    EXPECT_TRUE(text.starts_with(kUnreadablePrefix)) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // Reading never rewrites or deletes the stored text; the row still holds exactly what was
    // stored.
    EXPECT_EQ(tb.rows("SELECT value FROM setting WHERE key = 'printer_settings'"), std::vector<std::string>{c.text});
  }
}

// Unknown keys are skipped whole, so a key repeated inside them ("x" in "other", "k" in "more") is
// not an error, while the same repeat inside a known fragment is.
TEST(BackendPrintFormSettings, AReadableTextGivesItsValuesAndIgnoresWhatItDoesNotKnow) {
  struct Case {
    std::string text;
    PrintFormSettings expected;  // without the picture block
  };
  // A null value counts as absent, whitespace around the object is allowed, and an empty fragment
  // object gives a fragment with default fields rather than no fragment.
  const Case cases[] = {
      {R"({"globalFont":"B","other":{"x":1,"x":2}})", {.globalFont = printer::Font::B}},
      {R"({"globalFont":null,"receiptTop":null,"receiptBottom":null})", {}},
      {" {\"globalFont\":\"A\"} \t\r\n", {.globalFont = printer::Font::A}},
      {R"({"receiptTop":{"text":"Шапка","more":[{"k":1,"k":2}],"alignment":"left"},"receiptBottom":{}})",
       {.receiptTop = printer::PrintFormFragment{.text = "Шапка", .alignment = printer::Alignment::LEFT},
        .receiptBottom = printer::PrintFormFragment{}}},
      {R"({"receiptBottom":{"text":"Спасибо","font":"B","imagePosition":"after","alignment":"right"}})",
       {.receiptBottom = printer::PrintFormFragment{.text = "Спасибо",
                                                     .alignment = printer::Alignment::RIGHT,
                                                     .font = printer::Font::B,
                                                     .imagePosition = printer::ImagePosition::after}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PrintBackend tb;
    tb.store_printer_settings(c.text);
    util::log::LogCapture log(util::log::Level::trace);
    // None of these texts has an image, so every expected value takes the empty block and its
    // digest.
    auto expected = c.expected;
    expected.stored_pictures = kNoPictures;
    expected.stored_pictures_digest = std::string(kNoPicturesDigest);
    EXPECT_EQ(read_ok(tb), expected);
    EXPECT_TRUE(setting_log(log).empty()) << log.text();
  }
}

// The block is 02, the header record, the footer record; a fragment without a picture adds
// four zero bytes. The digest follows the pictures alone.
TEST(BackendPrintFormSettings, ThePictureBlockAndItsDigestFollowThePicturesAlone) {
  // Eight by eight dots: one byte per dot row, eight rows, so each record is a four-byte record
  // header followed by eight data bytes.
  const std::string black8 = bmp_base64(8, 8, true);
  const std::string white8 = bmp_base64(8, 8, false);
  // Black dots come out as set bits (ff) and white as clear bits (00).
  const Bytes black_record = {0x01, 0x00, 0x01, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const Bytes white_record = {0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  // Assembles a block as the test's own comment describes: 02, then the header record, then the
  // footer record.
  auto block = [](const Bytes& header, const Bytes& footer) {
    Bytes out{0x02};
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
  };
  // What a fragment without a picture adds to the block.
  const Bytes none = {0, 0, 0, 0};
  struct Case {
    std::string text;
    Bytes pictures;
  };
  // The first two cases have text, font and a footer but no picture and still give the empty
  // block; the next three share a picture with different text and alignment and give the same
  // block, so text never affects the block or its digest.
  const Case cases[] = {
      {R"({"receiptTop":{"text":"Только текст"}})", kNoPictures},
      {R"({"receiptTop":{"text":"Другой текст","font":"B"},"receiptBottom":{"text":"x"}})", kNoPictures},
      {R"({"receiptTop":{"image":")" + black8 + R"("}})", block(black_record, none)},
      {R"({"receiptTop":{"image":")" + black8 + R"(","text":"Шапка"}})", block(black_record, none)},
      {R"({"receiptTop":{"image":")" + black8 + R"(","text":"Другая шапка","alignment":"left"}})",
       block(black_record, none)},
      {R"({"receiptTop":{"image":")" + white8 + R"("}})", block(white_record, none)},
      {R"({"receiptBottom":{"image":")" + black8 + R"("}})", block(none, black_record)},
      {R"({"receiptTop":{"image":")" + white8 + R"("},"receiptBottom":{"image":")" + black8 + R"("}})",
       block(white_record, black_record)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PrintBackend tb;
    tb.store_printer_settings(c.text);
    const auto settings = read_ok(tb);
    EXPECT_EQ(settings.stored_pictures, c.pictures);
    // The digest is the MD5 of the block exactly as stored, written as 32 lowercase hex
    // characters.
    EXPECT_EQ(settings.stored_pictures_digest, util::md5_hex(c.pictures));
    ASSERT_TRUE(settings.stored_pictures_digest.has_value());
    EXPECT_EQ(settings.stored_pictures_digest->size(), 32u);
    EXPECT_EQ(settings.stored_pictures_digest->find_first_not_of("0123456789abcdef"), std::string::npos);
    // The same text read again gives the same digest.
    EXPECT_EQ(read_ok(tb).stored_pictures_digest, settings.stored_pictures_digest);
  }
}

// A picture the printer cannot take stops the print: the header is examined first.
TEST(BackendPrintFormSettings, APictureThePrinterCannotTakeFailsTheRead) {
  // One dot past the width that fits (8185 against 8184) and a height of 2305 that the register
  // rejects, each with the other side at one dot.
  const std::string too_wide = bmp_base64(8185, 1);
  const std::string too_high = bmp_base64(1, 2305);
  const std::string fits = bmp_base64(8184, 1);
  constexpr std::string_view kPrefix = "Ошибка при формировании изображений для печатных форм: ";
  struct Case {
    std::string text;
    std::string reason;  // after the prefix
  };
  // The second case has both a too-wide header and a too-high footer and expects the width reason,
  // which shows the header is checked first; the third has a header that fits, so the footer's
  // height is reported.
  const Case cases[] = {
      {R"({"receiptTop":{"image":")" + too_wide + R"("}})", "Ширина изображения превышает максимально допустимую"},
      {R"({"receiptTop":{"image":")" + too_wide + R"("},"receiptBottom":{"image":")" + too_high + R"("}})",
       "Ширина изображения превышает максимально допустимую"},
      {R"({"receiptTop":{"image":")" + fits + R"("},"receiptBottom":{"image":")" + too_high + R"("}})",
       "Высота изображения превышает максимально допустимую"},
      {R"({"receiptBottom":{"image":"not base64!"}})", "Ошибка декодирования изображения из base64: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    PrintBackend tb;
    tb.store_printer_settings(c.text);
    auto failed = read(tb);
    ASSERT_FALSE(failed.has_value());
    // Picture failures are a BusinessError2 whose reply carries code 1, the fixed prefix plus the
    // reason, and no details.
    ASSERT_NE(failed.error().get<Error::BusinessError2>(), nullptr) << failed.error();
    const auto reply = failed.error().to_reply();
    EXPECT_EQ(reply.code, 1u);
    EXPECT_TRUE(reply.reason.starts_with(std::string(kPrefix) + c.reason)) << reply.reason;
    EXPECT_EQ(reply.details, std::nullopt);
  }
  PrintBackend tb;
  tb.store_printer_settings(R"({"receiptTop":{"image":")" + fits + R"("}})");
  // 8184 dots are 1023 bytes a row, and a one-dot picture still takes eight rows: 1 + (4 + 1023 ×
  // 8) + 4 = 8193 bytes.
  EXPECT_EQ(read_ok(tb).stored_pictures->size(), 1 + (4 + 1023 * 8) + 4u) << "8184 dots fit";
}

// Errors from below the reader are passed on untouched: a session not connected gives
// SessionError::NotConnected, and a missing settings table gives a storage error with the database
// reason.
TEST(BackendPrintFormSettings, AFailedSettingReadIsReturnedUnchanged) {
  {
    TestBackend unconnected;
    auto failed = TestBackend::run(settings::print_form_settings(unconnected.backend));
    ASSERT_FALSE(failed.has_value());
    ASSERT_NE(failed.error().get<SessionError>(), nullptr) << failed.error();
    EXPECT_EQ(*failed.error().get<SessionError>(), SessionError::NotConnected);
  }
  {
    PrintBackend tb;
    // Renaming the table makes the settings query itself fail, while the session stays connected.
    tb.exec("ALTER TABLE setting RENAME TO setting_gone");
    auto failed = read(tb);
    ASSERT_FALSE(failed.has_value());
    ASSERT_NE(failed.error().get<storage::Error>(), nullptr) << failed.error();
    EXPECT_EQ(failed.error().to_reply().reason, "Ошибка БД");
  }
}

// Every read takes the setting as it stands now.
TEST(BackendPrintFormSettings, EachReadTakesTheCurrentValue) {
  // Nothing is cached between reads: each one sees the last `set_setting`, including a reset to
  // NULL, which brings back the defaults.
  PrintBackend tb;
  EXPECT_EQ(read_ok(tb).globalFont, std::nullopt);
  ASSERT_TRUE(TestBackend::run(settings::set_setting(tb.backend, "printer_settings", R"({"globalFont":"B"})")));
  EXPECT_EQ(read_ok(tb).globalFont, printer::Font::B);
  ASSERT_TRUE(TestBackend::run(settings::set_setting(tb.backend, "printer_settings", std::nullopt)));
  EXPECT_EQ(read_ok(tb), defaults());
}

}  // namespace backend::print_form_settings_test
