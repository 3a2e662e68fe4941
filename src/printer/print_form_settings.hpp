#pragma once
// The print form settings: the font of the whole printout and the header and footer of
// receipts, as the service keeps them (JSON, every key optional):
//   {"globalFont": "A" | "B",
//    "receiptTop": <fragment>, "receiptBottom": <fragment>}
//   fragment: {"text": "lines\nseparated by line feeds", "alignment": "left" | "center" | "right",
//              "font": "A" | "B", "image": "<Base64 BMP>", "imagePosition": "before" | "after"}
// Beside them the settings carry the stored-picture block made from the two images and its
// digest, which the register device compares with the printer's before it prints a receipt.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "printer/print_line.hpp"

namespace printer {

// "A" the normal font (32 characters per line), "B" the small font (42).
enum class Font : std::uint8_t { A, B };

enum class ImagePosition : std::uint8_t { before, after };

struct PrintFormFragment {
  std::optional<std::string> text;        // printed as it is, not as markup, one command per line
  std::optional<Alignment> alignment;     // centre when absent
  std::optional<Font> font;               // "B" prints the fragment in the small font
  std::optional<std::string> image;       // Base64 BMP, stored in the printer before printing
  std::optional<ImagePosition> imagePosition;  // before the text when absent

  friend bool operator==(const PrintFormFragment&, const PrintFormFragment&) = default;
};

struct PrintFormSettings {
  std::optional<Font> globalFont;
  std::optional<PrintFormFragment> receiptTop;     // printed before the body of a receipt
  std::optional<PrintFormFragment> receiptBottom;  // printed after the body of a receipt

  // The stored-picture block (the picture count 2, then the header and the footer record, see
  // bitmap.hpp) and its MD5 as 32 lower-case hexadecimal digits; not part of the JSON form.
  std::optional<std::vector<std::uint8_t>> stored_pictures;
  std::optional<std::string> stored_pictures_digest;

  friend bool operator==(const PrintFormSettings&, const PrintFormSettings&) = default;
};

// True when the whole printout uses the small font.
bool small_font(const PrintFormSettings& settings);

// The paper width in characters: 42 for the small font, 32 otherwise.
unsigned paper_width(const PrintFormSettings& settings);

// Reads the JSON form. Unknown keys are skipped and null counts as absent; a value of the wrong
// type or an unknown word ("middle" as an alignment) fails with a message naming the key.
std::expected<PrintFormSettings, std::string> read_print_form_settings(const nlohmann::json& value);

// The JSON form: present keys only.
nlohmann::json to_json(const PrintFormSettings& settings);

}  // namespace printer
