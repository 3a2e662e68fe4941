/*
 * Runs the fiscal drive's operator-exchange commands on an open session, each through
 * run_fs_command, and turns the answer payload into a result or passes its error on.
 * get_exchange_status decodes a fixed 13-byte answer. read_ofd_message needs its steps in order:
 * the length with 0x22, one 0x23 per block, then 0x25, with 0x24 sent when a block fails.
 * send_ofd_answer and send_ofd_receipt both hand bytes to 0x26 and differ only in what they return
 * and check. No state is kept between calls.
 */
#include "kkt_commands/fs/ofd.hpp"

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"

namespace kkt_commands::fs::ofd {

namespace {

using detail::Bytes;
using detail::run_fs_command;

// Runs a command whose answer payload is of no interest, so only success or the command's error
// comes back.
std::expected<void, KktCommandError> run_unread(kkt_session::OpenSession& session, std::uint8_t code,
                                                Bytes payload = {}) {
    auto response = run_fs_command(session, code, std::move(payload));
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

}  // namespace

std::expected<OfdExchangeStatus, KktCommandError> get_exchange_status(kkt_session::OpenSession& session) {
    constexpr std::size_t kLength = 13;
    auto response = run_fs_command(session, 0x20);
    if (!response) return std::unexpected(std::move(response.error()));
    const std::span<const std::uint8_t> p = response->payload;
    // The answer is exactly 13 bytes: the status at 0, the read flag at 1, the unsent count (2
    // bytes) at 2, the first unsent number (4 bytes) at 4 and its date in the last 5.
    if (p.size() != kLength) return std::unexpected(WrongResponseLength{});
    // The whole answer goes along, so a date that is no date fails with an error that carries it.
    auto first_time = detail::drive_date_time(p.subspan(8, 5), p);
    if (!first_time) return std::unexpected(std::move(first_time.error()));
    // Only a flag byte of exactly 1 counts as a read in progress. The counters are little-endian:
    // 03 00 gives 3 and 02 01 00 00 gives 0x102.
    return OfdExchangeStatus{p[0], p[1] == 1, detail::get_u16(p, 2), detail::get_u32(p, 4), *first_time};
}

std::expected<void, KktCommandError> set_transport_status(kkt_session::OpenSession& session, std::uint8_t status) {
    return run_unread(session, 0x21, {status});
}

std::expected<void, KktCommandError> cancel_message_read(kkt_session::OpenSession& session) {
    return run_unread(session, 0x24);
}

std::expected<std::vector<std::uint8_t>, KktCommandError> read_ofd_message(kkt_session::OpenSession& session) {
    auto length_answer = run_fs_command(session, 0x22);
    if (!length_answer) return std::unexpected(std::move(length_answer.error()));
    if (length_answer->payload.size() != 2) return std::unexpected(WrongResponseLength{});
    const auto length = detail::get_u16(length_answer->payload, 0);

    Bytes message;
    message.reserve(length);
    // A length of 0 yields no blocks and goes straight to 0x25. Each range is the payload of one
    // 0x23, so 1500 bytes give offset 0 with length 1024, then offset 1024 with length 476.
    for (auto& range : split_in_chunks(length, kMessageBlockSize)) {
        auto block = run_fs_command(session, 0x23, std::move(range));
        if (!block) {
            (void)cancel_message_read(session);  // the drive must not stay in the middle of a read
            return std::unexpected(std::move(block.error()));
        }
        // Blocks are appended as the drive returns them.
        message.insert(message.end(), block->payload.begin(), block->payload.end());
    }
    // 0x25 ends the read, and its failure is returned as it is, with no cancel.
    if (auto ended = run_unread(session, 0x25); !ended) return std::unexpected(std::move(ended.error()));
    return message;
}

std::expected<std::vector<std::uint8_t>, KktCommandError> send_ofd_answer(kkt_session::OpenSession& session,
                                                                          std::span<const std::uint8_t> answer) {
    // The span is copied because the command takes owned bytes.
    auto response = run_fs_command(session, 0x26, Bytes(answer.begin(), answer.end()));
    if (!response) return std::unexpected(std::move(response.error()));
    return std::move(response->payload);
}

std::expected<void, KktCommandError> send_ofd_receipt(kkt_session::OpenSession& session,
                                                      std::vector<std::uint8_t> receipt) {
    auto answer = run_fs_command(session, 0x26, std::move(receipt));
    if (!answer) return std::unexpected(std::move(answer.error()));
    // An accepted answer with no bytes still counts as a failure.
    if (answer->payload.empty()) return std::unexpected(WrongResponseLength{});
    return {};
}

}  // namespace kkt_commands::fs::ofd
