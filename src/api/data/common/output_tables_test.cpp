/*
 * Checks the exact text each table writer produces: the declaration, then the whole document on
 * one line, with absent fields left out and attributes in the writers' order. Records are filled
 * field by field, so each test also shows which field maps to which attribute name.
 */
#include "api/data/common/output_tables.hpp"

#include <gtest/gtest.h>

#include "misc_util/xml_writer.hpp"

namespace tessel_service::api::data::common {
namespace {

// The expected prefix, taken from the writer library's own declaration constant so the tests
// follow it.
const std::string kTableDeclaration(misc_util::xml::kDeclaration);

// A default record still writes the Parameters child, self-closed with no attributes, and no
// counter groups.
TEST(OutputTables, EmptyOutputParameters) {
  EXPECT_EQ(write_output_parameters({}).value(), kTableDeclaration + "<OutputParameters><Parameters /></OutputParameters>");
}

// Only set fields appear. Groups 1 and 4 follow Parameters directly under the root, while absent
// groups 2 and 3 leave no element. 1234.5 keeps its fraction and 100.0 prints as "100".
TEST(OutputTables, OutputParametersWithGroupsOneAndFourAsSiblings) {
  OutputParametersRecord record;
  record.shift_number = 5;
  record.date_time = "2024-01-02T03:04:05";
  record.shift_state = 2;
  record.cash_balance = 1234.5;
  record.fn_error = false;
  record.counters[0] = OperationCounters{3, 100.0, 0, 0.0};
  record.counters[3] = OperationCounters{1, 19.99, 2, 0.5};
  EXPECT_EQ(write_output_parameters(record).value(),
            kTableDeclaration +
                R"(<OutputParameters><Parameters ShiftNumber="5" DateTime="2024-01-02T03:04:05" ShiftState="2" )"
                R"(CashBalance="1234.5" FNError="false" />)"
                R"(<CountersOperationType1 CheckCount="3" TotalChecksAmount="100" CorrectionCheckCount="0" )"
                R"(TotalCorrectionChecksAmount="0" />)"
                R"(<CountersOperationType4 CheckCount="1" TotalChecksAmount="19.99" CorrectionCheckCount="2" )"
                R"(TotalCorrectionChecksAmount="0.5" /></OutputParameters>)");
  // Back to a default record. A group that is present but all zero is still written in full, and
  // CashBalance alone shows every other Parameters field dropping out.
  record = {};
  record.cash_balance = 100.0;
  record.counters[2] = OperationCounters{};
  EXPECT_EQ(write_output_parameters(record).value(),
            kTableDeclaration + R"(<OutputParameters><Parameters CashBalance="100" />)"
                           R"(<CountersOperationType3 CheckCount="0" TotalChecksAmount="0" CorrectionCheckCount="0" )"
                           R"(TotalCorrectionChecksAmount="0" /></OutputParameters>)");
}

// All six fields are set. The fiscal sign keeps its leading zeros because it is stored and written
// as text.
TEST(OutputTables, DocumentOutputParameters) {
  DocumentOutputParametersRecord record;
  record.shift_number = 1;
  record.check_number = 12;
  record.shift_closing_check_number = 3;
  record.address_site_inspections = "www.nalog.gov.ru";
  record.fiscal_sign = "0000000123";
  record.date_time = "2024-01-02T03:04:05";
  EXPECT_EQ(write_document_output_parameters(record).value(),
            kTableDeclaration + R"(<DocumentOutputParameters><Parameters ShiftNumber="1" CheckNumber="12" )"
                           R"(ShiftClosingCheckNumber="3" AddressSiteInspections="www.nalog.gov.ru" )"
                           R"(FiscalSign="0000000123" DateTime="2024-01-02T03:04:05" /></DocumentOutputParameters>)");
}

// Every flag and counter is set, and false prints as "false". An empty record gives the same bare
// Parameters as an empty OutputParameters table, since both use the root name OutputParameters.
TEST(OutputTables, FnState) {
  FnStateRecord record;
  record.ofd_timeout = true;
  record.urgent_replacement_fn = false;
  record.memory_overflow_fn = false;
  record.resources_exhaustion_fn = false;
  record.backlog_documents_counter = 2;
  record.backlog_document_first_number = 7;
  record.backlog_document_first_date_time = "2024-01-02T03:04:05";
  record.number_of_checks = 10;
  record.number_of_documents = 12;
  record.resources_fn = 300;
  EXPECT_EQ(write_fn_state(record).value(),
            kTableDeclaration + R"(<OutputParameters><Parameters OFDtimeout="true" UrgentReplacementFN="false" )"
                           R"(MemoryOverflowFN="false" ResourcesExhaustionFN="false" BacklogDocumentsCounter="2" )"
                           R"(BacklogDocumentFirstNumber="7" BacklogDocumentFirstDateTime="2024-01-02T03:04:05" )"
                           R"(NumberOfChecks="10" NumberOfDocuments="12" ResourcesFN="300" /></OutputParameters>)");
  EXPECT_EQ(write_fn_state({}).value(), kTableDeclaration + "<OutputParameters><Parameters /></OutputParameters>");
}

}  // namespace
}  // namespace tessel_service::api::data::common
