#pragma once
// The three result tables many operations share. An operation fills a record with what it knows
// and the writer gives the document (the form of attributes.hpp: declaration, one line, absent
// values left out), or WriteXmlError.
//
//   FN state table            <OutputParameters><Parameters …FN state… /></OutputParameters>
//   OutputParameters          <OutputParameters><Parameters … /><CountersOperationType1 … />…
//                             (the present counter groups, in the order 1 to 4, as siblings of
//                             Parameters)</OutputParameters>
//   DocumentOutputParameters  <DocumentOutputParameters><Parameters … /></DocumentOutputParameters>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "api/error.hpp"

namespace tessel_service::api::data::common {

// The fiscal drive's state after a shift operation or a settlement-state report (interface 2).
struct FnStateRecord {
  std::optional<bool> ofd_timeout;                         // "OFDtimeout"
  std::optional<bool> urgent_replacement_fn;               // "UrgentReplacementFN"
  std::optional<bool> memory_overflow_fn;                  // "MemoryOverflowFN"
  std::optional<bool> resources_exhaustion_fn;             // "ResourcesExhaustionFN"
  std::optional<std::uint32_t> backlog_documents_counter;  // "BacklogDocumentsCounter"
  std::optional<std::uint32_t> backlog_document_first_number;     // "BacklogDocumentFirstNumber"
  std::optional<std::string> backlog_document_first_date_time;    // "BacklogDocumentFirstDateTime"
  std::optional<std::uint32_t> number_of_checks;           // "NumberOfChecks"
  std::optional<std::uint32_t> number_of_documents;        // "NumberOfDocuments"
  std::optional<std::uint32_t> resources_fn;               // "ResourcesFN"

  friend bool operator==(const FnStateRecord&, const FnStateRecord&) = default;
};

// Checks of one operation type and their totals (roubles).
struct OperationCounters {
  std::uint32_t check_count = 0;                   // "CheckCount"
  double total_checks_amount = 0;                  // "TotalChecksAmount"
  std::uint32_t correction_check_count = 0;        // "CorrectionCheckCount"
  double total_correction_checks_amount = 0;       // "TotalCorrectionChecksAmount"

  friend bool operator==(const OperationCounters&, const OperationCounters&) = default;
};

// The OutputParameters table (interfaces 3 and 3.4).
struct OutputParametersRecord {
  std::optional<std::uint32_t> shift_number;               // "ShiftNumber"
  std::optional<std::uint32_t> check_number;               // "CheckNumber"
  std::optional<std::uint32_t> shift_closing_check_number;  // "ShiftClosingCheckNumber"
  std::optional<std::string> date_time;                    // "DateTime"
  std::optional<std::uint32_t> shift_state;                // "ShiftState"
  std::optional<double> cash_balance;                      // "CashBalance", roubles
  std::optional<std::uint32_t> backlog_documents_counter;  // "BacklogDocumentsCounter"
  std::optional<std::uint32_t> backlog_document_first_number;   // "BacklogDocumentFirstNumber"
  std::optional<std::string> backlog_document_first_date_time;  // "BacklogDocumentFirstDateTime"
  std::optional<bool> fn_error;                            // "FNError"
  std::optional<bool> fn_overflow;                         // "FNOverflow"
  std::optional<bool> fn_fail;                             // "FNFail"
  // Operation types 1 to 4 ("CountersOperationType1" …).
  std::array<std::optional<OperationCounters>, 4> counters;

  friend bool operator==(const OutputParametersRecord&, const OutputParametersRecord&) = default;
};

// The DocumentOutputParameters table after a receipt or correction receipt (interfaces 3, 3.4).
struct DocumentOutputParametersRecord {
  std::optional<std::uint32_t> shift_number;               // "ShiftNumber"
  std::optional<std::uint32_t> check_number;               // "CheckNumber"
  std::optional<std::uint32_t> shift_closing_check_number;  // "ShiftClosingCheckNumber"
  std::optional<std::string> address_site_inspections;     // "AddressSiteInspections"
  std::optional<std::string> fiscal_sign;                  // "FiscalSign"
  std::optional<std::string> date_time;                    // "DateTime"

  friend bool operator==(const DocumentOutputParametersRecord&, const DocumentOutputParametersRecord&) = default;
};

ApiResult<std::string> write_fn_state(const FnStateRecord& record);
ApiResult<std::string> write_output_parameters(const OutputParametersRecord& record);
ApiResult<std::string> write_document_output_parameters(const DocumentOutputParametersRecord& record);

}  // namespace tessel_service::api::data::common
