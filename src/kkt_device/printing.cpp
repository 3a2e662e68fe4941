/*
 * Sends each printing operation inside one call of Device::run, which hands the closure an open
 * session. Fiscal documents of both format versions share print_fiscal_document, which reads the
 * registration data, brings the stored pictures in step, builds the printer commands and then
 * sends them. Slips are built here from their text. Template prints assemble a JSON object of
 * options. The cash drawer is a single call. Each operation takes the device's clock before
 * entering the session and passes it on to the sending and picture steps.
 */
#include "kkt_device/printing.hpp"

#include <span>
#include <utility>
#include <variant>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/kkt/printing.hpp"
#include "printer/build_document_commands.hpp"
#include "printer/print.hpp"
#include "util/cp866.hpp"
#include "util/utf.hpp"

namespace kkt_device {
namespace {

using kkt_commands::PrintCommand;
namespace print_code = kkt_commands::print_code;

bool is_blank(std::string_view line) {
  for (std::size_t pos = 0; pos < line.size();) {
    const auto step = util::decode_utf8_step(line, pos);
    if (!step.valid || !util::is_unicode_white_space(step.code_point)) return false;
    pos += step.length;
  }
  return true;
}

// The lines of a slip: split at line feeds (a final one starts no line), a carriage return that
// ends a line dropped, then the blank lines at the end dropped.
std::vector<std::string_view> slip_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop ends when nothing is left, so a text ending in a line feed gives no extra empty line.
  // "a\nb\n" yields "a" and "b", and an empty text yields no lines.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a carriage return right before a line feed or at the end is dropped. In "a\rb\n" the
    // inner one stays inside the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  return lines;
}

// The registration data's strict-reporting-form sign; false without registration data.
bool bso_of(const std::optional<transform::RegistrationData>& data) { return data && data->bsoSign.value_or(false); }

// FFD 1.05: the 20 % wording everywhere except on a cash receipt that asks for the old one.
bool nds20_of(const docs_parser::ffd2::Document& document) {
  // Every kind other than a receipt gets true. A receipt without applyNds20 also gets true, and
  // only one carrying false gets false.
  const auto* receipt = std::get_if<docs_parser::ffd2::Receipt>(&document);
  return receipt == nullptr || receipt->applyNds20.value_or(true);
}
// FFD 1.2 documents get the 20 % wording whatever their kind.
bool nds20_of(const docs_parser::ffd4::Document&) { return true; }

// Steps shared by both versions: registration data, stored pictures, commands, sending.
template <class Document>
Result<void> print_fiscal_document(kkt_session::OpenSession& open, const template_engine::Registry& templates,
                                   const Document& document, const printer::PrintFormSettings& settings,
                                   platform::Clock& clock) {
  // A failed read returns before the pictures or the printer are touched. An absent value reaches
  // bso_of, which gives false for it.
  auto registration = lift(kkt_commands::kkt::configs::read_registration_data(open));
  if (!registration) return std::unexpected(std::move(registration.error()));
  // Pictures are synchronised before rendering, so a failed upload ends the print before any of
  // its commands reach the printer.
  if (auto synced = sync_stored_pictures(open, settings, clock); !synced) return synced;
  auto commands =
      printer::build_document_commands(templates, document, bso_of(*registration), nds20_of(document), settings);
  // A rendering failure is wrapped before anything is sent; only the reads and any picture upload
  // have happened by then.
  if (!commands) return std::unexpected(DeviceError(std::move(commands.error())));
  return lift(kkt_commands::kkt::print(open, std::move(*commands), clock));
}

}  // namespace

std::vector<PrintCommand> slip_commands(std::string_view text) {
  const auto lines = slip_lines(text);
  std::vector<PrintCommand> commands;
  // Three leading and seven trailing commands surround one command per line, hence the ten extra
  // slots.
  commands.reserve(lines.size() + 10);
  commands.push_back({print_code::kStart, {}});
  commands.push_back({print_code::kMode, {0x01}});               // small font
  commands.push_back({print_code::kRaw, {0x1B, 0x33, 0x16}});    // ESC 3: line spacing 22
  for (const auto line : lines) {
    PrintCommand command{print_code::kTextLine, {}};
    util::cp866::encode_append(line, command.data);
    commands.push_back(std::move(command));
  }
  commands.push_back({print_code::kMode, {0x00}});               // normal font
  commands.push_back({print_code::kRaw, {0x1B, 0x33, 0x1E}});    // line spacing 30
  // Five one-space text lines end every slip, after the font and spacing are set back.
  for (int i = 0; i < 5; ++i) commands.push_back({print_code::kTextLine, {0x20}});  // paper feed
  return commands;
}

Result<void> sync_stored_pictures(kkt_session::OpenSession& session, const printer::PrintFormSettings& settings,
                                  platform::Clock& clock) {
  // An absent block is passed as nullopt rather than as an empty span; the span views the
  // settings' own bytes for the call.
  std::optional<std::span<const std::uint8_t>> pictures;
  if (settings.stored_pictures) pictures = *settings.stored_pictures;
  return lift(kkt_commands::kkt::configs::update_printer_pictures(session, settings.stored_pictures_digest, pictures,
                                                                  clock));
}

boost::asio::awaitable<Result<void>> open_cash_drawer(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& open) -> Result<void> { return lift(kkt_commands::kkt::open_cash_drawer(open)); });
}

boost::asio::awaitable<Result<void>> print_document(const Device& device, TemplateRegistry templates,
                                                    docs_parser::ffd2::Document document,
                                                    printer::PrintFormSettings settings) {
  // The clock is taken outside the closure. The closure captures it and the coroutine's by-value
  // parameters by reference, and these live in the coroutine frame across the awaited run.
  platform::Clock& clock = device.clock();
  co_return co_await device.run([&](kkt_session::OpenSession& open) -> Result<void> {
    return print_fiscal_document(open, *templates, document, settings, clock);
  });
}

boost::asio::awaitable<Result<void>> print_document4(const Device& device, TemplateRegistry templates,
                                                     docs_parser::ffd4::Document document,
                                                     printer::PrintFormSettings settings) {
  platform::Clock& clock = device.clock();
  co_return co_await device.run([&](kkt_session::OpenSession& open) -> Result<void> {
    return print_fiscal_document(open, *templates, document, settings, clock);
  });
}

boost::asio::awaitable<Result<void>> print_template(const Device& device, TemplateRegistry templates,
                                                    std::string name, nlohmann::json data,
                                                    std::optional<PrintOptions> options,
                                                    printer::PrintFormSettings settings) {
  platform::Clock& clock = device.clock();
  co_return co_await device.run([&](kkt_session::OpenSession& open) -> Result<void> {
    // Starts as an empty object, so the template sees an object under "opts" even without options.
    // Each option is copied in by its key.
    nlohmann::json opts = nlohmann::json::object();
    if (options) {
      for (auto& [key, value] : *options) opts[key] = value;
    }
    // No registration read and no picture sync happen here; a template print goes straight from
    // rendering to sending.
    auto commands = printer::build_template_commands(*templates, name, data, std::move(opts), settings);
    if (!commands) return std::unexpected(DeviceError(std::move(commands.error())));
    return lift(kkt_commands::kkt::print(open, std::move(*commands), clock));
  });
}

boost::asio::awaitable<Result<void>> print_slip(const Device& device, std::string text) {
  platform::Clock& clock = device.clock();
  co_return co_await device.run([&](kkt_session::OpenSession& open) -> Result<void> {
    return lift(kkt_commands::kkt::print(open, slip_commands(text), clock));
  });
}

}  // namespace kkt_device
