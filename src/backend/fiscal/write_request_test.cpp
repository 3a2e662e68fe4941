// The document write's request body: what it reads, what it refuses and why (for the debug log),
// and the kept fuzz inputs replayed.

#include "backend/fiscal/write_request.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "backend/fiscal/write_request_fuzz_check.hpp"

namespace backend::fiscal::write_request_testing {

using docs_parser::JsonValue;
using Items = std::vector<std::optional<std::int64_t>>;

const JsonValue kOpenShift = JsonValue::parse(R"({"openShift":{"operator":"Иванов"}})");

TEST(WriteRequestReading, ReadsTheMembersInEitherFormAndIgnoresOtherKeys) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* body;
    WriteDocumentRequest expected;
  };
  const Case cases[] = {
      {R"({"document":{"openShift":{"operator":"Иванов"}}})", {kOpenShift, std::nullopt, std::nullopt}},
      {R"( {"rrn":"R-1","extra":[1,{"a":2}],"items":[5,null,-7],"document":{"openShift":{"operator":"Иванов"}}} )",
       {kOpenShift, Items{5, std::nullopt, -7}, "R-1"}},
      {R"({"document":{"openShift":{"operator":"Иванов"}},"items":null,"rrn":null})",
       {kOpenShift, std::nullopt, std::nullopt}},
      {R"({"document":{"openShift":{"operator":"Иванов"}},"items":[]})", {kOpenShift, Items{}, std::nullopt}},
      {R"({"document":{"openShift":{"operator":"Иванов"}},"items":[-9223372036854775808,9223372036854775807]})",
       {kOpenShift, Items{kMin, kMax}, std::nullopt}},
      {"[{\"openShift\":{\"operator\":\"Иванов\"}},null,null]\n", {kOpenShift, std::nullopt, std::nullopt}},
      {R"([{"openShift":{"operator":"Иванов"}},[1],"R"])", {kOpenShift, Items{1}, "R"}},
      // The document is taken as it stands: the kind's reader judges it.
      {R"({"document":null})", {JsonValue(), std::nullopt, std::nullopt}},
      {R"({"document":{"openShift":{"a":1,"a":2}}})",
       {JsonValue::parse(R"({"openShift":{"a":2}})"), std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto read = read_write_document_request(c.body);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(WriteRequestReading, RefusesWithATextForTheLog) {
  struct Case {
    const char* body;
    const char* why;
  };
  const Case cases[] = {
      {"not json", "syntax error"},
      {"", "syntax error"},
      {R"({"items":[1]})", "missing field `document`"},
      {R"({"document":{},"document":{}})", "key \"document\" repeated at the top level"},
      {R"({"document":{},"items":[],"items":[]})", "key \"items\" repeated at the top level"},
      {R"({"document":{},"items":[1.5]})", "items[0]: invalid type: floating point, expected i64"},
      {R"({"document":{},"items":[1.0]})", "items[0]: invalid type: floating point, expected i64"},
      {R"({"document":{},"items":[2,"1"]})", "items[1]: invalid type: string, expected i64"},
      {R"({"document":{},"items":[9223372036854775808]})", "items[0]: invalid value: integer, expected i64"},
      {R"({"document":{},"items":[-9223372036854775809]})", "items[0]: invalid type: floating point, expected i64"},
      {R"({"document":{},"items":{"0":1}})", "items: invalid type: map, expected a sequence"},
      {R"({"document":{},"rrn":5})", "rrn: invalid type: integer, expected a string"},
      {R"([{"openShift":{}}])", "invalid length 1, expected struct WriteDocumentRequest with 3 elements"},
      {R"([{"openShift":{}},null,null,null])",
       "invalid length 4, expected struct WriteDocumentRequest with 3 elements"},
      {R"([{},[true],null])", "items[0]: invalid type: boolean, expected i64"},
      {"null", "invalid type: null, expected struct WriteDocumentRequest"},
      {R"("document")", "invalid type: string, expected struct WriteDocumentRequest"},
      {R"({"document":{}} {})", "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto read = read_write_document_request(c.body);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(c.why), std::string::npos) << read.error();
  }
}

TEST(WriteRequestReading, TheReasonQuotesNoValueOfTheClient) {
  const char* bodies[] = {R"({"document":{},"items":["secret-1"]})", R"({"document":{},"rrn":{"secret-1":1}})",
                          R"({"document":{} "secret-1")"};
  for (const char* body : bodies) {
    auto read = read_write_document_request(body);
    ASSERT_FALSE(read) << body;
    EXPECT_EQ(read.error().find("secret"), std::string::npos) << read.error();
  }
}

TEST(WriteRequestFuzzRegression, EveryKeptInputPassesTheChecks) {
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "TESSEL_SOURCE_DIR names the source tree";
  const auto corpus = std::filesystem::path(root) / "src/backend/fiscal/fuzz_corpus/write_request";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    fuzz::write_request_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace backend::fiscal::write_request_testing
