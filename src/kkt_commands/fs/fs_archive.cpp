/*
 * Reads the fiscal drive's archive over an open session. It gives single archive documents with
 * their operator confirmation, whole TLV documents, registration reports rebuilt from their
 * parameters, fiscalization totals and the offline flag. Each read sends drive-class commands
 * through execute: an exchange failure goes up, the drive's no-data answer becomes an empty
 * optional, and other answers go through check_fs_answer. Multi-answer reads open with one
 * command, then repeat a follow-up command with an empty payload until no data comes, capped by
 * kMaxReadRequests and a byte limit.
 */
#include "kkt_commands/fs/fs_archive.hpp"

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"
#include "kkt_commands/fs/service.hpp"
#include "util/log.hpp"

namespace kkt_commands::fs::fs_archive {

namespace {

using detail::Bytes;
using detail::is_no_data;
using Response = kkt_session::Response;

constexpr std::string_view kLogTarget = "kkt_commands::fs::fs_archive";
// Value of the second byte of a 0x40 answer that makes find_document fetch the operator
// confirmation too.
constexpr std::uint8_t kConfirmed = 1;
// Index of the work-mode byte in the 0x43 totals answer, so that answer must be at least 39 bytes
// long.
constexpr std::size_t kWorkModeOffset = 38;
constexpr std::uint8_t kOfflineBit = 0x02;
// Document types written as a 16-bit tag in front of the registration parameters. The report is
// parsed as type 11 first, and as type 1 only when that parse lacks a change reason.
constexpr std::uint16_t kRegistrationReport = 1;
constexpr std::uint16_t kReregistrationReport = 11;

// No answer check here; each caller decides how to treat reply class, no data and code.
std::expected<Response, KktCommandError> run(kkt_session::OpenSession& session, std::uint8_t code,
                                             Bytes payload = {}) {
    return execute(session, command_id(kFiscalDriveClass, code), std::move(payload));
}

// Reply class 0 required (KktError otherwise); "no data" gives nothing; other answers checked.
std::expected<std::optional<Response>, KktCommandError> run_class_checked(kkt_session::OpenSession& session,
                                                                          std::uint8_t code, Bytes payload = {}) {
    auto response = run(session, code, std::move(payload));
    if (!response) return std::unexpected(std::move(response.error()));
    // The class test comes first, and no data is tested before check_fs_answer, which would
    // otherwise report code 0x08 as a FiscalStorageError.
    if (response->klass != 0) return std::unexpected(KktError{response->klass});
    if (is_no_data(*response)) return std::nullopt;
    if (auto checked = check_fs_answer(*response); !checked) return std::unexpected(std::move(checked.error()));
    return std::move(*response);
}

// Sends `code` with an empty payload until the drive answers "no data", appending each answer.
// A reply class other than 0 is KktError when `class_must_be_zero`, otherwise it goes to the
// answer check like any answer.
std::expected<void, KktCommandError> read_until_no_data(kkt_session::OpenSession& session, std::uint8_t code,
                                                        bool class_must_be_zero, std::size_t limit, Bytes& buffer) {
    for (std::size_t requests = 0;; ++requests) {
        // Checked before each request, so the read stops with WrongResponseLength after
        // kMaxReadRequests answers with data, or once the buffer exceeds `limit`, without sending
        // another request.
        if (requests == kMaxReadRequests || buffer.size() > limit) {
            util::log::get(kLogTarget)
                .warn("the drive kept sending data to 0x{:02x}: {} bytes in {} answers, more than a document holds",
                      code, buffer.size(), requests);
            return std::unexpected(WrongResponseLength{});
        }
        auto response = run(session, code);
        if (!response) return std::unexpected(std::move(response.error()));
        // When the class may be non-zero, is_no_data still requires class 0, so such an answer
        // always reaches check_fs_answer; class 4 becomes FiscalStorageResponseError.
        if (class_must_be_zero && response->klass != 0) return std::unexpected(KktError{response->klass});
        // The no-data answer ends the read successfully; its own payload is not appended.
        if (is_no_data(*response)) return {};
        if (auto checked = check_fs_answer(*response); !checked) return std::unexpected(std::move(checked.error()));
        buffer.insert(buffer.end(), response->payload.begin(), response->payload.end());
    }
}

// True only for a correction report, alternative 1, whose change-reason field is empty:
// correctionReasonCode in FFD 1.05, correctionReasonCodes in FFD 1.2. Any other document gives
// false.
bool lacks_change_reason(const FiscalDocument& document) {
    constexpr std::size_t kCorrectionKind = 1;  // FiscalReportCorrection in both variants
    if (const auto* d = std::get_if<docs_parser::ffd2::Document>(&document)) {
        const auto* report = std::get_if<kCorrectionKind>(d);
        return report && !report->correctionReasonCode;
    }
    const auto& d = std::get<docs_parser::ffd4::Document>(document);
    const auto* report = std::get_if<kCorrectionKind>(&d);
    return report && !report->correctionReasonCodes;
}

}  // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> get_ofd_receipt(
    kkt_session::OpenSession& session, std::uint32_t number) {
    auto response = run_class_checked(session, 0x41, detail::u32_payload(number));
    if (!response) return std::unexpected(std::move(response.error()));
    // A class-0 no-data answer and an answer of any size other than kOfdConfirmationSize both give
    // nothing, so only a whole confirmation is returned.
    if (!*response || (*response)->payload.size() != transform::kOfdConfirmationSize) return std::nullopt;
    return std::move((*response)->payload);
}

