/*
 * Writes a registered document's reply tables so that a write failure never ends the reply. Each
 * public function gives the shared template its record's writer and a step that clears that
 * record's date-time texts. The template writes once; on failure it logs the error with the
 * document number, clears those texts in the caller's own table and writes again, giving an empty
 * string if that also fails.
 */
#include "api/helpers/output_table.hpp"

#include "api/helpers/registered.hpp"

namespace tessel_service::api::helpers {

namespace {

// Writes `table`; when that fails, logs it and writes it again after `drop_texts`.
template <class Record, class Write, class DropTexts>
std::string written_without_texts_if_needed(Record& table, Write write, DropTexts drop_texts, std::uint32_t number,
                                            std::string_view log_target) {
  auto written = write(table);
  if (written) return std::move(*written);
  log_after_registration(log_target, number, "the reply table is written without its texts", written.error());
  drop_texts(table);
  return write(table).value_or(std::string());
}

}  // namespace

std::string written_output_table(data::common::OutputParametersRecord& table, std::uint32_t number,
                                 std::string_view log_target) {
  return written_without_texts_if_needed(
      table, [](const auto& t) { return data::common::write_output_parameters(t); },
      [](auto& t) {
        // Both date-time texts are cleared, even when only one of them failed to write.
        t.date_time.reset();
        t.backlog_document_first_date_time.reset();
      },
      number, log_target);
}

std::string written_fn_state(data::common::FnStateRecord& table, std::uint32_t number, std::string_view log_target) {
  return written_without_texts_if_needed(
      table, [](const auto& t) { return data::common::write_fn_state(t); },
      [](auto& t) { t.backlog_document_first_date_time.reset(); }, number, log_target);
}

}  // namespace tessel_service::api::helpers
