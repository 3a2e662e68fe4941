/*
 * Sends one fiscal document to the drive in a fixed order: the drive's status is read and any
 * document left open is cancelled, the start command goes with its `begin` bytes, the TLV data
 * follows in 0x07 blocks, and then the finish command is sent. The document is then read back by
 * the number in the finish answer. The last document number read before the start is carried to
 * the finish; when the finish fails, the drive's status compared with that number decides whether
 * the document was registered anyway. Receipts can also be sent in pieces: begin_receipt or
 * begin_correction_receipt, then send_item or send_document_data, then finish_receipt, with the
 * number from the begin call passed on to the finish.
 */
#include "kkt_commands/fs/fs_docs.hpp"

#include <chrono>

#include <fmt/format.h>

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"
#include "kkt_commands/fs_answer_codes.hpp"
#include "kkt_commands/kkt/read_document.hpp"
#include "tlv/tlv_buffer.hpp"
#include "transform/blocks.hpp"
#include "transform/ffd12_writer.hpp"
#include "util/log.hpp"

namespace kkt_commands::fs::fs_docs {

namespace {

using detail::Bytes;

constexpr std::string_view kLogTarget = "kkt_commands::fs::fs_docs";
// Command for one block of document TLV; send_blocks sends one per block, in order.
constexpr std::uint8_t kDataBlock = 0x07;
constexpr std::uint8_t kStartReceipt = 0x15;
constexpr std::uint8_t kStartCorrectionReceipt = 0x17;
// The finish command shared by ordinary and correction receipts, in send_receipt,
// send_correction_receipt and finish_receipt.
constexpr std::uint8_t kFinishReceipt = 0x16;
// Time given to each link reopen, both while reading back a document and while waiting for the
// status after a failed finish.
constexpr auto kReopenTimeout = std::chrono::seconds(5);

// The drive's own answer for TLV it cannot take, for records that fit no block.
KktCommandError unsplittable(const tlv::Error& error) {
    // Only the log gets the TLV error's own message; the caller sees answer code 0x10 with the
    // message from the answer-code table, or the unknown-code text when the table has none.
    constexpr std::uint8_t kTlvTooLarge = 0x10;
    util::log::get(kLogTarget).error("document data cannot be sent in blocks: {}", error.message);
    return make_fs_error(kTlvTooLarge, fs_answer_code_message(kTlvTooLarge).value_or(kUnknownFsAnswerCode), {});
}

std::expected<std::vector<Bytes>, KktCommandError> blocks_of(Bytes tlv, std::size_t block_size) {
    // No data gives no blocks at all, so the send loop sends no 0x07, and split_blocks is never
    // asked to cut an empty buffer.
    if (tlv.empty()) return std::vector<Bytes>{};
    auto blocks = transform::split_blocks(std::move(tlv), block_size);
    if (!blocks) return std::unexpected(unsplittable(blocks.error()));
    return std::move(*blocks);
}

std::expected<void, KktCommandError> send_blocks(kkt_session::OpenSession& session, std::vector<Bytes> blocks) {
    // The first failed block ends the send, and the document stays started in the drive; the next
    // start's close_open_document cancels it.
    for (auto& block : blocks) {
        auto sent = detail::run_fs_command(session, kDataBlock, std::move(block));
        if (!sent) return std::unexpected(std::move(sent.error()));
    }
    return {};
}

// Status, and the cancel of a document a failed sequence left open in the drive. Gives the
// drive's last document number, which the finish's outcome is later judged against.
std::expected<std::uint32_t, KktCommandError> close_open_document(kkt_session::OpenSession& session) {
    auto status = service::get_fs_status(session);
    if (!status) return std::unexpected(std::move(status.error()));
    // A non-zero current document means a document is still open in the drive and would block a
    // new start.
    if (status->current_document != 0) {
        if (auto cancelled = service::cancel_document(session); !cancelled) {
            return std::unexpected(std::move(cancelled.error()));
        }
    }
    return status->last_document_number;
}

std::expected<std::uint32_t, KktCommandError> start(kkt_session::OpenSession& session, std::uint8_t code,
                                                    Bytes begin) {
    // The number is read before the start command, so it is the last document before this one: the
    // finish is expected to register that number plus one.
    auto number_before = close_open_document(session);
    if (!number_before) return number_before;
    auto started = detail::run_fs_command(session, code, std::move(begin));
    if (!started) return std::unexpected(std::move(started.error()));
    return *number_before;
}

void log_follow_up(const DocumentRegistration& registration) {
    if (!registration.follow_up_error) return;
    util::log::get(kLogTarget)
        .error("document {} is registered, but what followed failed: {}", registration.document_number,
               registration.follow_up_error->text());
}

// Reads back `registration.document_number` into `registration`: up to four reads, the link
// reopened after a failed one. A follow-up error already there stays the first failure.
void read_back_document(kkt_session::OpenSession& session, DocumentRegistration& registration) {
    const auto number = registration.document_number;
    std::optional<KktCommandError> last_failure;
    // An attempt that succeeds but finds no document is retried without a reopen and records no
    // failure, so when every attempt ends that way the registration is left with neither a
    // document nor a follow-up error.
    for (int attempt = 0; attempt < kReadBackAttempts; ++attempt) {
        auto read = kkt::read_document(session, number);
        if (read && *read) {
            registration.document = std::move(**read);
            break;
        }
        if (read) continue;
        util::log::get(kLogTarget).warn("cannot get full document {}: {}", number, read.error().text());
        last_failure = std::move(read.error());
        // A link that cannot be reopened ends the read-back at once; only that error is recorded,
        // and only when no earlier failure is already there.
        if (auto reopened = session.reopen(kReopenTimeout); !reopened) {
            if (!registration.follow_up_error) registration.follow_up_error = KktCommandError(std::move(reopened.error()));
            log_follow_up(registration);
            return;
        }
    }
    // The last read failure is kept only when no document was read and nothing failed earlier, so
    // the first failure always wins.
    if (!registration.document && !registration.follow_up_error) registration.follow_up_error = std::move(last_failure);
    log_follow_up(registration);
}

// The drive's status after a failed finish. A link that failed is reopened first; a status that
// cannot be read is asked for again on a reopened link until `kFinishStatusWindow` has passed.
std::expected<service::FsStatus, KktCommandError> status_after_failed_finish(kkt_session::OpenSession& session,
                                                                            const KktCommandError& failure) {
    auto& clock = session.session().clock();
    // The deadline is taken from the session's clock, which also does the sleeping, so the wait
    // follows whatever clock the session runs on.
    const auto deadline = clock.now() + kFinishStatusWindow;
    // Only a failure of the link itself makes the first attempt reopen; a failure answered by the
    // drive asks for the status on the link as it is.
    bool reopen = failure.get<kkt_session::SessionError>() != nullptr;
    for (;;) {
        std::optional<KktCommandError> failed;
        if (reopen) {
            if (auto reopened = session.reopen(kReopenTimeout); !reopened) failed = KktCommandError(reopened.error());
        }
        if (!failed) {
            auto status = service::get_fs_status(session);
            if (status) return status;
            failed = std::move(status.error());
        }
        // The deadline is checked only after an attempt, so at least one status read is always
        // tried, and the error returned is that of the last attempt.
        if (clock.now() >= deadline) return std::unexpected(std::move(*failed));
        util::log::get(kLogTarget).warn("the drive's status after a failed finish is not known yet: {}", failed->text());
        // After any failed attempt the link is reopened before the next one.
        reopen = true;
        clock.sleep_for(kFinishStatusPause);
    }
}

// A finish that failed on the line may still have been run by the drive. Its status decides: the
// number one past the one before the start and no document open mean the document is registered,
// so it is read back and the failure travels as its follow-up error; a number that did not move
// means it is not, and the failure is returned as it is.
std::expected<DocumentRegistration, KktCommandError> settle_failed_finish(kkt_session::OpenSession& session,
                                                                          KktCommandError failure,
                                                                          std::uint32_t number_before) {
    auto& log = util::log::get(kLogTarget);
    auto status = status_after_failed_finish(session, failure);
    if (!status) {
        log.error("the finish of the document after number {} failed ({}) and the drive's status stays unknown ({}): "
                  "whether it registered the document is not known",
                  number_before, failure.text(), status.error().text());
        return std::unexpected(std::move(failure));
    }
    // With number_before 10: a status naming 11 with no document open means the finish went
    // through, so document 11 is read back and the failure is kept as its follow-up error.
    if (status->last_document_number == number_before + 1 && status->current_document == 0) {
        DocumentRegistration registration;
        registration.document_number = status->last_document_number;
        registration.follow_up_error = std::move(failure);
        log.warn("the finish of document {} got no good answer, but the drive registered it", registration.document_number);
        read_back_document(session, registration);
        return registration;
    }
    // A status naming 10 means nothing was registered and the failure returns silently; any other
    // number, or 11 with a document still open, is logged as an error before the failure is
    // returned.
    if (status->last_document_number != number_before) {
        log.error("the finish of the document after number {} failed ({}) and the drive now names document {}{}",
                  number_before, failure.text(), status->last_document_number,
                  status->current_document != 0 ? " with a document open" : "");
    }
    return std::unexpected(std::move(failure));
}

std::expected<DocumentRegistration, KktCommandError> finish_and_read_back(kkt_session::OpenSession& session,
                                                                          std::uint8_t code, Bytes finish,
                                                                          std::size_t number_position,
                                                                          std::uint32_t number_before) {
    auto finished = detail::run_fs_command(session, code, std::move(finish));
    // A failed finish is never returned directly; the drive's status is asked first, since the
    // drive may have registered the document anyway.
    if (!finished) return settle_failed_finish(session, std::move(finished.error()), number_before);
    // A good finish answer carries the new document's number at `number_position`, which
    // read_documents uses for the read-back.
    return read_documents(session, finished->payload, number_position);
}

}  // namespace

std::expected<DocumentRegistration, KktCommandError> send_document(kkt_session::OpenSession& session, Bytes tlv,
                                                                   Bytes begin, Bytes finish,
                                                                   std::size_t number_position,
                                                                   std::uint8_t start_code, std::uint8_t finish_code) {
    // Cut first: data that cannot go in blocks must not leave a started document behind.
    auto blocks = blocks_of(std::move(tlv), kDocumentBlockSize);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    auto number_before = start(session, start_code, std::move(begin));
    if (!number_before) return std::unexpected(std::move(number_before.error()));
    if (auto sent = send_blocks(session, std::move(*blocks)); !sent) return std::unexpected(std::move(sent.error()));
    return finish_and_read_back(session, finish_code, std::move(finish), number_position, *number_before);
}

std::expected<DocumentRegistration, KktCommandError> send_registration(kkt_session::OpenSession& session, Bytes begin,
                                                                       Bytes tlv, Bytes finish, bool ffd12) {
    // ffd12 picks the start and finish pair 0xA2 and 0xA3, otherwise 0x02 and 0x03; the number
    // sits at the start of the finish answer.
    return send_document(session, std::move(tlv), std::move(begin), std::move(finish), kNumberAtStart,
                         ffd12 ? 0xA2 : 0x02, ffd12 ? 0xA3 : 0x03);
}

std::expected<DocumentRegistration, KktCommandError> send_reregistration(kkt_session::OpenSession& session,
                                                                         Bytes begin, Bytes tlv, Bytes finish,
                                                                         bool ffd12) {
    // A change of registration is sent with the very same commands and number position as a first
    // registration.
    return send_registration(session, std::move(begin), std::move(tlv), std::move(finish), ffd12);
}

std::expected<DocumentRegistration, KktCommandError> send_open_shift(kkt_session::OpenSession& session, Bytes begin,
                                                                     Bytes tlv, Bytes finish) {
    // Shift documents carry the shift number first in their finish answer, so the document number
    // is read after it.
    return send_document(session, std::move(tlv), std::move(begin), std::move(finish), kNumberAfterShiftNumber, 0x11,
                         0x12);
}

std::expected<DocumentRegistration, KktCommandError> send_close_shift(kkt_session::OpenSession& session, Bytes begin,
                                                                      Bytes tlv, Bytes finish) {
    return send_document(session, std::move(tlv), std::move(begin), std::move(finish), kNumberAfterShiftNumber, 0x13,
                         0x14);
}

std::expected<DocumentRegistration, KktCommandError> send_state_report(kkt_session::OpenSession& session, Bytes begin,
                                                                       Bytes tlv, Bytes finish) {
    // The state report and, below, the drive's closing are sent with start and finish pairs 0x18
    // and 0x19, and 0x04 and 0x05, with the number at the start of the answer.
    return send_document(session, std::move(tlv), std::move(begin), std::move(finish), kNumberAtStart, 0x18, 0x19);
}

std::expected<DocumentRegistration, KktCommandError> send_receipt(kkt_session::OpenSession& session, Bytes begin,
                                                                  Bytes tlv, Bytes finish) {
    return send_document(session, std::move(tlv), std::move(begin), std::move(finish), kNumberAfterShiftNumber,
                         kStartReceipt, kFinishReceipt);
}

std::expected<DocumentRegistration, KktCommandError> send_correction_receipt(kkt_session::OpenSession& session,
                                                                             Bytes begin, Bytes tlv, Bytes finish) {
    return send_document(session, std::move(tlv), std::move(begin), std::move(finish), kNumberAfterShiftNumber,
                         kStartCorrectionReceipt, kFinishReceipt);
}

std::expected<DocumentRegistration, KktCommandError> send_close_fs(kkt_session::OpenSession& session, Bytes begin,
                                                                   Bytes tlv, Bytes finish) {
    return send_document(session, std::move(tlv), std::move(begin), std::move(finish), kNumberAtStart, 0x04, 0x05);
}

std::expected<std::uint32_t, KktCommandError> begin_receipt(kkt_session::OpenSession& session) {
    // The start has no payload; the returned number before the receipt is what finish_receipt
    // needs to judge a failed finish.
    return start(session, kStartReceipt, {});
}

std::expected<std::uint32_t, KktCommandError> begin_correction_receipt(kkt_session::OpenSession& session) {
    return start(session, kStartCorrectionReceipt, {});
}

std::expected<void, KktCommandError> send_document_data(kkt_session::OpenSession& session, Bytes tlv,
                                                        std::size_t block_size) {
    auto blocks = blocks_of(std::move(tlv), block_size);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    return send_blocks(session, std::move(*blocks));
}

std::expected<void, KktCommandError> send_item(kkt_session::OpenSession& session, const docs_parser::ffd4::Item& item) {
    tlv::TlvBuffer buffer;
    transform::write_item_ffd12(item, buffer);
    // The length is read before take(), since the order in which the two call arguments are
    // evaluated is unspecified; used as the block size, it keeps the item from being cut at any
    // fixed block size.
    const auto size = buffer.len();
    return send_document_data(session, buffer.take(), size);
}

std::expected<DocumentRegistration, KktCommandError> finish_receipt(kkt_session::OpenSession& session, Bytes finish,
                                                                    std::optional<std::uint32_t> number_before) {
    // Without a number from the begin call, the drive's status just before the finish stands in as
    // the number before the receipt.
    if (!number_before) {
        auto status = service::get_fs_status(session);
        if (!status) return std::unexpected(std::move(status.error()));
        number_before = status->last_document_number;
    }
    return finish_and_read_back(session, kFinishReceipt, std::move(finish), kNumberAfterShiftNumber, *number_before);
}

DocumentRegistration read_documents(kkt_session::OpenSession& session, std::span<const std::uint8_t> finish_answer,
                                    std::size_t number_position) {
    DocumentRegistration registration;
    // Four bytes must follow `number_position` for the 32-bit number: a position of 0 needs at
    // least 4 bytes in the answer.
    if (finish_answer.size() < number_position + 4) {
        // The document counts as accepted even so; the short answer travels as the follow-up error
        // and the number is taken from the drive's status.
        registration.follow_up_error = WrongResponseLength{};
        auto status = service::get_fs_status(session);
        if (status) registration.document_number = status->last_document_number;
        util::log::get(kLogTarget)
            .error("the drive accepted the document but its answer of {} bytes holds no number{}", finish_answer.size(),
                   status ? fmt::format("; its status names document {}", registration.document_number)
                          : std::string());
        // Without a status there is no number to read back, so the registration is returned as it
        // stands, without a document number set here.
        if (!status) return registration;
    } else {
        registration.document_number = detail::get_u32(finish_answer, number_position);
    }
    read_back_document(session, registration);
    return registration;
}

}  // namespace kkt_commands::fs::fs_docs
