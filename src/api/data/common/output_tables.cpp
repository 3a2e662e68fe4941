/*
 * Turns the three result records into one-line XML documents. Each present field becomes an
 * attribute on an empty Parameters element under the table's root, and OutputParameters adds one
 * sibling element per present counter group. Attributes are gathered first; then a Writer emits
 * start, element and end steps in order. The first failing step's error is mapped through
 * map_write_error and returned; otherwise finish_document gives the text. The order of calls in
 * each writer is the attribute order in the output.
 */
#include "api/data/common/output_tables.hpp"

#include "api/data/common/attributes.hpp"

namespace tessel_service::api::data::common {

namespace {

using misc_util::xml::Writer;

// Root, one empty child per (name, attributes), end of root; the first failing step is mapped.
ApiResult<std::string> write_table(std::string_view root,
                                   std::initializer_list<std::pair<std::string_view, const Attributes*>> children) {
  Writer writer;
  writer.start_element(root);
  for (const auto& [name, attributes] : children) {
    // write_element opens the child with its attributes and leaves it open, so the matching
    // end_element must follow before the next child.
    if (auto step = map_write_error(write_element(writer, name, *attributes)); !step) return std::unexpected(step.error());
    if (auto step = map_write_error(writer.end_element()); !step) return std::unexpected(step.error());
  }
  // Closes the root. finish_document is reached only if every checked step succeeded.
  if (auto step = map_write_error(writer.end_element()); !step) return std::unexpected(step.error());
  return finish_document(writer);
}

}  // namespace

ApiResult<std::string> write_fn_state(const FnStateRecord& r) {
  Attributes a;
  write_opt_bool_attribute(a, "OFDtimeout", r.ofd_timeout);
  write_opt_bool_attribute(a, "UrgentReplacementFN", r.urgent_replacement_fn);
  write_opt_bool_attribute(a, "MemoryOverflowFN", r.memory_overflow_fn);
  write_opt_bool_attribute(a, "ResourcesExhaustionFN", r.resources_exhaustion_fn);
  write_int_attribute(a, "BacklogDocumentsCounter", r.backlog_documents_counter);
  write_int_attribute(a, "BacklogDocumentFirstNumber", r.backlog_document_first_number);
  write_opt_str_attribute(a, "BacklogDocumentFirstDateTime", r.backlog_document_first_date_time);
  write_int_attribute(a, "NumberOfChecks", r.number_of_checks);
  write_int_attribute(a, "NumberOfDocuments", r.number_of_documents);
  write_int_attribute(a, "ResourcesFN", r.resources_fn);
  // A single Parameters child under OutputParameters. This table shares its root name with
  // write_output_parameters but carries different attributes.
  return write_table("OutputParameters", {{"Parameters", &a}});
}

ApiResult<std::string> write_output_parameters(const OutputParametersRecord& r) {
  Attributes a;
  write_int_attribute(a, "ShiftNumber", r.shift_number);
  write_int_attribute(a, "CheckNumber", r.check_number);
  write_int_attribute(a, "ShiftClosingCheckNumber", r.shift_closing_check_number);
  write_opt_str_attribute(a, "DateTime", r.date_time);
  write_int_attribute(a, "ShiftState", r.shift_state);
  write_opt_number_attribute(a, "CashBalance", r.cash_balance);
  write_int_attribute(a, "BacklogDocumentsCounter", r.backlog_documents_counter);
  write_int_attribute(a, "BacklogDocumentFirstNumber", r.backlog_document_first_number);
  write_opt_str_attribute(a, "BacklogDocumentFirstDateTime", r.backlog_document_first_date_time);
  write_opt_bool_attribute(a, "FNError", r.fn_error);
  write_opt_bool_attribute(a, "FNOverflow", r.fn_overflow);
  write_opt_bool_attribute(a, "FNFail", r.fn_fail);

  // Names for counter indices 0 to 3. counters has exactly four entries, so indexing stays in
  // range.
  static constexpr std::string_view kCounterNames[] = {"CountersOperationType1", "CountersOperationType2",
                                                       "CountersOperationType3", "CountersOperationType4"};
  Writer writer;
  writer.start_element("OutputParameters");
  // Steps are chained through one result instead of write_table, because the number of children
  // depends on which groups are present. Once a step fails, the loop stops and all later steps are
  // skipped.
  auto step = write_element(writer, "Parameters", a);
  if (step) step = writer.end_element();
  for (std::size_t i = 0; step && i < r.counters.size(); ++i) {
    // An absent group writes nothing. With groups 0 and 3 present and 1 and 2 absent,
    // CountersOperationType1 is followed directly by CountersOperationType4.
    if (!r.counters[i]) continue;
    const auto& c = *r.counters[i];
    Attributes counters;
    write_int_attribute(counters, "CheckCount", c.check_count);
    // The totals are plain doubles, so they are always written, even at zero; a default group
    // prints "0" for every attribute.
    write_opt_number_attribute(counters, "TotalChecksAmount", c.total_checks_amount);
    write_int_attribute(counters, "CorrectionCheckCount", c.correction_check_count);
    write_opt_number_attribute(counters, "TotalCorrectionChecksAmount", c.total_correction_checks_amount);
    step = write_element(writer, kCounterNames[i], counters);
    if (step) step = writer.end_element();
  }
  // Closes the OutputParameters root after the last group.
  if (step) step = writer.end_element();
  if (auto mapped = map_write_error(step); !mapped) return std::unexpected(mapped.error());
  return finish_document(writer);
}

ApiResult<std::string> write_document_output_parameters(const DocumentOutputParametersRecord& r) {
  Attributes a;
  write_int_attribute(a, "ShiftNumber", r.shift_number);
  write_int_attribute(a, "CheckNumber", r.check_number);
  write_int_attribute(a, "ShiftClosingCheckNumber", r.shift_closing_check_number);
  write_opt_str_attribute(a, "AddressSiteInspections", r.address_site_inspections);
  write_opt_str_attribute(a, "FiscalSign", r.fiscal_sign);
  write_opt_str_attribute(a, "DateTime", r.date_time);
  // A single Parameters child under DocumentOutputParameters.
  return write_table("DocumentOutputParameters", {{"Parameters", &a}});
}

}  // namespace tessel_service::api::data::common
