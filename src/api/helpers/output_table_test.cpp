// The reply tables of a registered document: a text that is not UTF-8 cannot be written, so the
// table is written again without its texts, and the failure is one error line with the number.

#include "api/helpers/output_table.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "api/receipt_steps.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using util::log::LogCapture;

// The XML declaration that begins every written table; reply_table puts it in front of each
// expected body.
constexpr std::string_view kTablePrologue = R"(<?xml version="1.0" encoding="utf-8"?>)";
// The target the tests log under, which is also the bracketed name the checked error line must
// carry.
constexpr std::string_view kTableLogTarget = "tessel_service::api::v3";
// Each case puts this text into exactly one field so that the first write of the table fails.
const std::string kNotUtf8Text = "\xFF\xFE";

std::string reply_table(std::string_view body) { return std::string(kTablePrologue) + std::string(body); }

// The expected tables show that every text field is dropped, including valid ones, while numbers
// such as ShiftNumber and CheckNumber survive.
TEST(RegisteredTables, ATextThatIsNotUtf8IsLeftOutAndLogged) {
  struct Case {
    const char* name;
    std::function<std::string()> write;
    std::string expected;
  };
  const Case cases[] = {
      {"document output, site",
       [] {
         data::common::DocumentOutputParametersRecord r;
         r.shift_number = 3;
         r.check_number = 11;
         r.fiscal_sign = "0000000123";
         r.address_site_inspections = kNotUtf8Text;
         r.date_time = "2024-01-02T03:04:05";
         // A failed result becomes the text "error", which no expected table equals, so the case
         // fails visibly.
         return registered_output_table(r, kTableLogTarget).value_or("error");
       },
       reply_table(R"(<DocumentOutputParameters><Parameters ShiftNumber="3" CheckNumber="11" FiscalSign="0000000123" />)"
             R"(</DocumentOutputParameters>)")},
      {"document output, date",
       [] {
         data::common::DocumentOutputParametersRecord r;
         r.check_number = 11;
         // This site address is valid text, yet the expected table leaves it out: the rewrite
         // drops all texts, not only the bad one.
         r.address_site_inspections = "www.nalog.gov.ru";
         r.date_time = kNotUtf8Text;
         return registered_output_table(r, kTableLogTarget).value_or("error");
       },
       reply_table(R"(<DocumentOutputParameters><Parameters CheckNumber="11" /></DocumentOutputParameters>)")},
      {"output parameters",
       [] {
         data::common::OutputParametersRecord r;
         r.shift_state = 1;
         r.shift_number = 3;
         r.date_time = kNotUtf8Text;
         // This valid backlog date is also missing from the expected table, for the same reason.
         r.backlog_document_first_date_time = "2024-01-02T03:04:05";
         return helpers::written_output_table(r, 11, kTableLogTarget);
       },
       reply_table(R"(<OutputParameters><Parameters ShiftNumber="3" ShiftState="1" /></OutputParameters>)")},
      {"drive state",
       [] {
         data::common::FnStateRecord r;
         r.backlog_documents_counter = 2;
         r.backlog_document_first_date_time = kNotUtf8Text;
         return helpers::written_fn_state(r, 11, kTableLogTarget);
       },
       reply_table(R"(<OutputParameters><Parameters BacklogDocumentsCounter="2" /></OutputParameters>)")},
  };
  // Each case gets its own LogCapture, so error lines from an earlier case are never counted
  // against a later one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(c.write(), c.expected);
    const auto lines = log.lines("error");
    // Exactly one error line is expected: the failed first write. The rewrite without texts adds
    // nothing.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(lines[0].starts_with("error [tessel_service::api::v3] the reply table is written without its texts: "))
        << lines[0];
    // For the helper cases the 11 is the number passed in; for the two document cases it matches
    // the record's check_number of 11.
    EXPECT_TRUE(lines[0].ends_with("(fiscal document 11)")) << lines[0];
  }
}

// With valid texts the first write succeeds, so DateTime stays in the table and nothing is logged
// at error level.
TEST(RegisteredTables, WrittenTextsLogNothing) {
  LogCapture log;
  data::common::OutputParametersRecord r;
  r.shift_state = 2;
  r.date_time = "2024-01-02T03:04:05";
  EXPECT_EQ(helpers::written_output_table(r, 11, kTableLogTarget),
            reply_table(R"(<OutputParameters><Parameters DateTime="2024-01-02T03:04:05" ShiftState="2" /></OutputParameters>)"));
  EXPECT_TRUE(log.lines("error").empty()) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace tessel_service::api
