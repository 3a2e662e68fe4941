#pragma once
// The fiscal drive's registered documents, shared by the document, archive, exchange and marking
// commands of the emulator.

#include <cstdint>
#include <vector>

#include "kkt_emulator/commands.hpp"

namespace kkt_emulator::drive {

// Drive life phases.
inline constexpr std::uint8_t kReadyForRegistration = 1;
inline constexpr std::uint8_t kFiscalMode = 3;
inline constexpr std::uint8_t kPostFiscal = 7;
inline constexpr std::uint8_t kArchiveRead = 15;

// The drive's warning flags (byte 4 of its status), each written into the shift reports as the
// one-byte record beside it, 1 when the flag is set and 0 when not.
inline constexpr std::uint8_t kReplaceUrgently = 1 << 0;   // 1051: replace the drive within days
inline constexpr std::uint8_t kResourceExhausted = 1 << 1;  // 1050: the drive's term is running out
inline constexpr std::uint8_t kMemoryFull = 1 << 2;         // 1052: the archive is nearly full
inline constexpr std::uint8_t kOperatorTimeout = 1 << 3;    // 1053: the operator has not answered in time
inline constexpr std::uint8_t kAllWarnings = 0x0F;

// The fiscal sign the emulated drive gives document `number` (fixed, so tests can predict it).
std::uint32_t fiscal_sign_of(std::uint32_t number);

// True when the shift has been open for more than 24 hours of the register clock.
bool shift_expired(const State& state);

// Numbers of the documents the operator has not confirmed yet, ascending.
std::vector<std::uint32_t> unconfirmed_documents(const State& state);

// What the drive counts of the open shift: its documents and its receipts (correction receipts
// included) so far, from its opening report on. A shift whose opening report the archive lacks
// (a state made that way) counts from the time it opened.
struct ShiftCounts {
    std::uint32_t documents = 0;
    std::uint32_t receipts = 0;
};
ShiftCounts shift_counts(const State& state);

// Marks document `number` as confirmed by the operator now.
void confirm_document(State& state, std::uint32_t number);

// Registers the open document with the finish command `finish_code` and its parameters: checks
// them, builds the stored document, moves the counters on and gives the finish answer.
Reply finish_document(State& state, std::uint8_t finish_code, const Bytes& finish);

}  // namespace kkt_emulator::drive
