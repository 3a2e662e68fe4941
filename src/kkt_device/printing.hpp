#pragma once
// Paper output on the register's printer: registered fiscal documents of both format versions,
// texts of named print templates, plain slips, and the cash drawer's pulse.
//
// Each operation is one hold of the device lock and one opening of the session: whatever it reads
// from the register first, the rendering, every printer command and every pacing wait happen
// inside it, so no other caller's command comes between the lines of one printout. The pacing
// waits of long printouts run on the device's clock.
//
// The print engine turns documents and templates into printer commands; the template registry is
// built once at start-up (printer::renderer::init_templates) and held by the caller:
//
//   auto templates = std::make_shared<const template_engine::Registry>(std::move(*registry));
//   auto printed = co_await kkt_device::print_document4(device, templates, document, settings);
//
// Failures: NoKktConnection, SessionError (the port), KktError (a register or printer answer, an
// exchange that failed mid-way; what was printed stays printed), PrinterError (the document or
// template could not be turned into commands; nothing was sent to the printer).

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_commands/print_command.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_session/session.hpp"
#include "platform/clock.hpp"
#include "printer/print_form_settings.hpp"
#include "template_engine/template_engine.hpp"

namespace kkt_device {

// The print templates, shared read-only by every printout.
using TemplateRegistry = std::shared_ptr<const template_engine::Registry>;

// Options of a template print: name to JSON value, handed to the template as "opts".
using PrintOptions = std::map<std::string, nlohmann::json>;

// Pulses the cash drawer: one printer command, raw bytes 1B 70 00 64 64. An answer of class 4
// fails with KktError(PrinterError(code)).
boost::asio::awaitable<Result<void>> open_cash_drawer(const Device& device);

// Prints a registered FFD 1.05 document: reads the registration data (parameter 0xF100; none is
// no failure), brings the printer's stored pictures up to the settings' digest, renders the
// document with the options "bso" (the registration data's strict-reporting-form sign) and
// "nds20" (unless it is a cash receipt whose applyNds20 is false), and prints it at 42 characters
// for the small global font, else 32. Only a cash receipt gets the settings' header and footer.
boost::asio::awaitable<Result<void>> print_document(const Device& device, TemplateRegistry templates,
                                                    docs_parser::ffd2::Document document,
                                                    printer::PrintFormSettings settings);

// The same for an FFD 1.2 document; "nds20" is always set.
boost::asio::awaitable<Result<void>> print_document4(const Device& device, TemplateRegistry templates,
                                                     docs_parser::ffd4::Document document,
                                                     printer::PrintFormSettings settings);

// Prints template `name` over {"doc": data, "opts": options or {}}, without header, footer or
// stored pictures (they are neither synchronised nor printed). An unknown name or a template
// fault is PrinterError(TemplateError).
boost::asio::awaitable<Result<void>> print_template(const Device& device, TemplateRegistry templates,
                                                    std::string name, nlohmann::json data,
                                                    std::optional<PrintOptions> options,
                                                    printer::PrintFormSettings settings);

// Prints `text` as a slip in the small font, one text line per line of the text.
boost::asio::awaitable<Result<void>> print_slip(const Device& device, std::string text);

// Within an open session: when the settings carry both the stored-picture block and its digest
// and the register's parameter 0x3300 holds another digest (or none), uploads the block (1C 71
// and the first 1000 bytes, then 1000 bytes a command) and then writes the digest, so a failed
// upload is repeated by the next print. Any failure is KktError.
Result<void> sync_stored_pictures(kkt_session::OpenSession& session, const printer::PrintFormSettings& settings,
                                  platform::Clock& clock);

// The slip's printer commands: start, small font, line spacing 22, one text line per kept line
// of `text` (split at line feeds, a carriage return before one dropped, trailing lines that are
// empty or white space dropped, IBM866 with "?" for other characters), normal font, line spacing
// 30, five lines of one space.
std::vector<kkt_commands::PrintCommand> slip_commands(std::string_view text);

}  // namespace kkt_device
