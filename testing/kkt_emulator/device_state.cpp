/*
 * Converts the saved parts of the emulated register's state to and from JSON through nlohmann's
 * to_json and from_json hooks, with one pair per state struct and one pair for the 0xD7 answer
 * enum. Each writer builds a whole object from its saved fields. Each reader goes through take, so
 * a key missing from the input keeps the field's current value, and a partial file only patches
 * what it names. Fields the header marks as not saved, such as read cursors, firmware pieces and
 * the printer log, appear in neither direction. Nested documents, registrations and notifications
 * are written and read field by field here.
 */
#include "kkt_emulator/device_state.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace kkt_emulator {

namespace {

// Copies the value only when the key is present, which is what leaves absent fields untouched. A
// present value of the wrong type throws the library's type error from get_to.
template <class T>
void take(const nlohmann::json& json, const char* key, T& field) {
    if (json.contains(key)) json.at(key).get_to(field);
}

}  // namespace

namespace detail_device_state {

// Scripted 0xD7 answers by name; an unknown name is an error, not the first answer.
constexpr std::pair<KeysInfoAnswer, const char*> kKeysInfoAnswers[] = {
    {KeysInfoAnswer::value, "value"},       {KeysInfoAnswer::unknown_command, "unknown_command"},
    {KeysInfoAnswer::unsupported, "unsupported"}, {KeysInfoAnswer::empty, "empty"},
    {KeysInfoAnswer::overlong, "overlong"},
};

}  // namespace detail_device_state

using detail_device_state::kKeysInfoAnswers;

// Scans the name table for the value and writes its name. A value missing from the table would
// leave json as it was, but all five enumerators are listed.
void to_json(nlohmann::json& json, KeysInfoAnswer answer) {
    for (const auto& [value, name] : kKeysInfoAnswers) {
        if (value == answer) json = name;
    }
}

// get<std::string> throws the library's type error if the value is not a string, before any name
// is compared.
void from_json(const nlohmann::json& json, KeysInfoAnswer& answer) {
    const auto name = json.get<std::string>();
    for (const auto& [value, known] : kKeysInfoAnswers) {
        if (name == known) {
            answer = value;
            return;
        }
    }
    throw std::invalid_argument("unknown 0xD7 answer \"" + name + "\"");
}

void to_json(nlohmann::json& json, const RegisterState& s) {
    json = {{"model", s.model},
            {"firmware_version", s.firmware_version},
            {"identification_version", s.identification_version},
            {"secondary_firmware_version", s.secondary_firmware_version},
            {"secondary_activated", s.secondary_activated},
            {"number", s.number},
            {"has_fiscal_storage", s.has_fiscal_storage},
            {"has_printer", s.has_printer},
            {"short_info", s.short_info},
            {"clock_offset", s.clock_offset},
            {"media", s.media},
            {"marking_supported", s.marking_supported}};
}

void from_json(const nlohmann::json& json, RegisterState& s) {
    take(json, "model", s.model);
    take(json, "firmware_version", s.firmware_version);
    take(json, "identification_version", s.identification_version);
    take(json, "secondary_firmware_version", s.secondary_firmware_version);
    take(json, "secondary_activated", s.secondary_activated);
    take(json, "number", s.number);
    take(json, "has_fiscal_storage", s.has_fiscal_storage);
    take(json, "has_printer", s.has_printer);
    take(json, "short_info", s.short_info);
    take(json, "clock_offset", s.clock_offset);
    take(json, "media", s.media);
    take(json, "marking_supported", s.marking_supported);
}

void to_json(nlohmann::json& json, const DriveDocumentState& s) {
    json = {{"ffd_current", s.ffd_current},         {"ffd_max", s.ffd_max},
            {"valid_until", s.valid_until},         {"registrations_left", s.registrations_left},
            {"shift_opened_at", s.shift_opened_at}, {"open_start_code", s.open_start_code},
            {"open_begin", s.open_begin},           {"open_data", s.open_data}};
}

void from_json(const nlohmann::json& json, DriveDocumentState& s) {
    take(json, "ffd_current", s.ffd_current);
    take(json, "ffd_max", s.ffd_max);
    take(json, "valid_until", s.valid_until);
    take(json, "registrations_left", s.registrations_left);
    take(json, "shift_opened_at", s.shift_opened_at);
    take(json, "open_start_code", s.open_start_code);
    take(json, "open_begin", s.open_begin);
    take(json, "open_data", s.open_data);
}