std::expected<std::optional<transform::OfdConfirmation>, KktCommandError> read_ofd_confirmation(
    kkt_session::OpenSession& session, std::uint32_t number) {
    auto answer = get_ofd_receipt(session, number);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer) return std::nullopt;
    return transform::parse_ofd_confirmation(**answer);
}

std::expected<std::optional<transform::FsArchiveDocument>, KktCommandError> find_document(
    kkt_session::OpenSession& session, std::uint32_t number) {
    // The document number goes as four little-endian bytes, so 5 is sent as 05 00 00 00.
    auto response = run(session, 0x40, detail::u32_payload(number));
    if (!response) return std::unexpected(std::move(response.error()));
    if (is_no_data(*response)) return std::nullopt;
    if (auto checked = check_fs_answer(*response); !checked) return std::unexpected(std::move(checked.error()));
    const std::span<const std::uint8_t> p = response->payload;
    // An answer too short for the type and confirmed bytes counts as no document, not as an error.
    if (p.size() < 2) return std::nullopt;

    std::optional<transform::OfdConfirmation> confirmation;
    // The confirmation is fetched before the body is parsed, so a failed fetch fails the whole
    // lookup even when the body would not parse.
    if (p[1] == kConfirmed) {
        auto read = read_ofd_confirmation(session, number);
        if (!read) return std::unexpected(std::move(read.error()));
        confirmation = std::move(*read);
    }
    // The first byte is the document type, and the body starts after the confirmed flag.
    auto document = transform::parse_archive_document(p[0], p.subspan(2));
    // The confirmation is attached only to a parsed document; when nothing parses, it is dropped.
    if (document) document->operatorConfirmation = std::move(confirmation);
    return document;
}

std::expected<ReadDocumentResult, KktCommandError> read_tlv_document(kkt_session::OpenSession& session,
                                                                     std::uint32_t number) {
    auto first = run(session, 0x45, detail::u32_payload(number));
    if (!first) return std::unexpected(std::move(first.error()));
    if (is_no_data(*first)) return std::nullopt;
    if (auto checked = check_fs_answer(*first); !checked) return std::unexpected(std::move(checked.error()));
    // The first answer already holds the start of the TLV; the 0x46 answers are appended after it.
    Bytes buffer = std::move(first->payload);
    // The class is not forced to zero here, so any reply class of a 0x46 answer is judged by
    // check_fs_answer.
    if (auto rest = read_until_no_data(session, 0x46, false, kMaxDocumentSize, buffer); !rest) {
        return std::unexpected(std::move(rest.error()));
    }
    return parse_fiscal_document(buffer);
}

