#pragma once
// For the tests of the counters reports and the shift's cash: the cash documents' service object
// (a fiscalised register with shift 3 open, cash box 1, its drive, the signed-in cashier), here
// also over a register whose printer refuses chosen lines; the rows, settings and printed lines
// to look at; the operations run to their results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/not_fiscal/cash_test_support.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "backend/print/print_test_support.hpp"
#include "backend/test_support.hpp"
#include "kkt_emulator/commands.hpp"
#include "util/cp866.hpp"

namespace backend::not_fiscal::shift_testing {

using namespace cash_testing;

inline constexpr std::string_view kShiftMustBeOpen = "Смена должна быть открыта.";

// The printer's text line command.
inline constexpr std::uint16_t kTextLine = 0x03 | (0x20 << 8);
// The printer's "out of paper" answer.
inline constexpr std::uint8_t kPrinterFailure = 0x04;
inline constexpr std::uint8_t kOutOfPaper = 0x02;

// The register's commands, its printer refusing (out of paper) every text line that holds `text`.
inline kkt_emulator::CommandTable printer_refusing(std::string_view text) {
  auto table = kkt_emulator::CommandTable::standard();
  const kkt_emulator::CommandHandler print_line = *table.find(kTextLine);
  table.add(kTextLine, [print_line, refused = util::cp866::encode(text)](kkt_emulator::CommandContext& ctx) {
    const auto& payload = ctx.request.payload;
    const std::string line(payload.begin(), payload.end());
    if (line.find(refused) != std::string::npos) return kkt_emulator::Reply{kPrinterFailure, kOutOfPaper, {}};
    return print_line(ctx);
  });
  return table;
}

using Lines = std::vector<std::string>;

// The cash documents' service object, here also over a register answering with `commands`.
class ShiftBackend : public CashBackend {
 public:
  explicit ShiftBackend(kkt_emulator::State state = register_state(), std::int64_t cash = 0,
                        kkt_emulator::CommandTable commands = kkt_emulator::CommandTable::standard(),
                        bool sign_in = true)
      : CashBackend(std::move(state), cash, std::move(commands), sign_in) {}

  void set_cash(std::int64_t cash) { exec("UPDATE cashbox SET cash = " + std::to_string(cash) + " WHERE id = 1"); }
  // Stores a setting of cash box 1 (before anything has read it: the session caches settings).
  void setting(std::string_view key, std::string_view value) {
    exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, '" + std::string(key) + "', '" +
         std::string(value) + "')");
  }
  // code_id|amount_cash of every stored document, oldest first.
  std::vector<std::string> codes_and_amounts() { return rows("SELECT code_id, amount_cash FROM document ORDER BY id"); }
  // The kind body of the newest document with `code` (null when there is none).
  nlohmann::json body_of(std::int32_t code) {
    const auto data = rows("SELECT data FROM document WHERE code_id = " + std::to_string(code) +
                           " ORDER BY id DESC LIMIT 1");
    if (data.empty()) return nullptr;
    const auto json = nlohmann::json::parse(data.front());
    return json.begin().value();
  }
};

// The refusals of a shift operation: its shift closed, no connection, nobody signed in.
struct ShiftRefusal {
  std::string name;
  bool shift_open;
  bool connected;
  bool signed_in;
  ErrorReply refusal;
};
inline std::vector<ShiftRefusal> shift_refusals() {
  return {
      {"shift closed", false, true, true, business(kShiftMustBeOpen)},
      {"not connected", true, false, true, business(kNotConnected)},
      {"nobody signed in", true, true, false, {11, std::string(kNotSignedIn), std::nullopt}},
  };
}

// "%d.%m.%y %H:%M" of a header's "%Y-%m-%dT%H:%M:%S".
inline std::string printed_time(const std::string& date_time) {
  return date_time.substr(8, 2) + "." + date_time.substr(5, 2) + "." + date_time.substr(2, 2) + " " +
         date_time.substr(11, 5);
}

// A printed line of the 32-character tape: `label`, then `value` flush right.
inline std::string line(const std::string& label, const std::string& value) {
  const auto width = [](const std::string& s) {
    std::size_t n = 0;
    for (const unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  return label + std::string(32 - width(label) - width(value), ' ') + value;
}

// The text lines of each printout the printer received (a printout begins with its start
// command), decoded from code page 866.
inline std::vector<Lines> printouts(const TestBackend& tb) {
  std::vector<Lines> out;
  for (const auto& command : tb.kkt.state().printer.log) {
    if (command.code == 0x00) out.emplace_back();
    if (command.code != 0x20 || out.empty()) continue;
    out.back().push_back(util::cp866::decode(std::string(command.payload.begin(), command.payload.end())));
  }
  return out;
}

// The printout whose first line is `title`; empty when there is none.
inline Lines printout_of(const TestBackend& tb, std::string_view title) {
  for (auto& lines : printouts(tb)) {
    if (!lines.empty() && lines.front() == title) return lines;
  }
  return {};
}

}  // namespace backend::not_fiscal::shift_testing
