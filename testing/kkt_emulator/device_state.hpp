#pragma once
// What the emulated register remembers beyond the fiscal drive's status: its identity and clock,
// the drive's open document, archive, registrations and exchange queues, the marking tables and
// the printer's paper. Part of State; the read cursors and the printer log are not saved.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kkt_emulator {

using Bytes = std::vector<std::uint8_t>;

struct RegisterState {
    std::string model = "ЭМУЛЯТОР ККТ";
    std::string firmware_version = "3.5.30";
    // The version slot of the identification answer (0x01), which 1C drivers read as the
    // interface version they may speak ("002" for 3.4); empty: the firmware version. The
    // firmware query (0x40) always gives firmware_version.
    std::string identification_version;
    std::string secondary_firmware_version;  // empty: no inactive secondary firmware
    bool secondary_activated = false;        // becomes the firmware at the next restart
    std::string number = "00000000000000012345";
    bool has_fiscal_storage = true;
    bool has_printer = true;
    bool short_info = false;         // the 83-byte identification answer instead of 88 bytes
    std::int64_t clock_offset = 0;   // register clock minus the computer's clock, in seconds
    std::uint8_t media = 0;          // as set with 0x80
    bool marking_supported = true;   // false: marking commands get reply class 3
    Bytes firmware_image;            // received with 0x42 to 0x44 (not saved)
    bool firmware_transfer = false;  // 0x42 started a transfer that 0x45 takes over (not saved)
    Bytes parameter_read_rest;       // what a long 0x21 answer has still to give (not saved)
    std::optional<Bytes> parameter_write;  // the first piece of a two-piece write (not saved)

    friend bool operator==(const RegisterState&, const RegisterState&) = default;
};

// The drive's document in the making and the facts it registers documents with.
struct DriveDocumentState {
    std::uint8_t ffd_current = 2;  // FFD version the drive works in (4 after an FFD 1.2 registration)
    std::uint8_t ffd_max = 4;
    std::array<std::uint8_t, 3> valid_until{30, 12, 31};  // year - 2000, month, day
    std::uint8_t registrations_left = 30;
    std::uint32_t shift_opened_at = 0;  // register clock when the shift opened
    std::uint8_t open_start_code = 0;   // start command of the open document
    Bytes open_begin;                   // its begin parameters
    Bytes open_data;                    // its TLV records so far

    friend bool operator==(const DriveDocumentState&, const DriveDocumentState&) = default;
};

// One registered document as the drive keeps it.
struct StoredDocument {
    std::uint8_t type = 0;          // 1, 11, 2, 21, 3, 31, 5 or 6
    std::uint32_t date_time = 0;    // register clock at the finish
    std::uint32_t fiscal_sign = 0;
    Bytes tlv;                      // the whole document: one outer record
    Bytes summary;                  // the data of the archive search (0x40), after type and flag
    bool confirmed = false;         // the operator has answered for it
    std::uint32_t confirmed_at = 0;

    friend bool operator==(const StoredDocument&, const StoredDocument&) = default;
};

// One registration (or change of registration): its records, work mode and document.
struct RegistrationEntry {
    Bytes params;  // the registration report's records
    Bytes inn;     // the user's taxpayer number, 12 bytes as registered
    std::uint8_t work_mode = 0;
    std::uint8_t taxation = 0;
    std::uint32_t document_number = 0;

    friend bool operator==(const RegistrationEntry&, const RegistrationEntry&) = default;
};

// Where a read of several answers stands (not saved).
struct ReadCursor {
    Bytes data;
    std::size_t offset = 0;
    bool active = false;

    friend bool operator==(const ReadCursor&, const ReadCursor&) = default;
};

struct ArchiveState {
    std::map<std::uint32_t, StoredDocument> documents;  // by fiscal document number
    std::vector<RegistrationEntry> registrations;       // registration n is at n - 1
    ReadCursor document_read;  // 0x45 / 0x46
    ReadCursor params_read;    // 0x44 / 0x47
    ReadCursor register_read;  // the register's 0x50 / 0x51

    // The form of the drive's archive records (0x50). Every document answers in the short form
    // (0, type, receipt flag, the type's fields) but receipts numbered from this one on, which
    // answer in the extended form; 0: none does. Saved.
    std::uint32_t extended_receipts_from = 0;

    friend bool operator==(const ArchiveState&, const ArchiveState&) = default;
};

