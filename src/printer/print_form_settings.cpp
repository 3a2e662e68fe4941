/*
 * Reads and writes the JSON form of the print form settings. Small word tables map each JSON
 * string to its enum value: read_word uses them to parse, word_of to write. member() treats a
 * missing key and a null value alike, so every reader skips both. read_fragment runs the five
 * field readers and prefixes any failure with the fragment's key. to_json writes only the fields
 * that are set, and it never writes the stored-picture fields, which have no JSON form.
 */
#include "printer/print_form_settings.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "printer/formatter.hpp"

namespace printer {
namespace {

using nlohmann::json;
using Fail = std::unexpected<std::string>;

template <class E, std::size_t N>
using Words = std::array<std::pair<std::string_view, E>, N>;

constexpr Words<Font, 2> kFonts{{{"A", Font::A}, {"B", Font::B}}};
constexpr Words<Alignment, 3> kAlignments{
    {{"left", Alignment::LEFT}, {"center", Alignment::CENTER}, {"right", Alignment::RIGHT}}};
constexpr Words<ImagePosition, 2> kImagePositions{{{"before", ImagePosition::before}, {"after", ImagePosition::after}}};

// A missing key and an explicit null both give nullptr, and callers take nullptr as "leave the
// optional empty".
const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::expected<void, std::string> read_text(const json& object, std::string_view key, std::optional<std::string>& out) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_string()) return Fail("\"" + std::string(key) + "\" must be a text");
  out = value->get<std::string>();
  return {};
}

// Matching is exact and case-sensitive, so "b" is not a font. A non-string value falls through to
// the same failure as an unknown word.
template <class E, std::size_t N>
std::expected<void, std::string> read_word(const json& object, std::string_view key, const Words<E, N>& words,
                                           std::optional<E>& out) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (value->is_string()) {
    for (const auto& [word, e] : words) {
      if (value->get_ref<const std::string&>() == word) {
        out = e;
        return {};
      }
    }
  }
  std::string expected;
  // Builds the accepted list in table order. For alignments the message reads "alignment" must be
  // one of "left", "center", "right", not "middle"; dump() shows the rejected value as JSON, so a
  // number prints bare and a string keeps its quotes.
  for (const auto& [word, e] : words) expected += (expected.empty() ? "\"" : ", \"") + std::string(word) + "\"";
  return Fail("\"" + std::string(key) + "\" must be one of " + expected + ", not " + value->dump());
}

// Reverse lookup used when writing. A value missing from the table is written as the table's first
// word.
template <class E, std::size_t N>
std::string_view word_of(E e, const Words<E, N>& words) {
  for (const auto& [word, value] : words) {
    if (value == e) return word;
  }
  return words[0].first;
}

std::expected<PrintFormFragment, std::string> read_fragment(const json& value, std::string_view key) {
  if (!value.is_object()) return Fail("\"" + std::string(key) + "\" must be an object");
  PrintFormFragment fragment;
  // The braced list calls all five readers before the loop checks any result. Fields that read
  // well are assigned even when another fails, but the fragment is then discarded. The reported
  // failure is the first in key order: text, alignment, font, image, imagePosition.
  for (auto step : {read_text(value, "text", fragment.text), read_word(value, "alignment", kAlignments, fragment.alignment),
                    read_word(value, "font", kFonts, fragment.font), read_text(value, "image", fragment.image),
                    read_word(value, "imagePosition", kImagePositions, fragment.imagePosition)}) {
    if (!step) return Fail("\"" + std::string(key) + "\": " + step.error());
  }
  return fragment;
}

json fragment_json(const PrintFormFragment& fragment) {
  json out = json::object();
  if (fragment.text) out["text"] = *fragment.text;
  if (fragment.alignment) out["alignment"] = word_of(*fragment.alignment, kAlignments);
  if (fragment.font) out["font"] = word_of(*fragment.font, kFonts);
  if (fragment.image) out["image"] = *fragment.image;
  if (fragment.imagePosition) out["imagePosition"] = word_of(*fragment.imagePosition, kImagePositions);
  return out;
}

}  // namespace

// An absent globalFont counts as the normal font.
bool small_font(const PrintFormSettings& settings) { return settings.globalFont == Font::B; }

unsigned paper_width(const PrintFormSettings& settings) {
  return small_font(settings) ? formatter::kSmallFontWidth : formatter::kNormalFontWidth;
}

std::expected<PrintFormSettings, std::string> read_print_form_settings(const json& value) {
  if (!value.is_object()) return Fail("the print form settings must be an object");
  PrintFormSettings settings;
  // read_word's message already names "globalFont", so no prefix is added at the top level.
  if (auto ok = read_word(value, "globalFont", kFonts, settings.globalFont); !ok) return Fail(ok.error());
  // The pointers let one loop fill either optional member. An absent or null fragment leaves its
  // member empty.
  for (auto [key, out] : {std::pair{"receiptTop", &settings.receiptTop}, std::pair{"receiptBottom", &settings.receiptBottom}}) {
    const json* fragment = member(value, key);
    if (fragment == nullptr) continue;
    auto read = read_fragment(*fragment, key);
    if (!read) return Fail(read.error());
    *out = std::move(*read);
  }
  return settings;
}

// Only keys whose optionals are set are written, so an empty settings object gives {}.
json to_json(const PrintFormSettings& settings) {
  json out = json::object();
  if (settings.globalFont) out["globalFont"] = word_of(*settings.globalFont, kFonts);
  if (settings.receiptTop) out["receiptTop"] = fragment_json(*settings.receiptTop);
  if (settings.receiptBottom) out["receiptBottom"] = fragment_json(*settings.receiptBottom);
  return out;
}

}  // namespace printer
