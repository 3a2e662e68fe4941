#pragma once
// For the document builders' tests (and the core's tests that register an emulated drive):
// emulated registers in the states the builders care about, registration reports the emulated
// register accepts, the command identifiers of the roads and a check of a road, and TLV records
// written out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "docs_parser/ffd2/reports.hpp"
#include "docs_parser/ffd4/reports.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/state.hpp"
#include "kkt_emulator/wire.hpp"
#include "transform/registration_data.hpp"
#include "validation/validation_error.hpp"

namespace kkt_device::testing {

// The commands of the documents' roads: each document starts and finishes with a command of its own.
inline constexpr std::uint16_t kStartRegistration = fs_command(0x02);
inline constexpr std::uint16_t kFinishRegistration = fs_command(0x03);
inline constexpr std::uint16_t kStartFfd12Registration = fs_command(0xA2);
inline constexpr std::uint16_t kFinishFfd12Registration = fs_command(0xA3);
inline constexpr std::uint16_t kStartClosingArchive = fs_command(0x04);
inline constexpr std::uint16_t kFinishClosingArchive = fs_command(0x05);
inline constexpr std::uint16_t kStartShiftOpening = fs_command(0x11);
inline constexpr std::uint16_t kFinishShiftOpening = fs_command(0x12);
inline constexpr std::uint16_t kStartShiftClosing = fs_command(0x13);
inline constexpr std::uint16_t kFinishShiftClosing = fs_command(0x14);
inline constexpr std::uint16_t kStartStateReport = fs_command(0x18);
inline constexpr std::uint16_t kFinishStateReport = fs_command(0x19);

// The emulated register's serial number and firmware version.
inline constexpr std::string_view kEmulatorSerial = "00000000000000012345";
inline constexpr std::string_view kEmulatorVersion = "3.5.30";
// A registration number whose check sum fits the user's INN 7707083893 and the serial above.
inline constexpr std::string_view kFittingRegId = "0000000001054223";
// "Ромашка" in IBM866.
inline const Bytes kUserCp866{0x90, 0xAE, 0xAC, 0xA0, 0xE8, 0xAA, 0xA0};

inline Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One TLV record: tag and length little-endian, then the value.
inline Bytes record(std::uint16_t tag, const Bytes& value) {
  Bytes out{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
            static_cast<std::uint8_t>(value.size()), static_cast<std::uint8_t>(value.size() >> 8)};
  return out + value;
}

// The standard command table with `command` answered by `handler`.
inline kkt_emulator::CommandTable commands_with(std::uint16_t command, kkt_emulator::CommandHandler handler) {
  auto table = kkt_emulator::CommandTable::standard();
  table.add(command, std::move(handler));
  return table;
}

// The details of a refusal by the checks (or what else the error was).
inline std::string validation_details(const DeviceError& error) {
  const auto* refused = error.get<validation::ValidationError>();
  return refused ? refused->details : "not a validation error: " + error.debug_string();
}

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

// The drive's own record of its registration (the user's INN and the registration number), so
// that its later documents carry both, as the built-in print forms need.
inline kkt_emulator::State with_drive_registration(kkt_emulator::State state, std::string_view inn,
                                                   std::string_view registration_number) {
  kkt_emulator::RegistrationEntry registration;
  // Its document: the drive's last one, when the state has one.
  if (state.archive.documents.contains(state.fs.last_document_number))
    registration.document_number = state.fs.last_document_number;
  registration.inn = kkt_emulator::wire::fixed_text(inn, 12);
  kkt_emulator::wire::record(registration.params, 1037, kkt_emulator::wire::fixed_text(registration_number, 20));
  state.archive.registrations.push_back(std::move(registration));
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

// A registration (or re-registration) report of "Ромашка" (kFittingRegId, INN 7707083893) that
// the emulated register accepts, in any of the four records: tax systems 0 and 2, encryption on,
// attended (automatic mode off), online, with its operator, address, place, e-mail and tax site.
// The FFD 1.05 records also carry the three flags of that version's body (printing in the machine,
// forms, internet), all off; the FFD 1.2 records leave them unset. Tests that rely on a flag or a
// text beyond these set it themselves.
template <class Report>
Report registration_request() {
  Report r;
  r.user = "Ромашка";
  r.userInn = "7707083893";
  r.taxationTypes = std::vector<std::uint32_t>{0, 2};
  r.kktRegId = std::string(kFittingRegId);
  r.offlineMode = false;
  r.encryptionSign = true;
  r.autoMode = false;
  r.operator_ = "Ivanov";
  r.retailAddress = "Moscow";
  r.retailPlace = "Shop";
  r.fnsSiteUrl = "www.nalog.gov.ru";
  r.sellerEmail = "shop@example.com";
  r.ofdName = "OFD";
  r.ofdInn = "7704358518";
  if constexpr (std::is_same_v<Report, docs_parser::ffd2::FiscalReport> ||
                std::is_same_v<Report, docs_parser::ffd2::FiscalReportCorrection>) {
    r.printInMachineSign = false;
    r.bsoSign = false;
    r.internetSign = false;
  }
  return r;
}
inline docs_parser::ffd2::FiscalReport ffd105_registration_request() {
  return registration_request<docs_parser::ffd2::FiscalReport>();
}
inline docs_parser::ffd4::FiscalReport ffd12_registration_request() {
  return registration_request<docs_parser::ffd4::FiscalReport>();
}

// That `commands` are `road` (a document's road up to its first read-back request), then any
// number of further read-back requests, then `tail`. Call it inside ASSERT_NO_FATAL_FAILURE:
// too short a list stops the test.
inline void expect_road_with_read_back(const std::vector<std::uint16_t>& commands,
                                       const std::vector<std::uint16_t>& road,
                                       const std::vector<std::uint16_t>& tail) {
  ASSERT_GE(commands.size(), road.size() + tail.size());
  EXPECT_TRUE(std::equal(road.begin(), road.end(), commands.begin()));
  const auto tail_start = commands.end() - static_cast<std::ptrdiff_t>(tail.size());
  EXPECT_TRUE(std::all_of(commands.begin() + static_cast<std::ptrdiff_t>(road.size()), tail_start,
                          [](std::uint16_t c) { return c == kReadBackMore; }));
  EXPECT_EQ(std::vector<std::uint16_t>(tail_start, commands.end()), tail);
}

// How many parameter writes (whole, or the first piece of a long one) the register received.
inline int parameter_writes(const TestDevice& kkt) {
  const auto commands = kkt.commands();
  return count_of(commands, kWriteParameter) + count_of(commands, kWriteParameterFirst);
}

// The commands of `all` from the first `from` on.
inline std::vector<std::uint16_t> from_first(const std::vector<std::uint16_t>& all, std::uint16_t from) {
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == from) return {all.begin() + static_cast<std::ptrdiff_t>(i), all.end()};
  }
  return {};
}

}  // namespace kkt_device::testing