struct OfdExchangeState {
    bool auto_confirm = false;  // confirm each document as if the operator had answered at once
    bool transport_connected = false;
    bool read_in_progress = false;  // between 0x22 and 0x25
    bool waiting_answer = false;    // a message was read out; the operator's answer is due
    std::uint32_t message_document = 0;  // the document the message is about
    Bytes message;

    friend bool operator==(const OfdExchangeState&, const OfdExchangeState&) = default;
};

struct MarkingNotification {
    std::uint32_t number = 0;
    std::uint32_t date_time = 0;
    Bytes bytes;

    friend bool operator==(const MarkingNotification&, const MarkingNotification&) = default;
};

// How the drive answers 0xD7 about the key server's address or its key-update status.
enum class KeysInfoAnswer : std::uint8_t {
    value,            // the state's value
    unknown_command,  // answer code 1: the drive does not know the question
    unsupported,      // reply class 3: the register has no marking support for it
    empty,            // an answer without a byte
    overlong,         // 129 bytes: the value, then filler
};

struct MarkingState {
    // The code road: 0xB1 checks a code, which stays pending until 0xB2 accepts or rejects it; in
    // between, 0xB5 forms the marking system's request for it and 0xB6 takes the answer.
    std::optional<Bytes> pending_code;  // passed with 0xB1, not yet accepted or rejected
    bool code_request_formed = false;   // 0xB5 formed the request for the pending code (not saved)
    std::uint8_t check_result = 0x0F;   // 0xB1's result byte, also the confirmation's (0xB2)
    std::uint8_t check_reason = 0x00;   // 0xB1's reason byte
    std::optional<std::uint8_t> answer_result;  // 0xB6's result byte; none: 0xB1's
    std::vector<Bytes> accepted_codes;  // accepted with 0xB2, cleared with 0xB3
    std::uint8_t last_data_kind = 0;    // of the last 0xB7
    std::vector<Bytes> receipt_codes;   // codes of the receipt in the making (0xB7 kind 1)
    std::deque<MarkingNotification> notifications;  // waiting for the marking system
    bool notification_read = false;                // 0xBB to 0xBE done, answer due
    std::deque<MarkingNotification> stored;         // kept for export (0xD3 to 0xD6)
    std::optional<std::uint32_t> export_read;       // number of the stored one 0xD4 read last (not saved)
    std::uint32_t next_notification = 1;

    // The key update: 0xD7 tells the key server's address and the status, 0xD0 gives a request for
    // the key server while keys are due, 0xD1 takes the server's answer.
    std::string key_server = "keys.example.test:7777";
    KeysInfoAnswer key_server_answer = KeysInfoAnswer::value;
    std::uint8_t key_update_status = 0;
    KeysInfoAnswer key_status_answer = KeysInfoAnswer::value;
    bool keys_due = true;          // 0xD0 has a request; a complete answer clears it
    bool key_request_out = false;  // 0xD0 gave a request that 0xD1 has not answered (not saved)

    // A notification read begun with 0xBB and not yet ended with 0xBE or cancelled with 0xBD (not
    // saved). The exchange status (0xBA) is non-zero only while this or notification_read is set.
    bool notification_read_begun = false;

    friend bool operator==(const MarkingState&, const MarkingState&) = default;
};

struct PrintedCommand {
    std::chrono::steady_clock::time_point time;
    std::uint8_t code = 0;
    Bytes payload;

    friend bool operator==(const PrintedCommand&, const PrintedCommand&) = default;
};

struct PrinterState {
    std::optional<std::uint8_t> fault;  // every printer command gets reply class 4 with this code
    std::vector<PrintedCommand> log;    // not saved

    friend bool operator==(const PrinterState&, const PrinterState&) = default;
};

// The JSON of the parts above that are saved; reading leaves absent fields as they are and throws
// the library's exceptions on wrongly typed ones.
void to_json(nlohmann::json& json, const RegisterState& state);
void from_json(const nlohmann::json& json, RegisterState& state);
void to_json(nlohmann::json& json, const DriveDocumentState& state);
void from_json(const nlohmann::json& json, DriveDocumentState& state);
void to_json(nlohmann::json& json, const ArchiveState& state);
void from_json(const nlohmann::json& json, ArchiveState& state);
void to_json(nlohmann::json& json, const OfdExchangeState& state);
void from_json(const nlohmann::json& json, OfdExchangeState& state);
void to_json(nlohmann::json& json, const MarkingState& state);
void from_json(const nlohmann::json& json, MarkingState& state);

}  // namespace kkt_emulator
