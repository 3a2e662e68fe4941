#pragma once
// The summary of the register a client asks for first: model and version, registration, shift,
// drive number, clock, registration details and documents waiting for the operator, read in one
// pass over the open session. The register device wraps it with its lock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kkt_commands/error.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::kkt {

// Field names are the JSON keys of the reply, in its order; an absent field is left out.
struct CommonInfo {
    std::optional<std::string> kktModel;
    std::optional<std::string> kktVersion;
    std::optional<std::string> kktNumber;
    std::optional<std::string> kktDocumentFormatVersion;  // "1.2" or "1.05"
    std::optional<bool> fsIsRegistered;
    std::optional<bool> shiftIsOpened;
    std::optional<std::uint16_t> shiftNumber;  // the current or last shift (absent in phase 15)
    std::optional<std::string> fsNumber;
    std::optional<std::string> time;  // the register clock, "%Y-%m-%dT%H:%M:%S"
    std::optional<std::string> kktRegId;
    std::optional<bool> offlineMode;
    std::optional<std::uint16_t> notTransferredDocumentsCount;
    std::optional<std::string> user;
    std::optional<std::string> userInn;
    std::optional<bool> bsoSign;

    friend bool operator==(const CommonInfo&, const CommonInfo&) = default;
};

// Reads, in this order: the register's identification, the registration data (parameter 0xF100),
// the clock, the drive's status, its exchange status and shift (both skipped when the drive is in
// its archive-reading phase 15) and its FFD versions. The first failure ends the pass with its
// error; nothing partial is returned.
std::expected<CommonInfo, KktCommandError> get_common_info(kkt_session::OpenSession& session);

}  // namespace kkt_commands::kkt
