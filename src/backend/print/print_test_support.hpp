#pragma once
// For the printing tests: a service object with a connected cash box whose `printer_settings`
// a test sets, pictures made as BMP files, and what the emulated printer received.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backend/test_support.hpp"
#include "printer/renderer.hpp"
#include "util/base64.hpp"
#include "util/cp866.hpp"

namespace backend::print_testing {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

inline constexpr std::int64_t kCashboxId = 1;

// A TestBackend whose cash box 1 is connected (the session's part of a connect).
class PrintBackend : public testing::TestBackend {
 public:
  explicit PrintBackend(kkt_emulator::State state = {}) : TestBackend(std::move(state)) {
    exec("INSERT INTO cashbox (id, number) VALUES (1, 'SN-1')");
    backend.session->connect({kCashboxId, 0});
  }

  // Stores `text` as the cash box's `printer_settings` row, before anything has read it.
  void store_printer_settings(const std::optional<std::string>& text) {
    std::string value = "NULL";
    if (text) {
      value = "'";
      for (char c : *text) value += c == '\'' ? std::string("''") : std::string(1, c);
      value += "'";
    }
    exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'printer_settings', " + value + ")");
  }

  // A service object over the same database, register and session, printing from `templates`.
  Backend with_templates(std::shared_ptr<const template_engine::Registry> templates) {
    Backend other(std::move(templates), backend.config, kkt.device, backend.storage);
    other.session = backend.session;
    return other;
  }
};

// A registry of the given templates (name, text) alone, with the print engine's filters.
inline std::shared_ptr<const template_engine::Registry> registry_of(
    const std::vector<std::pair<std::string, std::string>>& templates) {
  std::vector<printer::renderer::BuiltinTemplate> list;
  for (const auto& [name, text] : templates) list.push_back({name, text});
  auto built = printer::renderer::init_templates("/nonexistent-template-folder", list);
  if (!built) {
    ADD_FAILURE() << built.error().to_string();
    return std::make_shared<const template_engine::Registry>();
  }
  return std::make_shared<const template_engine::Registry>(std::move(*built));
}

// A BMP file of 24 bits a pixel, `width` × `height`, every pixel black or white.
inline Bytes bmp(std::uint32_t width, std::uint32_t height, bool black = true) {
  const std::uint32_t stride = (24 * width + 31) / 32 * 4;
  const std::uint32_t offset = 14 + 40;
  Bytes b(offset + std::size_t{stride} * height, black ? 0x00 : 0xFF);
  auto put = [&b](std::size_t at, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::fill(b.begin(), b.begin() + offset, 0);
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<std::uint32_t>(b.size()), 4);
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, width, 4);
  put(22, height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  return b;
}

inline std::string bmp_base64(std::uint32_t width, std::uint32_t height, bool black = true) {
  return util::base64::encode(bmp(width, height, black));
}

// The text lines the emulated printer received, decoded from code page 866.
inline Strings printed_lines(const testing::TestBackend& tb) {
  Strings out;
  for (const auto& command : tb.kkt.state().printer.log) {
    if (command.code != 0x20) continue;
    out.push_back(util::cp866::decode(std::string(command.payload.begin(), command.payload.end())));
  }
  return out;
}

inline bool has_line_with(const Strings& lines, std::string_view text) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace backend::print_testing
