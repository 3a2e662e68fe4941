// The document search's pure parts: the request reader (object and array forms, what it refuses),
// the date bounds, the database filter and its paging, and the conversion of stored rows into
// reply elements (read back by the row's format, sorted keys, the reference number rule, rows
// that cannot be read back left out with a log line free of customer data).

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "rest_api/storage_routes/search.hpp"
#include "util/log_capture.hpp"

namespace rest_api::storage_routes::detail_search_reading_test {

using storage::document::queries::DocumentPageItem;
using storage::document::queries::PaymentKind;

// Day 19066 after 1970-01-01 times 86400. It serves as the expected date_from and, plus 86400, as
// the expected date_to.
constexpr std::int64_t kMarch15 = 1647302400;  // 15.03.2022 00:00:00 UTC

TEST(ReadDocumentsBody, ReadsEveryFieldInBothFormsAndTakesNullAsAbsent) {
  // Both the object case and the array case must read to this record. It mixes boundary values to
  // show the reader keeps each one as given: u32 and i64 extremes, an empty list, an empty
  // reference number, and a date text that filter_date would not accept.
  const ReadDocumentsParams full{
      .fiscal_document_number = 4294967295u,
      .shift_number = 0,
      .time_from = "15.03.2022",
      .time_to = "junk",
      .operator_id = std::vector<std::int64_t>{2, -5},
      .operation_type = std::vector<std::int64_t>{},
      .code = std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()},
      .sum_from = -1,
      .sum_to = std::numeric_limits<std::int64_t>::max(),
      .payment_type = 3,
      .reference_number = "",
      .page = 2,
      .items_on_page = 4294967295u,
  };
  // Each case carries a name for SCOPED_TRACE, so a failure points at its body.
  struct Case {
    const char* what;
    std::string body;
    ReadDocumentsParams expected;
  };
  // Nulls read as absent in both forms. Unknown keys are skipped whatever they hold, even when
  // repeated or when they nest a known key. Keys match case-sensitively, so "Page" is unknown and
  // the only top-level "page" is 3.
  const std::vector<Case> cases = {
      {"empty object", "{}", {}},
      {"blanks around", " \r\n\t{} \n", {}},
      {"every key",
       R"({"fiscalDocumentNumber":4294967295,"shiftNumber":0,"timeFrom":"15.03.2022","timeTo":"junk",)"
       R"("operatorId":[2,-5],"operationType":[],"code":[-9223372036854775808],"sumFrom":-1,)"
       R"("sumTo":9223372036854775807,"paymentType":3,"referenceNumber":"","page":2,"itemsOnPage":4294967295})",
       full},
      {"array form",
       R"([4294967295,0,"15.03.2022","junk",[2,-5],[],[-9223372036854775808],-1,9223372036854775807,3,"",2,4294967295])",
       full},
      {"nulls everywhere", R"({"page":null,"code":null,"timeFrom":null,"referenceNumber":null})", {}},
      {"array of nulls", "[null,null,null,null,null,null,null,null,null,null,null,null,null]", {}},
      {"unknown keys skipped, repeated or deep", R"({"x":1,"x":{"page":"a","page":[]},"Page":"no","page":3})",
       {.page = 3}},
      {"a repeated key inside an unknown value", R"({"other":{"code":1,"code":2},"code":[31]})",
       {.code = std::vector<std::int64_t>{31}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = read_documents_params(c.body);
    // ASSERT ends this case when the reader refuses, printing its message, so the comparison never
    // touches an error.
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(ReadDocumentsBody, RefusesWithAMessageFreeOfTheClientsValues) {
  struct Case {
    const char* what;
    std::string body;
    std::string message;
  };
  // Messages name the field and the expected type or range, never the value; the page 4294967296
  // is reported only as "integer, expected u32". A known key given twice is refused even when its
  // first value is null. An array must have exactly thirteen entries, with different wording for
  // too few and too many.
  const std::vector<Case> cases = {
      {"empty body", "",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal"},
      {"not JSON", "page=1",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal"},
      {"text after the value", R"({"page":1} {})",
       "[json.exception.parse_error.101] parse error at line 1, column 12: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
      {"a known key twice", R"({"page":1,"page":1})", "duplicate field: key \"page\" repeated at the top level"},
      {"a known key twice, first null", R"({"code":null,"code":[3]})",
       "duplicate field: key \"code\" repeated at the top level"},
      {"negative page", R"({"page":-1})", "invalid value: integer, expected u32 (field `page`)"},
      {"page beyond 32 bits", R"({"page":4294967296})", "invalid value: integer, expected u32 (field `page`)"},
      {"fraction", R"({"itemsOnPage":1.0})", "invalid type: floating point, expected u32 (field `itemsOnPage`)"},
      {"number as text", R"({"shiftNumber":"1"})", "invalid type: string, expected u32 (field `shiftNumber`)"},
      {"sum beyond 64 bits", R"({"sumFrom":9223372036854775808})", "invalid value: integer, expected i64 (field `sumFrom`)"},
      {"a list that is a number", R"({"operatorId":2})", "invalid type: integer, expected a sequence (field `operatorId`)"},
      {"a null inside a list", R"({"code":[3,null]})", "invalid type: null, expected i64 (field `code`)"},
      {"a date as a number", R"({"timeFrom":15032022})", "invalid type: integer, expected a string (field `timeFrom`)"},
      {"a string", R"("{}")", "invalid type: string, expected struct ReadDocumentsParams"},
      {"short array", "[null,null]", "invalid length 2, expected struct ReadDocumentsParams with 13 elements"},
      {"long array", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = read_documents_params(c.body);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(SearchDates, OnlyRealDatesInTheDayMonthYearFormReadAsUtcMidnight) {
  // 29.02.2000 reads because 2000 is divisible by 400, while 1900 is not. 31.12.9999 is the last
  // four-digit year. Each other refused text fails on format: wrong separators, short parts,
  // blanks, a sign, or non-ASCII digits that change the length.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"15.03.2022", kMarch15},
      {"01.01.1970", 0},
      {"31.12.1969", -86400},
      {"29.02.2024", 1709164800},
      {"29.02.2000", 951782400},
      {"31.12.9999", 253402214400},
      {"29.02.2023", std::nullopt},
      {"29.02.1900", std::nullopt},
      {"31.02.2022", std::nullopt},
      {"31.04.2022", std::nullopt},
      {"00.03.2022", std::nullopt},
      {"15.13.2022", std::nullopt},
      {"15.00.2022", std::nullopt},
      {"2022-03-15", std::nullopt},
      {"5.03.2022", std::nullopt},
      {"15.3.2022", std::nullopt},
      {"15.03.22", std::nullopt},
      {" 15.03.2022", std::nullopt},
      {"15.03.2022 ", std::nullopt},
      {"15/03/2022", std::nullopt},
      {"+5.03.2022", std::nullopt},
      {"15.03.-022", std::nullopt},
      {"", std::nullopt},
      {"１５.03.2022", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(filter_date(text), expected);
  }
}

TEST(SearchFilter, PagingDatesAndPaymentKinds) {
  // A missing filter is recorded as a failure, but the test goes on with an empty DocumentFilter
  // in its place.
  const auto filter = [](const ReadDocumentsParams& params) {
    auto f = document_filter(params);
    EXPECT_TRUE(f.has_value());
    return f.value_or(DocumentFilter{});
  };
  // Defaults: page 1 of 30; 0 counts as absent.
  for (const auto& params : {ReadDocumentsParams{}, ReadDocumentsParams{.page = 0, .items_on_page = 0}}) {
    // An empty request and explicit zeros both take page 1 and size 30.
    EXPECT_EQ(effective_page(params), 1u);
    EXPECT_EQ(effective_page_size(params), 30u);
    const auto f = filter(params);
    EXPECT_EQ(f.limit, 30);
    EXPECT_EQ(f.offset, 0);
    // The whole filter equals one with only the limit set, so absent request fields leave every
    // other member at its default.
    EXPECT_EQ(f, (DocumentFilter{.limit = 30}));
  }
  // (3 - 1) × 30 = 60.
  EXPECT_EQ(filter({.page = 3}).offset, 60);
  // (3 - 1) × 7 = 14.
  EXPECT_EQ(filter({.page = 3, .items_on_page = 7}).offset, 14);
  // Offsets past 32 bits stay exact.
  const auto wide = filter({.page = 4294967295u, .items_on_page = 2});
  // (4294967295 - 1) × 2 = 8589934588, more than 32 bits hold, which the 64-bit product keeps
  // exact.
  EXPECT_EQ(wide.offset, 8589934588);
  EXPECT_EQ(wide.limit, 2);
  const auto widest_fitting = filter({.page = 2147483649u, .items_on_page = 4294967295u});
  // 2147483648 × 4294967295 = 2^63 - 2^31 = 9223372034707292160, just under the signed maximum of
  // 9223372036854775807.
  EXPECT_EQ(widest_fitting.offset, 9223372034707292160);
  // Past the signed 64-bit range: no filter (the route answers an empty page).
  EXPECT_EQ(document_filter({.page = 4294967295u, .items_on_page = 4294967295u}), std::nullopt);
  // One page later, 2147483649 × 4294967295 = 9223372039002259455, which is past the signed
  // maximum, so there is no filter.
  EXPECT_EQ(document_filter({.page = 2147483650u, .items_on_page = 4294967295u}), std::nullopt);

  // "timeTo" is the next midnight; unreadable dates leave their bound absent.
  auto day = filter({.time_from = "15.03.2022", .time_to = "15.03.2022"});
  EXPECT_EQ(day.date_from, kMarch15);
  // The upper bound is the next midnight, 1647302400 + 86400.
  EXPECT_EQ(day.date_to, kMarch15 + 86400);
  // Parts in the wrong order and a day that does not exist both leave their bound absent rather
  // than failing the filter.
  auto loose = filter({.time_from = "2022-03-15", .time_to = "31.02.2022"});
  EXPECT_EQ(loose.date_from, std::nullopt);
  EXPECT_EQ(loose.date_to, std::nullopt);

  // Only 1 to 6 map to a kind; 0, 7 and the u32 maximum leave payment absent.
  const std::vector<std::pair<std::uint32_t, std::optional<PaymentKind>>> kinds = {
      {0, std::nullopt},
      {1, PaymentKind::Cash},
      {2, PaymentKind::Electronic},
      {3, PaymentKind::Mixed},
      {4, PaymentKind::Prepay},
      {5, PaymentKind::Postpay},
      {6, PaymentKind::Counter},
      {7, std::nullopt},
      {4294967295u, std::nullopt},
  };
  for (const auto& [type, kind] : kinds) EXPECT_EQ(filter({.payment_type = type}).payment, kind) << type;

  // The rest passes unchanged; absent lists are empty lists.
  const auto rest = filter({.fiscal_document_number = 7,
                            .shift_number = 2,
                            .operator_id = std::vector<std::int64_t>{2, 5},
                            .operation_type = std::vector<std::int64_t>{1},
                            .code = std::vector<std::int64_t>{-1},
                            .sum_from = -3,
                            .sum_to = 9,
                            .reference_number = "R"});
  // The sums become amount bounds, operatorId becomes coworker_ids, and operationType and code
  // become their id lists. Dates and payment stay absent, and the limit is still the default 30.
  EXPECT_EQ(rest, (DocumentFilter{.amount_from = -3,
                                  .amount_to = 9,
                                  .fiscal_document_number = 7,
                                  .shift_number = 2,
                                  .coworker_ids = {2, 5},
                                  .operation_type_ids = {1},
                                  .code_ids = {-1},
                                  .reference_number = "R",
                                  .limit = 30}));
}

// The element of a row as the reply writes it.
std::string element_text(DocumentPageItem row) {
  // "none" marks a row that documents_to_json leaves out, so every outcome can be compared as
  // text.
  auto element = documents_to_json(std::move(row));
  if (!element) return "none";
  std::string out;
  write_element(out, *element);
  return out;
}

TEST(SearchElement, TheKindsOwnObjectWithKeysSortedAtEveryDepth) {
  // Stored in the writer's order, with a key the record does not hold.
  const std::string stored =
      R"({"receipt":{"code":3,"documentFormatVersion":4,"fiscalDocumentNumber":12,"buyer":{"buyer":"Иванов И.И.",)"
      R"("buyerInn":"7707083893"},"requestNumber":5,"shiftNumber":2,"operationType":1,"items":[{"paymentType":4,)"
      R"("productType":1,"name":"Чай \"Зелёный\"","price":10000,"quantity":1.5,"nds":1,"sum":15000},{"text":"Спасибо"}],)"
      R"("totalSum":15000,"cashTotalSum":5000,"ecashTotalSum":10000,"nds20":2500,"nds10":0,"nds0":0,"ndsNo":0,)"
      R"("nds10110":0,"receiptProperty":"п","unknownKey":[1,2]}})";
  // The kind key is gone, and members at every depth, the buyer's and the items' included, are in
  // ascending key order. unknownKey is dropped, and referenceNumber is in its sorted place because
  // the code is 3.
  const std::string expected =
      R"({"buyer":{"buyer":"Иванов И.И.","buyerInn":"7707083893"},"cashTotalSum":5000,"code":3,)"
      R"("documentFormatVersion":4,"ecashTotalSum":10000,"fiscalDocumentNumber":12,"items":[{"name":"Чай \"Зелёный\"",)"
      R"("nds":1,"paymentType":4,"price":10000,"productType":1,"quantity":1.5,"sum":15000},{"text":"Спасибо"}],)"
      R"("nds0":0,"nds10":0,"nds10110":0,"nds20":2500,"ndsNo":0,"operationType":1,"receiptProperty":"п",)"
      R"("referenceNumber":"REF-7","requestNumber":5,"shiftNumber":2,"totalSum":15000})";
  // Hint 4 picks that format's reader first. The row id plays no part in the element.
  EXPECT_EQ(element_text({1, stored, 4, "REF-7"}), expected);
  // Without the hint the FFD 1.05 reader goes first, and its failure (the buyer is an object) is
  // final.
  EXPECT_EQ(element_text({1, stored, std::nullopt, "REF-7"}), "none");

  // Texts differing only in key order, or in keys the record does not hold, give one element.
  const std::string reordered =
      R"({"receipt":{"nds10110":0,"ndsNo":0,"nds0":0,"nds10":0,"nds20":2500,"totalSum":15000,"receiptProperty":"п",)"
      R"("ecashTotalSum":10000,"cashTotalSum":5000,"items":[{"sum":15000,"nds":1,"quantity":1.5,"price":10000,)"
      R"("name":"Чай \"Зелёный\"","productType":1,"paymentType":4,"extra":true},{"text":"Спасибо"}],"operationType":1,)"
      R"("shiftNumber":2,"requestNumber":5,"buyer":{"buyerInn":"7707083893","buyer":"Иванов И.И."},)"
      R"("fiscalDocumentNumber":12,"documentFormatVersion":4,"code":3}})";
  // A different id, a different key order and an extra item key give identical text.
  EXPECT_EQ(element_text({2, reordered, 4, "REF-7"}), expected);

  // FFD 1.05: the buyer is a text; no kind key, nothing of the row but the reference number.
  EXPECT_EQ(element_text({3, R"({"receipt":{"code":3,"buyerInn":"7707083893","buyer":"B","totalSum":1,"nds18":0}})",
                          std::nullopt, std::nullopt}),
            R"({"buyer":"B","buyerInn":"7707083893","code":3,"nds18":0,"totalSum":1})");
}

TEST(SearchElement, OnlyReceiptsAndCorrectionReceiptsTakeTheReferenceNumber) {
  struct Case {
    std::string stored;
    std::optional<std::uint32_t> ffd;
    std::optional<std::string> reference;
    std::string expected;
  };
  // Codes 3, 4, 31 and 41 take the number, even an empty one, and an absent reference adds
  // nothing. The hint varies (4, 2, absent) without changing the rule.
  const std::vector<Case> cases = {
      {R"({"receipt":{"code":3}})", 4, "R", R"({"code":3,"referenceNumber":"R"})"},
      {R"({"receipt":{"code":4}})", std::nullopt, "R", R"({"code":4,"referenceNumber":"R"})"},
      {R"({"receiptCorrection":{"code":31,"documentFormatVersion":4}})", 4, "R",
       R"({"code":31,"documentFormatVersion":4,"referenceNumber":"R"})"},
      {R"({"receiptCorrection":{"code":41}})", 2, "R", R"({"code":41,"referenceNumber":"R"})"},
      {R"({"receipt":{"code":3}})", 4, "", R"({"code":3,"referenceNumber":""})"},
      {R"({"receipt":{"code":3}})", 4, std::nullopt, R"({"code":3})"},
      // The code decides, not the kind.
      {R"({"openShift":{"code":3}})", 4, "R", R"({"code":3,"referenceNumber":"R"})"},
      {R"({"fiscalReport":{"code":1}})", 4, "R", R"({"code":1})"},
      {R"({"fiscalReportCorrection":{"code":11}})", 4, "R", R"({"code":11})"},
      {R"({"openShift":{"code":2}})", 4, "R", R"({"code":2})"},
      {R"({"currentStateReport":{"code":21}})", std::nullopt, "R", R"({"code":21})"},
      {R"({"closeShift":{"code":5}})", 4, "R", R"({"code":5})"},
      {R"({"closeArchive":{"code":6}})", std::nullopt, "R", R"({"code":6})"},
      {R"({"receipt":{"code":30}})", 4, "R", R"({"code":30})"},
      // No code: no reference number.
      {R"({"receipt":{"totalSum":5}})", 4, "R", R"({"totalSum":5})"},
      {R"({"closeArchive":{}})", 4, "R", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Every row has id 9; only the stored text, hint and reference vary.
    EXPECT_EQ(element_text({9, c.stored, c.ffd, c.reference}), c.expected);
  }
}

TEST(SearchElement, ARowThatCannotBeReadBackIsLeftOutAndLoggedWithoutItsText) {
  // The INN is planted in the texts so that the log check below can search for it.
  const std::string inn = "7707083893";
  struct Case {
    std::string stored;
    std::optional<std::uint32_t> ffd;
  };
  // Each text fails reading in its own way: empty, not JSON, text after the value, an array, two
  // kind keys, an unknown kind key holding the INN, or a value of the wrong type.
  const std::vector<Case> cases = {
      {"", 4},
      {"not json " + inn, std::nullopt},
      {R"({"receipt":{"code":3}} )" + inn, 4},
      {"[" + inn + "]", 4},
      {R"({"receipt":{"code":3},"closeShift":{"code":5}})", 4},
      {R"({"z)" + inn + R"(":{"code":3}})", 4},
      // The offending value is the INN itself, in either version's reading.
      {R"({"receipt":{"code":3,"buyer":{"buyerInn":)" + inn + "}}}", 4},
      {R"({"receipt":{"code":3,"buyerInn":)" + inn + "}}", std::nullopt},
      {R"({"receipt":{"code":3,"documentFormatVersion":4,"buyer":")" + inn + R"("}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // A fresh capture for each case, so the counts cover only this row.
    util::log::LogCapture log;
    EXPECT_EQ(documents_to_json({77, c.stored, c.ffd, "R"}), std::nullopt);
    const auto lines = log.lines("info [rest_api::storage_routes]");
    // The failure is logged once, and nothing else is logged at info level by this logger.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
    // The line comes from the reading step rather than the conversion step, and carries the
    // error's log form.
    EXPECT_TRUE(lines[0].starts_with("info [rest_api::storage_routes] cannot parse doc data (doc_id = 77): ParserError {"))
        << lines[0];
    // Every captured line is searched for the INN, not only the filtered ones.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(inn), std::string::npos) << line;
  }
}

}  // namespace rest_api::storage_routes::detail_search_reading_test
