#pragma once
// The fiscal drive's answer codes and their Russian texts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kkt_commands {

// The message of a code that has no entry of its own.
inline constexpr std::string_view kUnknownFsAnswerCode = "ФН вернул неизвестный код ответа";

// True for the success codes 0x00, 0x20 and 0x30; bit 7 of `code` is ignored.
bool is_fs_success(std::uint8_t code);

// The meaning of a fiscal-drive answer code (bit 7 cleared); nullopt for the success codes and
// for codes without an entry (those read as kUnknownFsAnswerCode).
std::optional<std::string_view> fs_answer_code_message(std::uint8_t code);

// The meaning of an answer code that comes with reply class 4: the register's own exchange with
// its fiscal drive failed. Codes other than 0x21, 0x22 and 0x23 read as "другая ошибка".
std::string_view fs_link_message(std::uint8_t code);

}  // namespace kkt_commands
