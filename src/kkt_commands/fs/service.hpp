#pragma once
// The fiscal drive's service commands: its status, number, validity and the FFD versions it
// knows; the cancel of a document left open; the drive's reset.
//
// Every command runs one exchange (or a few, one after another) on the open session and keeps no
// state. Callers hold the register lock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kkt_commands/error.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::fs::service {

// The answer of 0x30.
struct FsStatus {
    std::uint8_t life_phase = 0;        // the drive's phase of life, as it reports it
    std::uint8_t current_document = 0;  // kind of the document open in the drive; 0: none
    bool current_document_has_data = false;
    bool shift_is_opened = false;
    std::uint8_t warning_flags = 0;
    std::uint32_t last_document_date_time = 0;  // Unix time; 0 before the first document
    std::string fs_number;                      // trimmed
    std::uint32_t last_document_number = 0;

    friend bool operator==(const FsStatus&, const FsStatus&) = default;
};

// The answer of 0x32.
struct FsValidity {
    std::uint32_t valid_until = 0;        // Unix time of the day's local midnight
    std::uint8_t registrations_left = 0;  // 0 when the answer does not say
    std::uint8_t registrations_made = 0;  // 0 when the answer does not say

    friend bool operator==(const FsValidity&, const FsValidity&) = default;
};

// The answer of 0x3A: the FFD version the drive works in and the highest it supports (2 for
// FFD 1.05, 4 for FFD 1.2).
struct FfdVersions {
    std::uint8_t current = 0;
    std::uint8_t max = 1;

    friend bool operator==(const FfdVersions&, const FfdVersions&) = default;
};

// Phases of life the system tells apart.
inline constexpr std::uint8_t kPhaseFiscalMode = 3;
inline constexpr std::uint8_t kPhaseArchiveRead = 15;

// 0x30. The answer must be exactly 30 bytes. A last-document date that is no date fails with
// FiscalStorageError 0x07 carrying the answer.
std::expected<FsStatus, KktCommandError> get_fs_status(kkt_session::OpenSession& session);

// 0x31: the whole answer as the drive's number, trimmed.
std::expected<std::string, KktCommandError> get_fs_number(kkt_session::OpenSession& session);

// 0x32. The answer must hold at least 3 bytes; the counters read as 0 when left out.
std::expected<FsValidity, KktCommandError> get_fs_validity(kkt_session::OpenSession& session);

// 0x3A. Nothing when the drive does not know the command (any reply class but 0, or the answer
// code "unknown command"); other refusals are errors.
std::expected<std::optional<FfdVersions>, KktCommandError> get_ffd_versions(kkt_session::OpenSession& session);

// 0x06: discards the document open in the drive (a start without its finish).
std::expected<void, KktCommandError> cancel_document(kkt_session::OpenSession& session);

// 0x60 with the payload 16 (read time-out 16 s): the drive's reset, for test drives.
std::expected<void, KktCommandError> reset_fiscal_storage(kkt_session::OpenSession& session);

}  // namespace kkt_commands::fs::service
