#pragma once
// Test helpers: commands and bytes written as short hexadecimal texts, so a failing comparison
// shows the whole command list readably ("11 08", "80 1b 33 1e", "00").

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kkt_commands/print_command.hpp"

namespace printer::test {

inline std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{}{:02x}", out.empty() ? "" : " ", b);
  return out;
}

// "code data…" in hexadecimal.
inline std::vector<std::string> show(const std::vector<kkt_commands::PrintCommand>& commands) {
  std::vector<std::string> out;
  for (const auto& command : commands) {
    std::string line = fmt::format("{:02x}", command.code);
    if (!command.data.empty()) line += " " + hex(command.data);
    out.push_back(line);
  }
  return out;
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// "20 " followed by the hexadecimal bytes of an ASCII text: a text line command as show() writes it.
inline std::string text_line(std::string_view ascii) { return "20 " + hex(bytes(ascii)); }

}  // namespace printer::test
