/*
 * Reads a fiscal document out of the register. read_document asks 0x50 for the start, and
 * read_from_register then asks 0x51 for parts until the length declared in the start's header is
 * reached; the bytes are then parsed. A "no such document" answer ends with nothing. Other
 * refusals, a start shorter than the header, or a refused part fall back to the fiscal drive's
 * archive. Link failures are returned as errors at every step.
 */
#include "kkt_commands/kkt/read_document.hpp"

#include <algorithm>

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"
#include "kkt_commands/fs/fs_archive.hpp"

namespace kkt_commands::kkt {

namespace {

constexpr std::uint8_t kNoSuchDocument = 0x50;
constexpr std::uint16_t kPartSize = 1024;
constexpr std::size_t kHeaderSize = 4;

// The whole document from the register, or nothing when the archive has to be asked instead.
std::expected<std::optional<detail::Bytes>, KktCommandError> read_from_register(kkt_session::OpenSession& session,
                                                                                kkt_session::Response first) {
    auto& buffer = first.payload;
    // The declared length at bytes 2 and 3 plus the header, kept in 16 bits. A declared 3000 gives
    // 3004, while 0xFFFD + 4 wraps to 1, which lies below any start, so no part is asked for.
    const auto total = static_cast<std::uint16_t>(detail::get_u16(buffer, 2) + kHeaderSize);
    // The first answer already holds buffer.size() bytes, so parts start there. With 100 of 3004
    // bytes, the parts are 100+1024, 1124+1024 and 2148+856.
    auto offset = static_cast<std::uint16_t>(buffer.size());
    while (offset < total) {
        const auto count = std::min<std::uint16_t>(static_cast<std::uint16_t>(total - offset), kPartSize);
        detail::Bytes range;
        detail::put_u16(range, offset);
        detail::put_u16(range, count);
        auto part = execute(session, command_id(kRegisterClass, 0x51), std::move(range));
        if (!part) return std::unexpected(std::move(part.error()));
        // Any non-zero reply class for a part abandons what has been read so far, and the caller
        // then reads the archive.
        if (part->klass != 0) return std::nullopt;
        buffer.insert(buffer.end(), part->payload.begin(), part->payload.end());
        // Advances by the count asked for, not by the bytes received. A short part therefore still
        // ends the walk, leaving the buffer shorter than the total.
        offset = static_cast<std::uint16_t>(offset + count);
    }
    return std::move(buffer);
}

}  // namespace

std::expected<ReadDocumentResult, KktCommandError> read_document(kkt_session::OpenSession& session,
                                                                 std::uint32_t number) {
    auto first = execute(session, command_id(kRegisterClass, 0x50), detail::u32_payload(number));
    if (!first) return std::unexpected(std::move(first.error()));
    // Code 0x50 under a refusing class means "no such document". Nothing is returned and the
    // archive is not asked.
    if (first->klass != 0 && first->code == kNoSuchDocument) return std::nullopt;
    if (first->klass == 0 && first->payload.size() >= kHeaderSize) {
        auto document = read_from_register(session, std::move(*first));
        if (!document) return std::unexpected(std::move(document.error()));
        // A parse result is returned as it is, even an empty one. The archive is used only when
        // the register walk was refused or the start was too short.
        if (*document) return parse_fiscal_document(**document);
    }
    return fs::fs_archive::read_tlv_document(session, number);
}

}  // namespace kkt_commands::kkt
