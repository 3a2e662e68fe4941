/*
 * Keeps the emulated register's commands in an ordered map from identifier to handler. standard()
 * fills a fresh table by calling each area's add function in turn, so a later area adding the same
 * identifier would replace an earlier one. unknown_command gives the answer for identifiers the
 * table lacks.
 */
#include "kkt_emulator/commands.hpp"

namespace kkt_emulator {

void CommandTable::add(std::uint16_t command, CommandHandler handler) {
    handlers_.insert_or_assign(command, std::move(handler));
}

const CommandHandler* CommandTable::find(std::uint16_t command) const {
    const auto it = handlers_.find(command);
    // Points into the map, so the pointer is only as good as the entry it names; an identifier
    // never added gives null.
    return it == handlers_.end() ? nullptr : &it->second;
}

CommandTable CommandTable::standard() {
    CommandTable table;
    add_link_commands(table);
    add_fs_status_commands(table);
    add_register_commands(table);
    add_parameter_commands(table);
    add_printer_commands(table);
    add_fs_document_commands(table);
    add_fs_archive_commands(table);
    add_fs_ofd_commands(table);
    add_fs_marking_commands(table);
    return table;
}

Reply unknown_command(const RequestFrame& request) {
    // Class byte 0x02 is the fiscal drive's: it answers with an ok reply carrying its own error
    // code, while every other class gets reply class 0x03 with code 0.
    if (request.klass() == 0x02) return Reply{kReplyOk, kFsUnknownCommand, {}};
    return Reply{kReplyUnsupported, 0, {}};
}

void add_link_commands(CommandTable& table) {
    // The register restarts and answers nothing.
    table.add(kRebootCommand, [](CommandContext& ctx) {
        // A reboot drops any document being formed, and state_changed makes the cleared fields get
        // saved.
        ctx.state.fs.current_document = 0;
        ctx.state.fs.document_has_data = false;
        ctx.state_changed = true;
        return Reply{.silent = true};
    });
}

}  // namespace kkt_emulator
