#pragma once
// Reply bodies of the register group that carry a fiscal document, the drive's short archive
// summary of one, or the machine's serial ports; and the correction counters member that the
// FFD 1.05 counters share with the X and Z report writer.
//
// Every writer returns the whole body text, compact JSON, members in a fixed order.

#include <optional>
#include <string>
#include <string_view>

#include "docs_parser/ffd2/counters.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_commands/fiscal_document.hpp"
#include "platform/serial_ports.hpp"
#include "transform/fs_archive.hpp"
#include "transform/registration_data.hpp"

namespace rest_api::kkt_routes {

// The reason of the reply a document read gives when its source returns no document.
inline constexpr std::string_view kDocumentNotRead = "Ошибка чтения ФД из ФН";
// Its code: the document reads' own, not one of backend::Error's.
inline constexpr std::uint16_t kDocumentNotReadCode = 202;

// {"status":"ok","response":<the document's own object>}: the members the document's kind
// writes under its kind key, without that key (a client tells the kind by "code"), in the
// document's own format version. No document: {"status":"error","code":202,"reason":"Ошибка
// чтения ФД из ФН"}.
std::string write_fiscal_document_reply(std::optional<kkt_commands::FiscalDocument> document);

// {"status":"ok","response":{…}} with the present members of the archive summary: "code",
// "dateTime", "fiscalDocumentNumber", "fiscalSign", "operatorConfirmation", then the members of
// its kind (registration data with the flags in the drive's own order, shift number, unsent
// counts, operation type and total). Absent members are left out. No summary: the 202 reply.
std::string write_archive_document_reply(std::optional<transform::FsArchiveDocument> document);

// Appends the operator's confirmation object: "ofdDateTime", "ofdFiscalSign",
// "fiscalDocumentNumber", each only when present.
void write_ofd_confirmation(std::string& out, const transform::OfdConfirmation& confirmation);

// {"status":"ok","response":[…]}: the port names of `ports`, ascending by their bytes ("COM10"
// before "COM3"); [] when there are none.
std::string write_serial_ports_reply(const platform::serial_ports::PortList& ports =
                                         platform::serial_ports::SystemPortList());

// Writes the member `key` with the FFD 1.05 correction counters object (present fields only, {}
// when none is), or null when the counters are absent.
void write_correction_counters(docs_parser::json_write::ObjectWriter& object, std::string_view key,
                               const std::optional<docs_parser::ffd2::OperationCorrectionSumReport>& counters);

// Appends the register's registration data as one object: the present fields in the order
// "code", "documentFormatVersion", "dateTime", …, "fiscalReportsLeft"; the two lists only when
// they hold a value (a registration without agents has no "paymentAgentTypes").
void write_registration_parameters(std::string& out, const transform::RegistrationData& data);

}  // namespace rest_api::kkt_routes
