/*
 * Turns the emulator's whole State into JSON and back, and keeps it in a file between runs.
 * to_json writes the drive fields one by one, the parameters keyed by their decimal ids, and the
 * other sections through their own JSON conversions. state_from_json starts from a default State
 * and fills in only the keys it finds, so a partial file leaves the rest at its defaults.
 * load_state and save_state wrap these for a file, and save_state first writes a temporary sibling
 * and then renames it over the target.
 */
#include "kkt_emulator/state.hpp"

#include <fstream>
#include <system_error>

namespace kkt_emulator {

nlohmann::json to_json(const State& state) {
    const auto& fs = state.fs;
    // JSON object keys must be strings, so parameter id 1021 is stored under "1021";
    // state_from_json parses it back with stoul.
    nlohmann::json parameters = nlohmann::json::object();
    for (const auto& [id, value] : state.parameters) parameters[std::to_string(id)] = value;
    return {
        {"fs",
         {{"life_phase", fs.life_phase},
          {"current_document", fs.current_document},
          {"document_has_data", fs.document_has_data},
          {"shift_open", fs.shift_open},
          {"warning_flags", fs.warning_flags},
          {"last_document_time", fs.last_document_time},
          {"number", fs.number},
          {"last_document_number", fs.last_document_number},
          {"shift_number", fs.shift_number},
          {"receipt_number", fs.receipt_number}}},
        {"parameters", parameters},
        {"kkt", state.kkt},
        {"fs_docs", state.fs_docs},
        {"archive", state.archive},
        {"ofd", state.ofd},
        {"marking", state.marking},
    };
}

std::expected<State, std::string> state_from_json(const nlohmann::json& json) {
    State state;
    try {
        // An absent key leaves the field at its default. A present key of the wrong type throws
        // from get_to, and the catch below turns that into an error.
        auto take = [](const nlohmann::json& object, const char* key, auto& field) {
            if (object.contains(key)) object.at(key).get_to(field);
        };
        if (json.contains("fs")) {
            const auto& j = json.at("fs");
            auto& fs = state.fs;
            take(j, "life_phase", fs.life_phase);
            take(j, "current_document", fs.current_document);
            take(j, "document_has_data", fs.document_has_data);
            take(j, "shift_open", fs.shift_open);
            take(j, "warning_flags", fs.warning_flags);
            take(j, "last_document_time", fs.last_document_time);
            take(j, "number", fs.number);
            take(j, "last_document_number", fs.last_document_number);
            take(j, "shift_number", fs.shift_number);
            take(j, "receipt_number", fs.receipt_number);
        }
        take(json, "kkt", state.kkt);
        take(json, "fs_docs", state.fs_docs);
        take(json, "archive", state.archive);
        take(json, "ofd", state.ofd);
        take(json, "marking", state.marking);
        if (json.contains("parameters")) {
            for (const auto& [id, value] : json.at("parameters").items()) {
                // A key that is not a number makes stoul throw, which becomes the "bad emulator
                // state" error; each value must be an array of bytes.
                state.parameters[static_cast<std::uint16_t>(std::stoul(id))] = value.get<std::vector<std::uint8_t>>();
            }
        }
    } catch (const std::exception& e) {
        // nlohmann's exceptions derive from std::exception, so type and key errors from any
        // section end up here too.
        return std::unexpected(std::string("bad emulator state: ") + e.what());
    }
    return state;
}

std::expected<State, std::string> load_state(const std::filesystem::path& file) {
    std::ifstream in(file);
    // A file that cannot be opened, such as on a first run with no file yet, gives a default state
    // rather than an error.
    if (!in) return State{};
    try {
        // Only parse errors get the file path as a prefix; errors from state_from_json are
        // returned as they are.
        return state_from_json(nlohmann::json::parse(in));
    } catch (const std::exception& e) {
        return std::unexpected(file.string() + ": " + e.what());
    }
}

std::expected<void, std::string> save_state(const State& state, const std::filesystem::path& file) {
    // For "state.json" the temporary is "state.json.tmp" in the same directory, so the rename
    // below replaces the old file in one step and a reader sees either the old content or the new,
    // never half of it.
    auto temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << to_json(state).dump(2) << '\n';
        // The stream also fails if the temporary could not be opened at all, so this one check
        // covers both cases; the block closes the file before the rename.
        if (!out.flush()) return std::unexpected("cannot write " + temporary.string());
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    // The temporary stays on disk when the rename fails.
    if (ec) return std::unexpected("cannot replace " + file.string() + ": " + ec.message());
    return {};
}

}  // namespace kkt_emulator
