// Reading document texts back: the version chosen by the stored hint and the declared version, the
// first reader's failure being final, the messages of an empty and of an unreadable text, the
// client's reading with its debug records (free of client values), and the kept fuzz inputs.

#include "backend/document/parse.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/document/request_document_fuzz_check.hpp"
#include "backend/test_support.hpp"
#include "util/log_capture.hpp"
#include "util/test_support.hpp"

namespace backend::document::parse_tests {

// Readable by both versions' readers; they differ only in the version declared.
constexpr std::string_view kOpenShift12 =
    R"({"openShift":{"code":2,"documentFormatVersion":4,"fiscalDocumentNumber":7,"shiftNumber":12}})";
// The same open-shift document declaring version 2; the table below expects an FFD 1.05 document
// whatever the hint.
constexpr std::string_view kOpenShift105 =
    R"({"openShift":{"code":2,"documentFormatVersion":2,"fiscalDocumentNumber":7,"shiftNumber":12}})";
// Declares no version; the table expects it read as FFD 1.05 even with hint 4.
constexpr std::string_view kOpenShiftUndeclared = R"({"openShift":{"code":2,"shiftNumber":12}})";
// A buyer's name as text is FFD 1.05 only; FFD 1.2 holds the buyer as an object.
constexpr std::string_view kOnlyFfd105Declaring12 =
    R"({"receipt":{"code":3,"documentFormatVersion":4,"buyer":"SECRET-BUYER"}})";
// Declares version 2 and holds the buyer as text, so only the 1.05 reader accepts it; with hint 4
// the table expects the parser's error, because the first reader's failure is final.
constexpr std::string_view kOnlyFfd105 = R"({"receipt":{"code":3,"documentFormatVersion":2,"buyer":"SECRET-BUYER"}})";
// The buyer object fits only FFD 1.2 while the declared version is 2, so every reading below,
// stored or the client's, ends without a document.
constexpr std::string_view kOnlyFfd12Declaring105 =
    R"({"receipt":{"code":3,"documentFormatVersion":2,"buyer":{"buyer":"SECRET-BUYER"}}})";

// The parser's message for an empty text, compared in full in the tables below.
constexpr std::string_view kNoDocument = "Не указан документ.";
// Held as a std::string so that "error: " + kBadBody builds the expected outcomes directly.
const std::string kBadBody(docs_parser::kBadBodyMessage);

// "ffd2 openShift", "ffd4 receipt" for a document; nothing for none.
std::string describe(const std::optional<FiscalDocument>& document) {
  // An absent document reads as "none", which the client-reading table expects for every refused
  // text.
  if (!document) return "none";
  return std::visit(
      []<class Doc>(const Doc& d) {
        // The version is told by the alternative's type: anything other than the ffd2 document is
        // labelled "ffd4 ". kind_key() adds the kind, giving e.g. "ffd4 openShift".
        return std::string(std::is_same_v<Doc, docs_parser::ffd2::Document> ? "ffd2 " : "ffd4 ") +
               std::string(d.kind_key());
      },
      *document);
}

// describe() of the document read, or "error: <message>" of the parser error.
std::string outcome(const Result<FiscalDocument>& read) {
  if (read) return describe(*read);
  const auto* parser = read.error().get<docs_parser::ParserError>();
  // An error that is not the parser's shows its debug string instead, so a wrong error category
  // fails the comparison visibly rather than dereferencing a null pointer.
  return parser ? "error: " + parser->msg : "not a parser error: " + read.error().debug_string();
}

TEST(DocumentParse, TheHintChoosesTheFirstReaderAndTheDeclaredVersionTheDocument) {
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> hint;
    std::string expected;
  } cases[] = {
      {kOpenShift12, 4, "ffd4 openShift"},
      {kOpenShift12, std::nullopt, "ffd4 openShift"},
      {kOpenShift12, 2, "ffd4 openShift"},
      {kOpenShift105, 4, "ffd2 openShift"},
      {kOpenShift105, 2, "ffd2 openShift"},
      {kOpenShift105, std::nullopt, "ffd2 openShift"},
      {kOpenShiftUndeclared, 4, "ffd2 openShift"},
      {kOpenShiftUndeclared, std::nullopt, "ffd2 openShift"},
      {kOnlyFfd105, std::nullopt, "ffd2 receipt"},
      // The first reader's failure is final; a reading of the declared version that fails is too.
      {kOnlyFfd105, 4, "error: " + kBadBody},
      {kOnlyFfd105Declaring12, std::nullopt, "error: " + kBadBody},
      {kOnlyFfd105Declaring12, 4, "error: " + kBadBody},
      {kOnlyFfd12Declaring105, 4, "error: " + kBadBody},
      {kOnlyFfd12Declaring105, std::nullopt, "error: " + kBadBody},
      {"", 4, "error: " + std::string(kNoDocument)},
      {"", std::nullopt, "error: " + std::string(kNoDocument)},
      {"{", 4, "error: " + kBadBody},
      {"{\"openShift\":{}} x", std::nullopt, "error: " + kBadBody},
      {"null", std::nullopt, "error: " + std::string(docs_parser::kNotAnObjectMessage)},
      {R"({"zReport":{}})", 4, "error: " + std::string(docs_parser::kUnknownKindMessage)},
  };
  for (const auto& c : cases) {
    // The text and hint go into the failure message, so a failing row of the table can be told
    // apart.
    EXPECT_EQ(outcome(parse_document(c.text, c.hint)), c.expected)
        << c.text << " with hint " << (c.hint ? std::to_string(*c.hint) : "none");
  }
}

