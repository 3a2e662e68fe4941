#pragma once
// For the document builders' tests: emulated registers in the states the builders care about,
// the command identifiers of the road, and hex byte strings.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kkt_commands/command.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/test_register.hpp"
#include "kkt_emulator/state.hpp"
#include "transform/registration_data.hpp"

namespace kkt_device::testing {

using kkt_commands::testing::hex;

constexpr std::uint16_t fs_command(std::uint8_t code) {
  return kkt_commands::command_id(kkt_commands::kFiscalDriveClass, code);
}
constexpr std::uint16_t kkt_command(std::uint8_t code) {
  return kkt_commands::command_id(kkt_commands::kRegisterClass, code);
}

inline constexpr std::uint16_t kKktInfo = kkt_command(0x01);
inline constexpr std::uint16_t kReadParameter = kkt_command(0x21);
inline constexpr std::uint16_t kReadBack = kkt_command(0x50);
inline constexpr std::uint16_t kReadBackMore = kkt_command(0x51);
inline constexpr std::uint16_t kStatus = fs_command(0x30);
inline constexpr std::uint16_t kShiftState = fs_command(0x10);
inline constexpr std::uint16_t kCancel = fs_command(0x06);
inline constexpr std::uint16_t kDataBlock = fs_command(0x07);
inline constexpr std::uint16_t kOfdReceipt = fs_command(0x41);

// A drive in fiscal mode working in `ffd` (2 or 4), its shift open or closed under
// `shift_number`, `last_document` documents registered before (the last one confirmed by the
// operator when `confirmed`), and the register's registration parameters when given.
inline kkt_emulator::State fiscal_state(std::uint8_t ffd, bool shift_open, std::uint16_t shift_number = 0,
                                        std::optional<transform::RegistrationData> registration = std::nullopt,
                                        std::uint32_t last_document = 0, bool confirmed = true) {
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  state.fs.shift_open = shift_open;
  state.fs.shift_number = shift_number;
  state.fs.receipt_number = shift_open ? 1 : 0;
  state.fs.last_document_number = last_document;
  state.fs_docs.ffd_current = ffd;
  if (last_document != 0) {
    kkt_emulator::StoredDocument earlier;
    earlier.type = 2;
    earlier.confirmed = confirmed;
    // A shift opening with nothing but its number, enough for the archive to answer about it.
    earlier.tlv = {0x02, 0x00, 0x08, 0x00, 0x10, 0x04, 0x04, 0x00};
    earlier.tlv.push_back(static_cast<std::uint8_t>(last_document));
    earlier.tlv.insert(earlier.tlv.end(), {0, 0, 0});
    state.archive.documents[last_document] = earlier;
  }
  if (registration) {
    state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
        kkt_commands::kkt::configs::registration_data_value(*registration);
  }
  return state;
}

// Registration parameters with only the two mode flags the reports look at.
inline transform::RegistrationData registration_with(std::optional<bool> auto_mode, std::optional<bool> offline) {
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.autoMode = auto_mode;
  data.offlineMode = offline;
  return data;
}

// The commands of `all` from the first `from` on.
inline std::vector<std::uint16_t> from_first(const std::vector<std::uint16_t>& all, std::uint16_t from) {
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == from) return {all.begin() + static_cast<std::ptrdiff_t>(i), all.end()};
  }
  return {};
}

}  // namespace kkt_device::testing
