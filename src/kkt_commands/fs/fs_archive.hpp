#pragma once
// Reading the fiscal drive's archive: a document's fixed summary (0x40) and the operator's
// confirmation of it (0x41), a whole document in TLV form (0x45, then 0x46 until the drive has no
// more), the parameters of one registration (0x44, then 0x47 until no more) and the registration
// report built from them, the work mode of the latest registration (0x43), and the plain query
// 0x50.
//
// The drive's "no data" answer (reply class 0, answer code 8) is never an error here: it means
// nothing, or the end of the data. The two read loops are bounded by what their result can hold
// (a TLV document is one record with a 16-bit length) and fail with WrongResponseLength instead of
// running on with a drive that never says "no more".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kkt_commands/error.hpp"
#include "kkt_commands/fiscal_document.hpp"
#include "kkt_session/session.hpp"
#include "transform/fs_archive.hpp"

namespace kkt_commands::fs::fs_archive {

// The largest TLV document: one outer record with a 16-bit length.
inline constexpr std::size_t kMaxDocumentSize = 4 + 0xFFFF;
// The largest registration parameters: they must fit the 16-bit length of the record they are
// wrapped in.
inline constexpr std::size_t kMaxRegistrationParamsSize = 0xFFFF;
// Requests of one read loop: every answer of whole records carries at least a 4-byte header.
inline constexpr std::size_t kMaxReadRequests = (kMaxDocumentSize + 3) / 4;

// 0x40: the summary of document `number`, with the operator's confirmation read first (0x41)
// when the drive reports one. Nothing when the drive has no such document, or its type and data
// length fit no known layout.
std::expected<std::optional<transform::FsArchiveDocument>, KktCommandError> find_document(
    kkt_session::OpenSession& session, std::uint32_t number);

// 0x41: the 27 bytes of the operator's confirmation of document `number`; nothing when the drive
// has none or answers with another length. A reply class other than 0 is KktError.
std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> get_ofd_receipt(
    kkt_session::OpenSession& session, std::uint32_t number);

// get_ofd_receipt decoded.
std::expected<std::optional<transform::OfdConfirmation>, KktCommandError> read_ofd_confirmation(
    kkt_session::OpenSession& session, std::uint32_t number);

// 0x45 and 0x46: document `number` in TLV form, read by its declared version. Nothing when the
// drive has no such document or the bytes are no document.
std::expected<ReadDocumentResult, KktCommandError> read_tlv_document(kkt_session::OpenSession& session,
                                                                     std::uint32_t number);

// 0x44 and 0x47: the TLV records of registration `registration` (0: the latest). Nothing when the
// drive has no such registration.
std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> get_fiscalization_param(
    kkt_session::OpenSession& session, std::uint8_t registration);

// The registration report of `registration`, built from its parameters: a report on changed
// registration when they carry a reason for the change, a registration report otherwise.
std::expected<ReadDocumentResult, KktCommandError> read_registration_report(kkt_session::OpenSession& session,
                                                                            std::uint8_t registration);

// Nothing when the drive's latest registration is `known` (0x32); otherwise the report of the
// latest one.
std::expected<ReadDocumentResult, KktCommandError> read_latest_registration_report(
    kkt_session::OpenSession& session, std::uint8_t known);

// 0x43: the drive's totals of registration `registration`; byte 38 is its work-mode byte.
std::expected<std::vector<std::uint8_t>, KktCommandError> get_fiscalization_totals(kkt_session::OpenSession& session,
                                                                                   std::uint8_t registration);

// Whether the latest registration works without the fiscal data operator (bit 1 of its work-mode
// byte). False when the drive holds no registration, without asking 0x43. A 0x43 answer too short
// to hold the work-mode byte fails with WrongResponseLength.
std::expected<bool, KktCommandError> read_offline_mode(kkt_session::OpenSession& session);

// 0x50 with `argument`: the answer payload, or nothing on "no data". A reply class other than 0
// is KktError.
std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> command_0x50(
    kkt_session::OpenSession& session, std::uint32_t argument);

// The name the register operations use for read_registration_report.
inline std::expected<ReadDocumentResult, KktCommandError> read_fiscal_report(kkt_session::OpenSession& session,
                                                                             std::uint8_t registration) {
    return read_registration_report(session, registration);
}

}  // namespace kkt_commands::fs::fs_archive
