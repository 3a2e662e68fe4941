/*
 * Renders a KktCommandError in two forms by visiting its variant, with one lambda for each
 * alternative. text() gives the log and reply wording, with drive codes in hex and other numbers
 * in decimal. debug_string() names the alternative and its fields in decimal. Both visitors must
 * cover every alternative of Value, or std::visit does not compile.
 */
#include "kkt_commands/error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kkt_commands {

namespace {

// "[01 0a ff]": two lower-case digits a byte, single blanks between; "[]" when empty.
std::string bracketed_hex(const std::vector<std::uint8_t>& data) {
    // Built by hand so each byte keeps its leading zero: {1, 10, 255} gives [01 0a ff].
    std::string out = "[";
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The blank goes before each byte after the first, so none trails.
        if (i > 0) out.push_back(' ');
        fmt::format_to(std::back_inserter(out), "{:02x}", data[i]);
    }
    out.push_back(']');
    return out;
}

// Merges the lambdas into one callable whose call operators overload each other, so std::visit
// picks the one taking the held alternative.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas it is given.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string KktCommandError::text() const {
    return std::visit(
        Overloaded{
            [](const WrongResponseLength&) -> std::string { return "Ответ ККТ имеет неожиданный размер"; },
            [](const kkt_session::SessionError& e) { return e.text(); },
            [](const KktError& e) { return fmt::format("Ошибка ККТ ({})", e.reply_class); },
            [](const WriteConfigError& e) {
                return fmt::format("Ошибка при записи конфигурационного параметра ({})", e.code);
            },
            [](const FiscalStorageError& e) {
                // The message comes first, then the code as two hex digits and the bracketed
                // payload; code 2 with {1, 2} ends in (0x02, [01 02]).
                return fmt::format("{} (0x{:02x}, {})", e.message, e.code, bracketed_hex(e.data));
            },
            [](const UnexpectedFiscalStorageResponse& e) {
                return fmt::format("Неожиданный ответ ФН (0x{:02x})", e.code);
            },
            [](const FiscalStorageResponseError& e) {
                // The class-4 code is printed as received, bit 7 included.
                return fmt::format("Ошибка при ответе ФН: 0x{:02x} - {}", e.code, e.message);
            },
            [](const PrinterError& e) { return fmt::format("Ошибка принтера ({})", e.code); },
            [](const MarkingIsNotSupported&) -> std::string {
                return "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку.";
            },
        },
        value_);
}

std::string KktCommandError::debug_string() const {
    return std::visit(
        Overloaded{
            [](const WrongResponseLength&) -> std::string { return "WrongResponseLength"; },
            [](const kkt_session::SessionError& e) { return fmt::format("SessionError({})", e.debug_string()); },
            [](const KktError& e) { return fmt::format("KktError({})", e.reply_class); },
            [](const WriteConfigError& e) { return fmt::format("WriteConfigError({})", e.code); },
            [](const FiscalStorageError& e) {
                // The doubled braces print literal braces, and the payload is joined as decimals,
                // so {1, 2} gives data: [1, 2].
                return fmt::format("FiscalStorageError(FiscalStorageError {{ code: {}, message: \"{}\", data: [{}] }})",
                                   e.code, e.message, fmt::join(e.data, ", "));
            },
            [](const UnexpectedFiscalStorageResponse& e) {
                return fmt::format("UnexpectedFiscalStorageResponse({})", e.code);
            },
            [](const FiscalStorageResponseError& e) {
                return fmt::format("FiscalStorageResponseError({}, \"{}\")", e.code, e.message);
            },
            [](const PrinterError& e) { return fmt::format("PrinterError({})", e.code); },
            [](const MarkingIsNotSupported&) -> std::string { return "MarkingIsNotSupported"; },
        },
        value_);
}

}  // namespace kkt_commands
