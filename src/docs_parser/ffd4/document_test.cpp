// parse_ffd4: the four messages in the order of their checks, the kind table, and what the body's
// contents do not decide; and the write -> read round trip of every kind.

#include "docs_parser/ffd4/document.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "docs_parser/ffd4/test_support.hpp"

namespace docs_parser {
namespace {

using ffd4::test::json;

// One expected failure: the body text, the message parse_ffd4 must return, and the text of the
// ReadError expected in source.
struct MessageCase {
  const char* body;
  std::string_view message;
  const char* cause;  // nullptr: no source
};

TEST(ParseFfd4, FourMessagesInTheOrderOfTheirChecks) {
  // Bodies are grouped by the check that rejects them. {} is refused as no object because it has
  // no key, and an array holding a valid envelope is not unwrapped. The last group passes the key
  // check and fails inside the record: an empty array is read as the 41-element array form, 2.0 is
  // refused for an integer field, and a price of -1 makes every Row form fail, so only the
  // untagged-enum message remains.
  const MessageCase cases[] = {
      {"{}", kNotAnObjectMessage, nullptr},
      {"[]", kNotAnObjectMessage, nullptr},
      {"[{\"receipt\":{}}]", kNotAnObjectMessage, nullptr},
      {"null", kNotAnObjectMessage, nullptr},
      {"12", kNotAnObjectMessage, nullptr},
      {"true", kNotAnObjectMessage, nullptr},
      {"\"receipt\"", kNotAnObjectMessage, nullptr},
      // Counted before any key is looked at.
      {"{\"receipt\":{},\"openShift\":{}}", kSeveralDocumentsMessage, nullptr},
      {"{\"receipt\":{},\"x\":1}", kSeveralDocumentsMessage, nullptr},
      {"{\"a\":1,\"b\":2}", kSeveralDocumentsMessage, nullptr},
      {"{\"Receipt\":{}}", kUnknownKindMessage, nullptr},
      {"{\"receipt \":{}}", kUnknownKindMessage, nullptr},
      {"{\" receipt\":{}}", kUnknownKindMessage, nullptr},
      {"{\"receipts\":{}}", kUnknownKindMessage, nullptr},
      {"{\"\":{}}", kUnknownKindMessage, nullptr},
      {"{\"fiscalreport\":{}}", kUnknownKindMessage, nullptr},
      {"{\"receipt\":null}", kBadBodyMessage, "invalid type: null, expected struct Receipt"},
      {"{\"receipt\":\"x\"}", kBadBodyMessage, "invalid type: string \"x\", expected struct Receipt"},
      {"{\"fiscalReport\":[]}", kBadBodyMessage, "invalid length 0, expected struct FiscalReport with 41 elements"},
      {"{\"receiptCorrection\":5}", kBadBodyMessage, "invalid type: integer `5`, expected struct ReceiptCorrection"},
      {"{\"openShift\":{\"code\":2.0}}", kBadBodyMessage, "invalid type: floating point `2.0`, expected u32"},
      {"{\"closeShift\":{\"invalidMarkingCodeSigns\":256}}", kBadBodyMessage,
       "invalid value: integer `256`, expected u8"},
      {"{\"receipt\":{\"items\":[{\"price\":-1}]}}", kBadBodyMessage,
       "data did not match any variant of untagged enum Row"},
  };
  for (const auto& c : cases) {
    const auto value = json(c.body);
    // A copy taken before the call and compared at the end, to check that parse_ffd4 leaves its
    // input unchanged.
    const auto before = value;
    auto result = parse_ffd4(value);
    ASSERT_FALSE(result) << c.body;
    EXPECT_EQ(result.error().msg, c.message) << c.body;
    if (c.cause) {
      ASSERT_TRUE(result.error().source) << c.body;
      // get_if rather than get, so a source holding another alternative fails this case with a
      // message instead of throwing.
      const auto* cause = std::get_if<ReadError>(&*result.error().source);
      ASSERT_NE(cause, nullptr) << c.body;
      EXPECT_EQ(cause->text(), c.cause) << c.body;
    } else {
      EXPECT_FALSE(result.error().source) << c.body;
    }
    EXPECT_EQ(value, before) << "the input is left as it was";
  }
}

// Each kind key is read with code 999, a value of no kind, to show that the key alone selects the
// alternative and that the code is stored without a check. The same table also pins kind_keys
// against document_types.
TEST(ParseFfd4, KindIsTheKeyWhateverTheCodeSays) {
  const struct {
    const char* key;
    std::size_t kind;
    std::uint32_t type;
  } kinds[] = {
      {"fiscalReport", 0, 1}, {"fiscalReportCorrection", 1, 11}, {"openShift", 2, 2},  {"currentStateReport", 3, 21},
      {"receipt", 4, 3},      {"receiptCorrection", 5, 31},      {"closeShift", 6, 5}, {"closeArchive", 7, 6},
  };
  for (const auto& k : kinds) {
    // A code of another kind is kept as given.
    auto document = parse_ffd4(json(std::string("{\"") + k.key + "\":{\"code\":999}}"));
    ASSERT_TRUE(document) << k.key;
    EXPECT_EQ(document->index(), k.kind);
    EXPECT_EQ(document->kind_key(), k.key);
    EXPECT_EQ(ffd4::Document::document_types[k.kind], k.type);
    std::visit([&](const auto& record) { EXPECT_EQ(record.code, 999u) << k.key; },
               static_cast<const ffd4::Document::variant&>(*document));
  }
}

TEST(ParseFfd4, EmptyBodiesGiveRecordsWithNothingGiven) {
  auto archive = parse_ffd4(json(R"({"closeArchive":{}})"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(*archive, ffd4::Document{ffd4::CloseArchive{}});

  // Unknown keys are skipped whatever they hold, and "Code" differs from "code" in case, so it is
  // skipped too and code stays empty.
  auto receipt = parse_ffd4(json(R"({"receipt":{"zzz":{"a":[null]},"Code":"x"}})"));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(*receipt, ffd4::Document{ffd4::Receipt{}});
}

TEST(ParseFfd4, FormatVersionIsLeftToTheCaller) {
  // The reading of stored documents keeps a document as FFD 1.2 only when the version reads 4;
  // the reader itself accepts any version, or none.
  const struct {
    const char* body;
    std::optional<std::uint32_t> version;
  } cases[] = {
      {R"({"receipt":{"documentFormatVersion":4}})", 4},
      {R"({"receipt":{"documentFormatVersion":2}})", 2},
      {R"({"receipt":{"documentFormatVersion":null}})", std::nullopt},
      {R"({"receipt":{}})", std::nullopt},
  };
  // An explicit null version reads like a missing one, as not given.
  for (const auto& c : cases) {
    auto document = parse_ffd4(json(c.body));
    ASSERT_TRUE(document) << c.body;
    EXPECT_EQ(std::get<ffd4::Receipt>(*document).documentFormatVersion, c.version) << c.body;
  }
}

// The object with every top-level field of the kind's record; writing it back must give exactly
// the same text, and reading that text the same document.
class KindRoundTrip : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(KindRoundTrip, WriteThenReadGivesTheSameDocument) {
  const auto [key, record] = GetParam();
  // The byte-for-byte comparison with written below needs this text to be in the writer's own
  // compact form and key order.
  const auto text = std::string("{\"") + key + "\":" + ffd4::test::full_object(record) + "}";
  auto document = parse_ffd4(json(text));
  ASSERT_TRUE(document) << document.error().log_text();
  std::string written;
  document->serialize(written);
  EXPECT_EQ(written, text);

  auto again = parse_json_text(written);
  ASSERT_TRUE(again);
  // Reading the written text again and comparing whole documents with the defaulted == checks that
  // writing dropped or changed nothing the reader keeps.
  auto reread = parse_ffd4(*again);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *document);
}

// One case per kind key. The name generator uses the record name, so a failure is reported as, for
// example, Ffd4/KindRoundTrip.WriteThenReadGivesTheSameDocument/Receipt.
INSTANTIATE_TEST_SUITE_P(
    Ffd4, KindRoundTrip,
    ::testing::Values(std::pair{"fiscalReport", "FiscalReport"},
                      std::pair{"fiscalReportCorrection", "FiscalReportCorrection"},
                      std::pair{"openShift", "OpenShift"}, std::pair{"currentStateReport", "CurrentStateReport"},
                      std::pair{"receipt", "Receipt"}, std::pair{"receiptCorrection", "ReceiptCorrection"},
                      std::pair{"closeShift", "CloseShift"}, std::pair{"closeArchive", "CloseArchive"}),
    [](const auto& info) { return std::string(info.param.second); });

}  // namespace
}  // namespace docs_parser