// JSON object keys must be strings, so each document is keyed by its number in decimal, for
// example document 17 under "17". The reader's stoul turns the key back into the map key, so the
// library's key order does not matter.
void to_json(nlohmann::json& json, const ArchiveState& s) {
    nlohmann::json documents = nlohmann::json::object();
    for (const auto& [number, d] : s.documents) {
        documents[std::to_string(number)] = {{"type", d.type},
                                             {"date_time", d.date_time},
                                             {"fiscal_sign", d.fiscal_sign},
                                             {"tlv", d.tlv},
                                             {"summary", d.summary},
                                             {"confirmed", d.confirmed},
                                             {"confirmed_at", d.confirmed_at}};
    }
    // Registrations go out as an array in vector order, so the element at index n - 1 is
    // registration n.
    nlohmann::json registrations = nlohmann::json::array();
    for (const auto& r : s.registrations) {
        registrations.push_back({{"params", r.params},
                                 {"inn", r.inn},
                                 {"work_mode", r.work_mode},
                                 {"taxation", r.taxation},
                                 {"document_number", r.document_number}});
    }
    json = {{"documents", documents}, {"registrations", registrations}};
    // The archive record form.
    json["extended_receipts_from"] = s.extended_receipts_from;
}

// Documents are merged into the map: a number present in the file replaces that entry, and entries
// the file does not mention stay.
void from_json(const nlohmann::json& json, ArchiveState& s) {
    if (json.contains("documents")) {
        for (const auto& [key, j] : json.at("documents").items()) {
            StoredDocument d;
            take(j, "type", d.type);
            take(j, "date_time", d.date_time);
            take(j, "fiscal_sign", d.fiscal_sign);
            take(j, "tlv", d.tlv);
            take(j, "summary", d.summary);
            take(j, "confirmed", d.confirmed);
            take(j, "confirmed_at", d.confirmed_at);
            // std::stoul throws std::invalid_argument on a key that is not a number, for example
            // "x1".
            s.documents[static_cast<std::uint32_t>(std::stoul(key))] = std::move(d);
        }
    }
    if (json.contains("registrations")) {
        // Entries are appended after any the vector already holds. Each entry's fields start from
        // RegistrationEntry's defaults where the file omits them.
        for (const auto& j : json.at("registrations")) {
            RegistrationEntry r;
            take(j, "params", r.params);
            take(j, "inn", r.inn);
            take(j, "work_mode", r.work_mode);
            take(j, "taxation", r.taxation);
            take(j, "document_number", r.document_number);
            s.registrations.push_back(std::move(r));
        }
    }
    // The archive record form.
    take(json, "extended_receipts_from", s.extended_receipts_from);
}

// Only the two settings are written. The read in progress, the awaited answer and the message are
// left out, so a reloaded state starts with no exchange under way.
void to_json(nlohmann::json& json, const OfdExchangeState& s) {
    json = {{"auto_confirm", s.auto_confirm}, {"transport_connected", s.transport_connected}};
}

void from_json(const nlohmann::json& json, OfdExchangeState& s) {
    take(json, "auto_confirm", s.auto_confirm);
    take(json, "transport_connected", s.transport_connected);
}

void to_json(nlohmann::json& json, const MarkingState& s) {
    // Shared by the waiting queue and the export store, which have the same record shape.
    auto list = [](const std::deque<MarkingNotification>& notifications) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& n : notifications) {
            out.push_back({{"number", n.number}, {"date_time", n.date_time}, {"bytes", n.bytes}});
        }
        return out;
    };
    // An empty answer_result is written as null, which the reader maps back to nullopt. That is
    // how a saved "use 0xB1's result" differs from a file without the key.
    json = {{"notifications", list(s.notifications)},
            {"stored", list(s.stored)},
            {"next_notification", s.next_notification},
            {"check_result", s.check_result},
            {"check_reason", s.check_reason},
            {"answer_result", s.answer_result ? nlohmann::json(*s.answer_result) : nlohmann::json()},
            {"key_server", s.key_server},
            {"key_server_answer", s.key_server_answer},
            {"key_update_status", s.key_update_status},
            {"key_status_answer", s.key_status_answer},
            {"keys_due", s.keys_due}};
}

void from_json(const nlohmann::json& json, MarkingState& s) {
    // Unlike the archive's documents, a list present in the file replaces the whole queue. An
    // absent key keeps the queue as it was.
    auto list = [&](const char* key, std::deque<MarkingNotification>& out) {
        if (!json.contains(key)) return;
        out.clear();
        for (const auto& j : json.at(key)) {
            MarkingNotification n;
            take(j, "number", n.number);
            take(j, "date_time", n.date_time);
            take(j, "bytes", n.bytes);
            out.push_back(std::move(n));
        }
    };
    list("notifications", s.notifications);
    list("stored", s.stored);
    take(json, "next_notification", s.next_notification);
    take(json, "check_result", s.check_result);
    take(json, "check_reason", s.check_reason);
    // A null value clears the override, and any other value must fit get<std::uint8_t>. A missing
    // key keeps the current override.
    if (json.contains("answer_result")) {
        const auto& result = json.at("answer_result");
        s.answer_result = result.is_null() ? std::nullopt : std::optional(result.get<std::uint8_t>());
    }
    // Both answer kinds go through from_json above, so an unknown name aborts the read with
    // std::invalid_argument. By then the earlier fields have already been changed.
    take(json, "key_server", s.key_server);
    take(json, "key_server_answer", s.key_server_answer);
    take(json, "key_update_status", s.key_update_status);
    take(json, "key_status_answer", s.key_status_answer);
    take(json, "keys_due", s.keys_due);
}

}  // namespace kkt_emulator