std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> get_fiscalization_param(
    kkt_session::OpenSession& session, std::uint8_t registration) {
    Bytes payload;
    // Registration 0 sends only the two 0xFF bytes; any other number precedes them, so 3 gives 03
    // FF FF.
    if (registration != 0) payload.push_back(registration);
    payload.insert(payload.end(), {0xFF, 0xFF});
    auto opened = run_class_checked(session, 0x44, std::move(payload));
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return std::nullopt;
    Bytes params;
    // The 0x44 answer's payload is dropped, and only the 0x47 answers form the parameters; here a
    // non-zero class is KktError.
    if (auto read = read_until_no_data(session, 0x47, true, kMaxRegistrationParamsSize, params); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return params;
}

std::expected<ReadDocumentResult, KktCommandError> read_registration_report(kkt_session::OpenSession& session,
                                                                            std::uint8_t registration) {
    auto params = get_fiscalization_param(session, registration);
    if (!params) return std::unexpected(std::move(params.error()));
    if (!*params) return std::nullopt;
    Bytes document;
    // Wraps the parameters as one TLV: type 11 and length, each 16-bit little-endian, then the
    // value. 120 bytes of parameters get 0B 00 78 00 in front.
    detail::put_u16(document, kReregistrationReport);
    detail::put_u16(document, static_cast<std::uint16_t>((*params)->size()));
    document.insert(document.end(), (*params)->begin(), (*params)->end());

    auto result = parse_fiscal_document(document);
    if (result && lacks_change_reason(*result)) {
        // Only the low byte changes, 11 to 1; the high byte is 0 for both types.
        document[0] = static_cast<std::uint8_t>(kRegistrationReport);
        return parse_fiscal_document(document);
    }
    return result;
}

std::expected<ReadDocumentResult, KktCommandError> read_latest_registration_report(
    kkt_session::OpenSession& session, std::uint8_t known) {
    auto validity = service::get_fs_validity(session);
    if (!validity) return std::unexpected(std::move(validity.error()));
    // When the drive's registration count equals `known`, nothing is read. Otherwise the
    // registration numbered by that count is read.
    if (validity->registrations_made == known) return std::nullopt;
    return read_registration_report(session, validity->registrations_made);
}

std::expected<std::vector<std::uint8_t>, KktCommandError> get_fiscalization_totals(kkt_session::OpenSession& session,
                                                                                   std::uint8_t registration) {
    // run_fs_command checks the answer, so no data here is a FiscalStorageError, not an empty
    // result.
    auto response = detail::run_fs_command(session, 0x43, {registration});
    if (!response) return std::unexpected(std::move(response.error()));
    return std::move(response->payload);
}

std::expected<bool, KktCommandError> read_offline_mode(kkt_session::OpenSession& session) {
    auto validity = detail::run_fs_command(session, 0x32);
    if (!validity) return std::unexpected(std::move(validity.error()));
    const auto& v = validity->payload;
    // At least three bytes are needed; the latest registration number sits at index 4 and counts
    // as 0 when the answer stops before it.
    if (v.size() < 3) return std::unexpected(WrongResponseLength{});
    const std::uint8_t latest = v.size() > 4 ? v[4] : 0;
    // With no registration, the drive is not offline, and no totals are requested.
    if (latest == 0) return false;
    auto totals = get_fiscalization_totals(session, latest);
    if (!totals) return std::unexpected(std::move(totals.error()));
    if (totals->size() <= kWorkModeOffset) return std::unexpected(WrongResponseLength{});
    // A work-mode byte of 0x06 has bit 0x02 set, so this gives true.
    return ((*totals)[kWorkModeOffset] & kOfflineBit) != 0;
}

std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> command_0x50(
    kkt_session::OpenSession& session, std::uint32_t argument) {
    // The argument goes as four little-endian bytes; a non-zero class is KktError, and class-0 no
    // data gives nothing.
    auto response = run_class_checked(session, 0x50, detail::u32_payload(argument));
    if (!response) return std::unexpected(std::move(response.error()));
    if (!*response) return std::nullopt;
    return std::move((*response)->payload);
}

}  // namespace kkt_commands::fs::fs_archive
