#pragma once
// The fixed answers of the fiscal drive's archive: the summary of a document found by number
// (command 0x40) and the operator's confirmation of it (command 0x41). Neither is TLV.
//
// Conventions of both layouts, unlike TLV's: integers little-endian, the document's 4-byte fiscal
// sign too; a date-time is 5 bytes (year in the century, month, day, hour, minute) kept as the
// text "dd.MM.yy hh:mm", a date 3 bytes kept as "dd.MM.yy", each number printed with at least two
// digits and never checked; texts are fixed-width IBM866, trimmed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace transform {

// The operator's confirmation: the 27 bytes of the 0x41 answer.
struct OfdConfirmation {
    std::optional<std::string> ofdDateTime;    // bytes 0-4, "dd.MM.yy hh:mm"
    std::optional<std::string> ofdFiscalSign;  // bytes 5-22 as 36 lower-case hex digits
    std::optional<std::uint32_t> fiscalDocumentNumber;  // bytes 23-26

    friend bool operator==(const OfdConfirmation&, const OfdConfirmation&) = default;
};

constexpr std::size_t kOfdConfirmationSize = 27;

// The kinds of archive summary, in this order. Receipt covers the document types 3, 4, 31 and 41.
enum class FsArchiveKind {
    FiscalReport,
    FiscalReportCorrection,
    OpenShift,
    CurrentStateReport,
    Receipt,
    CloseShift,
    CloseArchive,
};

// The summary of one archived document. Field names are the JSON names; a field that the kind's
// layout does not hold stays absent.
struct FsArchiveDocument {
    FsArchiveKind kind = FsArchiveKind::FiscalReport;

    std::optional<std::uint32_t> code;  // the drive's document type, set by the caller
    std::optional<std::string> dateTime;
    std::optional<std::uint32_t> fiscalDocumentNumber;
    std::optional<std::uint32_t> fiscalSign;
    std::optional<OfdConfirmation> operatorConfirmation;  // set by the caller
    // Registration reports (both forms) and the fiscal drive's closing report.
    std::optional<std::string> userInn;
    std::optional<std::string> kktRegId;
    // Registration reports.
    std::optional<std::vector<std::uint32_t>> taxationTypes;
    std::optional<bool> encryptionSign;
    std::optional<bool> offlineMode;
    std::optional<bool> autoMode;
    std::optional<bool> serviceSign;
    std::optional<bool> bsoSign;
    std::optional<bool> internetSign;
    std::optional<bool> exciseDutyProductSign;  // long forms only, like the rest of this group
    std::optional<bool> gamblingSign;
    std::optional<bool> lotterySign;
    std::optional<bool> printInMachineSign;
    std::optional<std::string> ofdInn;
    std::optional<std::uint32_t> correctionReasonCode;                  // 48-byte form
    std::optional<std::vector<std::uint32_t>> correctionReasonCodes;  // 64-byte form
    // Shift reports.
    std::optional<std::uint32_t> shiftNumber;
    // Settlement-state report.
    std::optional<std::uint32_t> notTransmittedDocumentsQuantity;
    std::optional<std::string> notTransmittedDocumentDateTime;  // "dd.MM.yy"
    // Receipts.
    std::optional<std::uint32_t> operationType;
    std::optional<std::uint64_t> totalSum;  // kopecks, 40 bits

    friend bool operator==(const FsArchiveDocument&, const FsArchiveDocument&) = default;
};

// The kind whose layout fits a document type and data length (the 0x40 answer less its first two
// bytes): 1 with 47 or 60, 11 with 48 or 64, 2 and 5 with 15, 21 with 20, 3, 4, 31 and 41 with 19,
// 6 with 45. Nothing for any other pair.
std::optional<FsArchiveKind> fs_archive_kind(std::uint32_t document_type, std::size_t data_length);

// The decoders fill the fields of their layout from `data` (the 0x40 answer from byte 2 on),
// reading the fields in layout order. Given fewer bytes than the layout, a decoder stops before the
// first field that does not fit, leaving it and the rest absent; it never reads past `data`.
//
// Registration report: 47 bytes, or anything else read as the 60-byte form (second flag byte and
// ofdInn).
void parse_archive_registration(FsArchiveDocument& document, std::span<const std::uint8_t> data);
// Report on changed registration: 48 bytes (reason code byte), or anything else read as the
// 64-byte form (second flag byte, ofdInn, 32-bit mask of reason codes).
void parse_archive_reregistration(FsArchiveDocument& document, std::span<const std::uint8_t> data);
// Shift opening or closing report, 15 bytes.
void parse_archive_shift_report(FsArchiveDocument& document, std::span<const std::uint8_t> data);
// Settlement-state report, 20 bytes.
void parse_archive_state_report(FsArchiveDocument& document, std::span<const std::uint8_t> data);
// Receipt, strict-reporting form or correction, 19 bytes.
void parse_archive_receipt(FsArchiveDocument& document, std::span<const std::uint8_t> data);
// Fiscal drive closing report, 45 bytes.
void parse_archive_close_fs(FsArchiveDocument& document, std::span<const std::uint8_t> data);

// The whole choice of the 0x40 answer's data: the kind by fs_archive_kind, `code` = the type, the
// fields by the kind's decoder. Nothing when the type and length fit no kind.
std::optional<FsArchiveDocument> parse_archive_document(std::uint32_t document_type,
                                                        std::span<const std::uint8_t> data);

// The confirmation of a 0x41 answer; nothing unless it is exactly 27 bytes.
std::optional<OfdConfirmation> parse_ofd_confirmation(std::span<const std::uint8_t> answer);

}  // namespace transform
