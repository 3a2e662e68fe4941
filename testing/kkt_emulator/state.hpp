#pragma once
// What the emulated register remembers: its fiscal drive's life and documents, its configuration
// parameters. Kept across runs as JSON when the emulator is given a state file.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kkt_emulator/device_state.hpp"

namespace kkt_emulator {

struct FiscalDriveState {
    std::uint8_t life_phase = 1;  // 1: ready for registration
    std::uint8_t current_document = 0;  // kind of the open document; 0: none
    bool document_has_data = false;
    bool shift_open = false;
    std::uint8_t warning_flags = 0;
    // Year - 2000, month, day, hour, minute of the last document; zeros before the first.
    std::array<std::uint8_t, 5> last_document_time{};
    std::string number = "9999078900012345";  // 16 characters
    std::uint32_t last_document_number = 0;
    std::uint16_t shift_number = 0;
    std::uint16_t receipt_number = 0;  // next receipt in the shift

    friend bool operator==(const FiscalDriveState&, const FiscalDriveState&) = default;
};

struct State {
    FiscalDriveState fs;
    // Register configuration parameters by id: the value bytes.
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters;
    RegisterState kkt;
    DriveDocumentState fs_docs;
    ArchiveState archive;
    OfdExchangeState ofd;
    MarkingState marking;
    PrinterState printer;

    friend bool operator==(const State&, const State&) = default;
};

nlohmann::json to_json(const State& state);
// Fields missing from `json` keep their fresh values; wrongly typed ones are an error.
std::expected<State, std::string> state_from_json(const nlohmann::json& json);

// Reads a state file; a missing file gives the fresh state.
std::expected<State, std::string> load_state(const std::filesystem::path& file);
// Writes the state file atomically (a temporary file renamed over it).
std::expected<void, std::string> save_state(const State& state, const std::filesystem::path& file);

}  // namespace kkt_emulator
