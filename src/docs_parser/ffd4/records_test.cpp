// Every FFD 1.2 record against its field layout: both record forms and their lengths, each field's
// key, position, width and JSON type, the texts of every read failure, and the byte order in which
// faults are met. The layouts come from test_support.hpp, not from the records' own tables.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docs_parser/ffd4/counters.hpp"
#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "docs_parser/ffd4/reports.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "docs_parser/ffd4/test_support.hpp"

namespace docs_parser::ffd4 {
namespace {

using test::array_with;
using test::LayoutField;
using test::nulls;

// One record type under test: the name selects its layout in test_support and is the struct name
// expected in error texts.
struct RecordUnderTest {
  std::string_view name;
  std::string (*read_write)(std::string_view);
  std::string (*cause)(std::string_view);
};

// The name must match both the layout key and the reader's struct name, or every message
// comparison fails.
template <class R>
RecordUnderTest record(std::string_view name) {
  return {name, &test::read_write<R>, &test::cause_of<R>};
}

// Each entry becomes its own instance of all four RecordTable tests, nested records included.
const RecordUnderTest kRecords[] = {
    record<OperationSumReport>("OperationSumReport"),
    record<OperationCorrectionSumReport>("OperationCorrectionSumReport"),
    record<CorrectionSumReport>("CorrectionSumReport"),
    record<FiscalDriveSumReport>("FiscalDriveSumReport"),
    record<FiscalReport>("FiscalReport"),
    record<FiscalReportCorrection>("FiscalReportCorrection"),
    record<OpenShift>("OpenShift"),
    record<CloseShift>("CloseShift"),
    record<CurrentStateReport>("CurrentStateReport"),
    record<CloseArchive>("CloseArchive"),
    record<Receipt>("Receipt"),
    record<ReceiptCorrection>("ReceiptCorrection"),
    record<Buyer>("Buyer"),
    record<CorrectionBase>("CorrectionBase"),
    record<Operation>("Operation"),
    record<UserProperty>("UserProperty"),
    record<SpecificProperty>("SpecificProperty"),
    record<Item>("Item"),
    record<AgentData>("AgentData"),
    record<ProviderData>("ProviderData"),
    record<Fraction>("Fraction"),
    record<ProductCode>("ProductCode"),
};

// Values of a field's JSON type that do not read, with the cause each must give.
std::vector<std::pair<std::string, std::string>> rejections(const LayoutField& field) {
  const auto& form = field.form;
  auto type = [](std::string found, std::string_view expected) {
    return "invalid type: " + found + ", expected " + std::string(expected);
  };
  auto value = [](std::string found, std::string_view expected) {
    return "invalid value: " + found + ", expected " + std::string(expected);
  };
  if (form == "u8" || form == "u32" || form == "u64") {
    // Causes shared by every unsigned width; 1e3 is a floating-point literal to the reader, so it
    // fails as `1000.0` although the number is whole.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"-1", value("integer `-1`", form)},
        {"5.0", type("floating point `5.0`", form)},
        {"1e3", type("floating point `1000.0`", form)},
        {"\"3\"", type("string \"3\"", form)},
        {"true", type("boolean `true`", form)},
        {"[]", type("sequence", form)},
        {"{}", type("map", form)},
    };
    // Only u8 and u32 get an overflow case, each the first integer above its width.
    if (form == "u8") cases.emplace_back("256", value("integer `256`", "u8"));
    if (form == "u32") cases.emplace_back("4294967296", value("integer `4294967296`", "u32"));
    return cases;
  }
  if (form == "f64") return {{"\"1.5\"", type("string \"1.5\"", "f64")}, {"true", type("boolean `true`", "f64")}};
  if (form == "str") {
    return {{"5", type("integer `5`", "a string")},
            {"false", type("boolean `false`", "a string")},
            {"[\"a\"]", type("sequence", "a string")}};
  }
  if (form == "bool") {
    return {{"1", type("integer `1`", "a boolean")},
            {"0", type("integer `0`", "a boolean")},
            {"\"true\"", type("string \"true\"", "a boolean")}};
  }
  // The container fails as "a sequence", but a bad element names the element's own type: [1,-1]
  // gives integer `-1`, expected u32.
  if (form == "lu32") {
    return {{"1", type("integer `1`", "a sequence")},
            {"{}", type("map", "a sequence")},
            {"[1,null]", type("null", "u32")},
            {"[1,-1]", value("integer `-1`", "u32")},
            {"[4294967296]", value("integer `4294967296`", "u32")}};
  }
  if (form == "lu8") {
    return {{"\"x\"", type("string \"x\"", "a sequence")},
            {"[0,null]", type("null", "u8")},
            {"[256]", value("integer `256`", "u8")}};
  }
  if (form == "lstr") {
    return {{"\"+7\"", type("string \"+7\"", "a sequence")},
            {"[\"a\",null]", type("null", "a string")},
            {"[1]", type("integer `1`", "a string")}};
  }
  // The short-array case is measured against the nested record's own layout, e.g. a 6-field record
  // gives "invalid length 1, expected struct … with 6 elements" for [null].
  if (form.starts_with("rec:")) {
    const auto name = form.substr(4);
    const auto fields = test::layout_of(name).size();
    return {{"5", type("integer `5`", "struct " + name)},
            {"\"x\"", type("string \"x\"", "struct " + name)},
            {"true", type("boolean `true`", "struct " + name)},
            {"[]", "invalid length 0, expected struct " + name + " with " + std::to_string(fields) + " elements"},
            {"[null]", fields == 1 ? std::string("-")
                                   : "invalid length 1, expected struct " + name + " with " + std::to_string(fields) +
                                         " elements"}};
  }
  // Any bad element yields only the untagged-variant message; in [{},5] the empty object reads as
  // a row and the 5 fails.
  if (form == "list:Row") {
    return {{"{}", type("map", "a sequence")},
            {"\"x\"", type("string \"x\"", "a sequence")},
            {"[null]", "data did not match any variant of untagged enum Row"},
            {"[{},5]", "data did not match any variant of untagged enum Row"}};
  }
  // list:Name, a list of records
  const auto name = form.substr(5);
  // A null element is a type fault, not an absent record; in [{},7] the first record reads and the
  // 7 is reported.
  return {{"{}", type("map", "a sequence")},
          {"[null]", type("null", "struct " + name)},
          {"[{},7]", type("integer `7`", "struct " + name)}};
}

class RecordTable : public ::testing::TestWithParam<RecordUnderTest> {
 protected:
  std::vector<LayoutField> fields() const { return test::layout_of(GetParam().name); }
  // read_write prefixes a failure with "error: ", which cause_of leaves off.
  std::string expect_struct(std::string_view found) const {
    return "error: invalid type: " + std::string(found) + ", expected struct " + std::string(GetParam().name);
  }
};

TEST_P(RecordTable, BothFormsAndTheirLengths) {
  const auto& r = GetParam();
  const auto n = fields().size();
  ASSERT_GT(n, 0u);
  // E.g. n = 44 for Receipt: "invalid length 43, expected struct Receipt with 44 elements".
  const std::string too_short = "error: invalid length " + std::to_string(n - 1) + ", expected struct " +
                                std::string(r.name) + " with " + std::to_string(n) + " elements";
  // An all-null array of full length reads like {}. The last case spells the first key with a
  // trailing space, which must be skipped, not matched.
  struct Case {
    std::string body;
    std::string result;
  } cases[] = {
      {"{}", "{}"},
      {nulls(n), "{}"},
      {nulls(n - 1), too_short},
      {nulls(n + 1), "error: invalid length " + std::to_string(n + 1) + ", expected fewer elements in array"},
      {"null", "error: invalid type: null, expected struct " + std::string(r.name)},
      {"\"x\"", expect_struct("string \"x\"")},
      {"7", expect_struct("integer `7`")},
      {"1.5", expect_struct("floating point `1.5`")},
      {"true", expect_struct("boolean `true`")},
      // Keys are matched exactly: other spellings and unknown keys are skipped with their values.
      {"{\"zzz\":[1,{\"a\":null}],\"\":5,\"" + test::parse_layout(test::layouts().at(std::string(r.name)))[0].key +
           " \":\"x\"}",
       "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(r.read_write(c.body), c.result) << r.name << " " << c.body;
}

TEST_P(RecordTable, EveryFieldReadsInBothFormsAndWritesBackUnderItsKey) {
  const auto& r = GetParam();
  const auto layout = fields();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const auto& field = layout[i];
    const auto value = test::sample_value(field);
    const auto alone = "{\"" + field.key + "\":" + value + "}";
    EXPECT_EQ(r.read_write(alone), alone) << r.name;
    // The same value at index i of an otherwise null array must give the object form, tying
    // position i to key i.
    EXPECT_EQ(r.read_write(array_with(layout.size(), i, value)), alone) << r.name << " position " << i;
    // An explicit null counts as an absent key.
    EXPECT_EQ(r.read_write("{\"" + field.key + "\":null}"), "{}") << r.name << " " << field.key;
  }
  // All at once: the writer's key order is the declaration order.
  const auto full = test::full_object(r.name);
  // Passes only if the writer emits keys in declaration order.
  EXPECT_EQ(r.read_write(full), full);
}

TEST_P(RecordTable, MisfitValuesFailWithTheirCauseInBothForms) {
  const auto& r = GetParam();
  const auto layout = fields();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    for (const auto& [value, cause] : rejections(layout[i])) {
      if (cause == "-") continue;
      EXPECT_EQ(r.cause("{\"" + layout[i].key + "\":" + value + "}"), cause) << r.name << "." << layout[i].key;
      // The array form must fail with the same cause, so position i follows the same value rules
      // as key i.
      EXPECT_EQ(r.cause(array_with(layout.size(), i, value)), cause) << r.name << "[" << i << "]";
    }
  }
}

TEST_P(RecordTable, TheFaultWithTheLowestKeyIsReportedFirst) {
  const auto& r = GetParam();
  const auto layout = fields();
  // One field leaves no second fault to order.
  if (layout.size() < 2) GTEST_SKIP();
  // The first and last fields of the declaration, both given a misfit.
  const auto& a = layout.front();
  const auto& b = layout.back();
  const auto bad_a = rejections(a).front();
  const auto bad_b = rejections(b).front();
  const auto body = "{\"" + a.key + "\":" + bad_a.first + ",\"" + b.key + "\":" + bad_b.first + "}";
  // The reported cause is the key that sorts lower, not the field declared first: autoMode is
  // reported before code.
  EXPECT_EQ(r.cause(body), a.key < b.key ? bad_a.second : bad_b.second) << r.name;
}

// Test names are the record names, which are plain identifiers as gtest requires.
INSTANTIATE_TEST_SUITE_P(Ffd4, RecordTable, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docs_parser::ffd4
