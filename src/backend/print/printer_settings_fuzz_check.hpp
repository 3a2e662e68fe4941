#pragma once
// The body of the printer_settings fuzz target, shared with the regression test that replays
// the kept inputs. It runs one stored text through the strict JSON reading and the settings
// reader and traps when a promise of either is broken.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "backend/print/printer_settings_text.hpp"
#include "docs_parser/parser_error.hpp"
#include "docs_parser/strict_json.hpp"
#include "printer/bitmap.hpp"
#include "printer/print_form_settings.hpp"

namespace backend::print::fuzz {

inline int printer_settings_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The strict reading agrees with the plain one on every text, and each repeat it reports is
  // placed by a well-formed JSON pointer. (The object it names may be gone from the value: a
  // later repeat of an outer key replaces it.)
  const auto plain = docs_parser::parse_json_text(text);
  const auto strict = docs_parser::parse_strict_json_text(text);
  if (plain.has_value() != strict.has_value()) __builtin_trap();
  if (!plain) {
    if (!(strict.error() == plain.error())) __builtin_trap();
  } else {
    if (strict->value != *plain) __builtin_trap();
    for (const auto& repeat : strict->repeated_keys) {
      try {
        (void)docs_parser::JsonValue::json_pointer(repeat.object_pointer);
      } catch (const std::exception&) {
        __builtin_trap();
      }
    }
  }

  auto settings = read_printer_settings_text(text);
  if (!settings) {
    if (settings.error().empty()) __builtin_trap();
    return 0;
  }
  // Readable settings came from an object without repeats in itself or in its fragments.
  if (!strict || strict->repeats_in("") || strict->repeats_in("/receiptTop") || strict->repeats_in("/receiptBottom")) {
    __builtin_trap();
  }
  // The JSON form of what was read reads back the same.
  auto again = read_printer_settings_text(printer::to_json(*settings).dump());
  if (!again || !(*again == *settings)) __builtin_trap();

  // The picture block is the count 2 and two records, with its digest; a failure is a picture
  // fault.
  auto attached = printer::bitmap::attach_stored_pictures(*settings);
  if (!attached) {
    if (attached.error().get<printer::Error::BitmapError>() == nullptr) __builtin_trap();
    return 0;
  }
  if (!settings->stored_pictures || settings->stored_pictures->size() < 9 || settings->stored_pictures->front() != 2) {
    __builtin_trap();
  }
  if (!settings->stored_pictures_digest || settings->stored_pictures_digest->size() != 32) __builtin_trap();
  return 0;
}

}  // namespace backend::print::fuzz
