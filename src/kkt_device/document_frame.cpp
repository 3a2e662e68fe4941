/*
 * Implements the shared document road. road_body runs a kind's prepare, the transfer,
 * adopt_registration and any after-registration steps inside one Device::run body.
 * register_document notifies the listener only after run has returned a value. The check_* helpers
 * turn validation messages, the drive's life phase and its shift flag into DeviceError refusals
 * before anything is sent. transfer_with checks that the TLV splits into blocks before it calls
 * the send command. The explicit instantiations at the end provide the two format versions that
 * the header declares extern.
 */
#include "kkt_device/document_frame.hpp"

#include <utility>

#include "kkt_commands/command.hpp"
#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/fs_answer_codes.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "transform/blocks.hpp"
#include "util/log.hpp"

namespace kkt_device {

namespace {

constexpr std::string_view kLogTarget = "kkt_device::document_frame";

// Phases of the drive's life: below 2 it is not fiscalised, above 3 it is closed.
constexpr std::uint8_t kFirstFiscalPhase = 2;
// Phases 2 and 3 both pass check_phase. For example, phase 1 is refused as not fiscalised and
// phase 4 as closed.
constexpr std::uint8_t kLastFiscalPhase = 3;

// The drive's answer code for TLV data it cannot take.
constexpr std::uint8_t kTlvTooLarge = 0x10;

// Keeps the read-back document only when the variant holds this version; the other version yields
// nullopt.
template <class Doc>
std::optional<Doc> of_version(kkt_commands::FiscalDocument&& document) {
  if (auto* kept = std::get_if<Doc>(&document)) return std::move(*kept);
  return std::nullopt;
}

// The body that Device::run runs on the open session: prepare, transfer, adopt, further steps.
template <class Doc>
auto road_body(Prepare<Doc>& prepare) {
  // prepare is captured by reference. That holds because register_document and
  // register_document_locked run the body within their own coroutine frame, where the prepare
  // parameter is still alive.
  return [&prepare](kkt_session::OpenSession& link) -> Result<DocumentRegistration<Doc>> {
    auto prepared = prepare(link);
    // prepare's error is already a DeviceError and passes through unchanged; the transfer's
    // KktCommandError is wrapped on the next line.
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    auto sent = prepared->transfer(link);
    if (!sent) return std::unexpected(DeviceError(std::move(sent.error())));
    // From here on the document exists in the drive: nothing below may turn into a plain error.
    auto registration = adopt_registration<Doc>(std::move(*sent), prepared->complete);
    if (prepared->after_registration) {
      // A returned error is a follow-up failure; nullopt means the steps succeeded.
      if (auto failed = prepared->after_registration(link, registration)) {
        util::log::get(kLogTarget)
            .error("document {} is registered, but a step after its registration failed: {}",
                   registration.document_number, failed->text());
        // A follow-up error already carried from the command set's registration is kept; the later
        // failure is only logged.
        if (!registration.follow_up_error) registration.follow_up_error = std::move(*failed);
      }
    }
    return registration;
  };
}

}  // namespace

Result<kkt_commands::fs::service::FsStatus> read_fs_status(kkt_session::OpenSession& link) {
  return lift(kkt_commands::fs::service::get_fs_status(link));
}

Result<std::optional<transform::RegistrationData>> read_registration(kkt_session::OpenSession& link) {
  return lift(kkt_commands::kkt::configs::read_registration_data(link));
}

Result<void> check_messages(validation::Messages&& messages) {
  // to_validation_error yields a value only when messages has entries, so empty messages pass.
  if (auto refused = validation::to_validation_error(std::move(messages))) {
    return std::unexpected(DeviceError(std::move(*refused)));
  }
  return {};
}

Result<void> check_phase(const kkt_commands::fs::service::FsStatus& status) {
  if (status.life_phase < kFirstFiscalPhase) {
    return std::unexpected(DeviceError::invalid_state(std::string(state_text::kNotFiscalised)));
  }
  if (status.life_phase > kLastFiscalPhase) {
    return std::unexpected(DeviceError::invalid_state(std::string(state_text::kClosed)));
  }
  return {};
}

Result<void> check_shift(const kkt_commands::fs::service::FsStatus& status, ShiftRule rule) {
  // Need::any refuses nothing, open refuses a closed shift, and closed refuses an open one.
  const bool refused = (rule.need == ShiftRule::Need::open && !status.shift_is_opened) ||
                       (rule.need == ShiftRule::Need::closed && status.shift_is_opened);
  if (refused) return std::unexpected(DeviceError::invalid_state(std::string(rule.text)));
  return {};
}

Result<void> check_document(validation::Messages&& messages, const kkt_commands::fs::service::FsStatus& status,
                            ShiftRule rule) {
  // This order makes a validation failure win over a phase or shift refusal of the same request.
  if (auto valid = check_messages(std::move(messages)); !valid) return valid;
  if (auto phase = check_phase(status); !phase) return phase;
  return check_shift(status, rule);
}

Result<void> check_blocks(std::span<const std::uint8_t> tlv) {
  // Empty TLV has nothing to split and is accepted.
  if (tlv.empty()) return {};
  // Copies the span because split_blocks takes a vector. Only success or failure is used, and the
  // blocks themselves are dropped.
  auto blocks = transform::split_blocks(std::vector<std::uint8_t>(tlv.begin(), tlv.end()),
                                        kkt_commands::fs::fs_docs::kDocumentBlockSize);
  if (blocks) return {};
  util::log::get(kLogTarget).error("document data cannot be sent in blocks: {}", blocks.error().message);
  // Built as a fiscal-drive error with code 0x10 and its known message, or the unknown-code text
  // when no message is found.
  return std::unexpected(DeviceError(kkt_commands::make_fs_error(
      kTlvTooLarge, kkt_commands::fs_answer_code_message(kTlvTooLarge).value_or(kkt_commands::kUnknownFsAnswerCode),
      {})));
}

Transfer transfer_with(SendDocument send, transform::DocumentTlv parts) {
  // mutable because the parts are moved into send, so after one call the captured parts are moved
  // out.
  return [send, parts = std::move(parts)](kkt_session::OpenSession& link) mutable
         -> std::expected<kkt_commands::DocumentRegistration, kkt_commands::KktCommandError> {
    // Refused before anything is sent: a started document must not be left behind for data that
    // can never follow it.
    if (auto fits = check_blocks(parts.tlv); !fits) return std::unexpected(*fits.error().get<kkt_commands::KktCommandError>());
    return send(link, std::move(parts.begin), std::move(parts.tlv), std::move(parts.finish));
  };
}

template <class Doc>
DocumentRegistration<Doc> adopt_registration(kkt_commands::DocumentRegistration&& registration,
                                             const std::function<void(Doc&)>& complete) {
  DocumentRegistration<Doc> out;
  out.document_number = registration.document_number;
  if (registration.document) {
    out.document = of_version<Doc>(std::move(*registration.document));
    if (!out.document) {
      util::log::get(kLogTarget)
          .warn("document {} read back in the other format version; it is not returned", out.document_number);
    } else if (complete) {
      // complete runs only on a kept document; a read-back of the other version is never
      // completed.
      complete(*out.document);
    }
  }
  // The command set's follow-up error is set before after_registration runs, so it takes
  // precedence over a failure of those steps.
  if (registration.follow_up_error) out.follow_up_error = DeviceError(std::move(*registration.follow_up_error));
  return out;
}

template <class Doc>
boost::asio::awaitable<Result<DocumentRegistration<Doc>>> register_document(const Device& device,
                                                                            Prepare<Doc> prepare) {
  // prepare lives in this coroutine's frame for the whole run, which road_body's reference capture
  // requires.
  auto result = co_await device.run(road_body<Doc>(prepare));
  // device.run has released the lock by now: the listener may start register work of its own.
  if (result) device.notify_document_registered(is_ffd12<Doc>);
  co_return result;
}

template <class Doc>
boost::asio::awaitable<Result<DocumentRegistration<Doc>>> register_document_locked(Device::SessionLock& held,
                                                                                   Prepare<Doc> prepare) {
  // No listener call here, because the caller still holds the lock.
  co_return co_await Device::run_locked(held, road_body<Doc>(prepare));
}

template boost::asio::awaitable<Result<Ffd2Registration>> register_document(const Device&,
                                                                           Prepare<docs_parser::ffd2::Document>);
template boost::asio::awaitable<Result<Ffd4Registration>> register_document(const Device&,
                                                                           Prepare<docs_parser::ffd4::Document>);
template boost::asio::awaitable<Result<Ffd2Registration>> register_document_locked(
    Device::SessionLock&, Prepare<docs_parser::ffd2::Document>);
template boost::asio::awaitable<Result<Ffd4Registration>> register_document_locked(
    Device::SessionLock&, Prepare<docs_parser::ffd4::Document>);
template Ffd2Registration adopt_registration(kkt_commands::DocumentRegistration&&,
                                             const std::function<void(docs_parser::ffd2::Document&)>&);
template Ffd4Registration adopt_registration(kkt_commands::DocumentRegistration&&,
                                             const std::function<void(docs_parser::ffd4::Document&)>&);

}  // namespace kkt_device
