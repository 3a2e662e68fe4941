/*
 * Builds the register summary from a fixed series of reads over one open session and returns the
 * first error unchanged. The drive status decides whether the exchange status and the shift
 * parameters are read at all. The FFD versions answer, which is empty for a drive without that
 * command, decides the format-version string.
 */
#include "kkt_commands/kkt/common_info.hpp"

#include "kkt_commands/fs/ofd.hpp"
#include "kkt_commands/fs/service.hpp"
#include "kkt_commands/fs/shift.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "tlv/dates.hpp"

namespace kkt_commands::kkt {

std::expected<CommonInfo, KktCommandError> get_common_info(kkt_session::OpenSession& session) {
    // Only a current FFD version of exactly 4 gives "1.2"; any other value, or no versions answer,
    // gives "1.05".
    constexpr std::uint8_t kFfd12 = 4;

    auto info = get_kkt_info(session);
    if (!info) return std::unexpected(std::move(info.error()));
    auto registration = configs::read_registration_data(session);
    if (!registration) return std::unexpected(std::move(registration.error()));
    auto clock = get_date_time(session);
    if (!clock) return std::unexpected(std::move(clock.error()));
    auto status = fs::service::get_fs_status(session);
    if (!status) return std::unexpected(std::move(status.error()));

    CommonInfo common;
    // In the archive-reading phase both reads are skipped, so notTransferredDocumentsCount and
    // shiftNumber stay absent.
    if (status->life_phase != fs::service::kPhaseArchiveRead) {
        auto exchange = fs::ofd::get_exchange_status(session);
        if (!exchange) return std::unexpected(std::move(exchange.error()));
        common.notTransferredDocumentsCount = exchange->unsent_count;
        auto shift = fs::shift::get_shift_state(session);
        if (!shift) return std::unexpected(std::move(shift.error()));
        common.shiftNumber = shift->shift_number;
    }
    auto versions = fs::service::get_ffd_versions(session);
    if (!versions) return std::unexpected(std::move(versions.error()));

    common.kktModel = std::move(info->model);
    common.kktVersion = std::move(info->version);
    common.kktNumber = std::move(info->number);
    common.kktDocumentFormatVersion = *versions && (*versions)->current == kFfd12 ? "1.2" : "1.05";
    // True only in the fiscal phase; the fresh drive's phase 1 and phase 15 both give false.
    common.fsIsRegistered = status->life_phase == fs::service::kPhaseFiscalMode;
    common.shiftIsOpened = status->shift_is_opened;
    common.fsNumber = std::move(status->fs_number);
    common.time = tlv::unix_to_datetime(*clock);
    // When the registration parameter is not set, its five fields stay unset rather than empty.
    if (*registration) {
        auto& r = **registration;
        common.kktRegId = std::move(r.kktRegId);
        common.offlineMode = r.offlineMode;
        common.user = std::move(r.user);
        common.userInn = std::move(r.userInn);
        common.bsoSign = r.bsoSign;
    }
    return common;
}

}  // namespace kkt_commands::kkt