TEST(DocumentParse, TheDocumentReadKeepsItsFields) {
  auto read = parse_document(kOpenShift12, 4);
  ASSERT_TRUE(read) << read.error();
  // std::get fails the test if the read gave another version or kind, so this also checks that
  // kOpenShift12 with hint 4 is an FFD 1.2 open shift.
  const auto& shift = std::get<docs_parser::ffd4::OpenShift>(std::get<docs_parser::ffd4::Document>(*read));
  EXPECT_EQ(shift.shiftNumber, 12u);
  EXPECT_EQ(shift.fiscalDocumentNumber, 7u);
}

TEST(DocumentParse, AnEmptyTextHasNoCauseAndATextThatIsNoJsonHasTheJsonError) {
  auto empty = parse_document("", 4);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().get<docs_parser::ParserError>()->source, std::nullopt);

  // A cut-off JSON text fails in the JSON reading itself, so its source must be the JsonTextError
  // alternative rather than a field error.
  auto cut = parse_document("{\"openShift\":", std::nullopt);
  ASSERT_FALSE(cut);
  const auto* parser = cut.error().get<docs_parser::ParserError>();
  ASSERT_NE(parser, nullptr);
  ASSERT_TRUE(parser->source);
  EXPECT_TRUE(std::holds_alternative<docs_parser::JsonTextError>(*parser->source));
}

TEST(DocumentParseRequest, EitherVersionOrNothingWithADebugRecordPerFailedAttempt) {
  const std::string doc4 = "debug [backend::document] cannot parse doc4: ";
  const std::string doc2 = "debug [backend::document] cannot parse doc2: ";
  const struct {
    std::string_view text;
    std::string expected;
    std::vector<std::string> record_starts;
  } cases[] = {
      {kOpenShift12, "ffd4 openShift", {}},
      {kOpenShift105, "ffd2 openShift", {}},
      {kOpenShiftUndeclared, "ffd2 openShift", {}},
      {kOnlyFfd105, "ffd2 receipt", {doc4}},
      {kOnlyFfd105Declaring12, "none", {doc4, "debug [backend::document] error: doc with ffd4 parsed as ffd2"}},
      {kOnlyFfd12Declaring105, "none", {doc2}},
      {"", "none", {doc4, doc2}},
      {"{", "none", {doc4, doc2}},
      {"[1,2]", "none", {doc4, doc2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh capture per case, at debug level, so each case counts only its own records.
    util::log::LogCapture log(util::log::Level::debug);
    EXPECT_EQ(describe(parse_request_document(c.text)), c.expected);
    const auto lines = log.lines();
    // The count must match exactly: a success logs nothing, and each failed attempt adds one
    // record, doc4 before doc2.
    ASSERT_EQ(lines.size(), c.record_starts.size()) << log.text();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(c.record_starts[i])) << lines[i];
      // The records name the kind of a wrong value, never the value.
      EXPECT_EQ(lines[i].find("SECRET"), std::string::npos) << lines[i];
    }
  }
}

TEST(DocumentParseRequest, AnEmptyTextIsLoggedWithItsMessageForBothVersions) {
  util::log::LogCapture log(util::log::Level::debug);
  EXPECT_EQ(parse_request_document(""), std::nullopt);
  // The expected records are built from the same ParserError rendering, so the test fixes the
  // prefix and the order, not the rendering's format.
  const auto rendering = docs_parser::ParserError{std::string(kNoDocument), std::nullopt}.log_text();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"debug [backend::document] cannot parse doc4: " + rendering,
                                                   "debug [backend::document] cannot parse doc2: " + rendering}));
}

TEST(DocumentParseRequest, AtInfoLevelNothingIsLogged) {
  // The failed attempts log at debug only, so at info a refused text leaves no record at all.
  util::log::LogCapture log(util::log::Level::info);
  EXPECT_EQ(parse_request_document("{"), std::nullopt);
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

TEST(DocumentParseFuzzRegression, EveryKeptInputPassesTheChecks) {
  // Replays each kept corpus input through the fuzz body; a broken check there traps, so a
  // regression stops the test run rather than failing an assertion.
  util::testing::for_each_kept_input("src/backend/document/fuzz_corpus/parse_request_document",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       fuzz::request_document_one(input.data(), input.size());
                                     });
}

}  // namespace backend::document::parse_tests
