#pragma once
// For the receipt and correction tests of both format versions: an emulated register in fiscal
// mode with an open shift, the command identifiers the receipt roads use, a look at what the
// register received during one operation, and the FFD 1.2 goods sold (sample_documents.hpp) with
// their records.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "docs_parser/ffd4/items.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "transform/registration_data.hpp"
#include "util/time.hpp"

namespace kkt_device::testing {

// The road's commands the report tests name too come from report_test_support.hpp.
inline constexpr std::uint16_t kData = kDataBlock;
inline constexpr std::uint16_t kStartReceipt = fs_command(0x15);
inline constexpr std::uint16_t kFinishReceipt = fs_command(0x16);
inline constexpr std::uint16_t kStartCorrection = fs_command(0x17);
inline constexpr std::uint16_t kMarkingData = fs_command(0xB7);
inline constexpr std::uint16_t kParamRead = kReadParameter;

// The drive's number of the last document in fiscal_state: the next one registered is 11.
inline constexpr std::uint32_t kLastDocument = 10;

// A drive in fiscal mode working in FFD `ffd` (2 or 4), its first shift open just now, holding
// `registration` in parameter 0xF100 when given.
inline kkt_emulator::State fiscal_state(std::uint8_t ffd,
                                        const std::optional<transform::RegistrationData>& registration) {
  kkt_emulator::State s;
  s.fs.life_phase = 3;
  s.fs.shift_open = true;
  s.fs.shift_number = 1;
  s.fs.receipt_number = 1;
  s.fs.last_document_number = kLastDocument;
  s.fs_docs.ffd_current = ffd;
  s.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix());
  if (registration) s.parameters[0xF100] = kkt_commands::kkt::configs::registration_data_value(*registration);
  return s;
}

// The item record of goods("Tea", 150), and the sums after the items of a document paying 1.50 in
// cash without VAT.
inline const Bytes kTea = hex(
    "23 04 2B 00"                                             // 1059, 43 bytes
    "BE 04 01 00 04  BC 04 01 00 01  06 04 03 00 54 65 61"    // 1214, 1212, 1030 "Tea"
    "3C 08 01 00 00  37 04 01 00 96  FF 03 02 00 00 01"       // 2108, 1079 150, 1023 1
    "AF 04 01 00 06  13 04 01 00 96");                        // 1199, 1043 150
inline const Bytes kSums150 = hex(
    "07 04 01 00 96  39 04 01 00 00  BF 04 01 00 00"          // 1031 150, 1081, 1215
    "C0 04 01 00 00  C1 04 01 00 00  51 04 01 00 96");        // 1216, 1217, 1105 150

// The exchanges of one operation.
struct Sent {
  std::uint16_t command;
  Bytes payload;

  friend bool operator==(const Sent&, const Sent&) = default;
  friend void PrintTo(const Sent& s, std::ostream* out) {
    *out << std::hex << s.command << ":";
    for (const auto b : s.payload) *out << ' ' << static_cast<int>(b);
    *out << std::dec;
  }
};

inline std::vector<Sent> sent(const TestDevice& kkt) {
  std::vector<Sent> out;
  for (const auto& r : kkt.emulator.received()) out.push_back({r.command, r.payload});
  return out;
}

// The commands received up to the finish (what a transfer sent, without the read-back).
inline std::vector<std::uint16_t> commands_through_finish(const TestDevice& kkt) {
  std::vector<std::uint16_t> out;
  for (const auto command : kkt.commands()) {
    out.push_back(command);
    if (command == kFinishReceipt) break;
  }
  return out;
}

// The 0x07 payloads joined: the document's records as the drive received them.
inline Bytes data_sent(const TestDevice& kkt) {
  Bytes out;
  for (const auto& p : kkt.payloads_of(kData)) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace kkt_device::testing
