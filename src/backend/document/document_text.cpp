/*
 * Turns JSON text into a fiscal document of either format version by parsing the JSON once and
 * then trying the two version readers in turn. read_document_text takes its order from a stored
 * hint and returns the first error. parse_request_document has no hint, tries FFD 1.2 first, logs
 * each failed attempt and yields nothing on failure. In both, the declared documentFormatVersion
 * decides which successful reading is kept.
 */
#include "backend/document/document_text.hpp"

#include <string>
#include <utility>
#include <variant>

#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/parse.hpp"
#include "util/log.hpp"

namespace backend::document {

namespace document_text_detail {

constexpr std::string_view kLogTarget = "backend::document";
constexpr std::string_view kNoDocumentMessage = "Не указан документ.";
constexpr std::uint32_t kFfd12FormatVersion = 4;

using docs_parser::ParserError;

std::expected<docs_parser::JsonValue, ParserError> read_json(std::string_view text) {
  // An empty text is refused before the JSON parser sees it and carries no cause, so it can be
  // told apart from malformed JSON.
  if (text.empty()) return std::unexpected(ParserError{std::string(kNoDocumentMessage), std::nullopt});
  auto value = docs_parser::parse_json_text(text);
  if (!value) {
    return std::unexpected(
        ParserError{std::string(docs_parser::kBadBodyMessage), ParserError::Source(std::move(value.error()))});
  }
  return std::move(*value);
}

template <class Document>
bool declares_ffd12(const Document& document) {
  return std::visit([](const auto& record) { return record.documentFormatVersion == kFfd12FormatVersion; }, document);
}

// The readers take the parsed value as it is and leave it unchanged, so a second reading of the
// same text needs no second JSON parse.
std::expected<FiscalDocument, ParserError> read_ffd12_first(const docs_parser::JsonValue& value) {
  auto ffd4 = docs_parser::parse_ffd4(value);
  if (!ffd4) return std::unexpected(std::move(ffd4.error()));
  // A successful parse that declares another version is not kept; the FFD 1.05 reading then
  // decides, and its error is returned as is.
  if (declares_ffd12(*ffd4)) return FiscalDocument(std::move(*ffd4));
  auto ffd2 = docs_parser::parse_ffd2(value);
  if (!ffd2) return std::unexpected(std::move(ffd2.error()));
  return FiscalDocument(std::move(*ffd2));
}

std::expected<FiscalDocument, ParserError> read_ffd105_first(const docs_parser::JsonValue& value) {
  auto ffd2 = docs_parser::parse_ffd2(value);
  if (!ffd2) return std::unexpected(std::move(ffd2.error()));
  // This mirrors read_ffd12_first: the FFD 1.2 reader gets the value only when the FFD 1.05
  // reading declares version 4.
  if (!declares_ffd12(*ffd2)) return FiscalDocument(std::move(*ffd2));
  auto ffd4 = docs_parser::parse_ffd4(value);
  if (!ffd4) return std::unexpected(std::move(ffd4.error()));
  return FiscalDocument(std::move(*ffd4));
}

void log_failure(std::string_view prefix, const ParserError& error) {
  auto& log = util::log::get(kLogTarget);
  // The level check avoids building the error text when debug records are off.
  if (log.should_log(spdlog::level::debug)) log.debug("{}{}", prefix, error.log_text());
}

}  // namespace document_text_detail

std::expected<FiscalDocument, docs_parser::ParserError> read_document_text(std::string_view text,
                                                                           std::optional<std::uint32_t> hint) {
  using namespace document_text_detail;
  auto value = read_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  // Only a hint of exactly 4 picks the FFD 1.2 order; an absent hint or any other number reads FFD
  // 1.05 first. For example, hint 4 with a text that declares version 2 is read twice and ends as
  // FFD 1.05.
  return hint == kFfd12FormatVersion ? read_ffd12_first(*value) : read_ffd105_first(*value);
}

std::optional<FiscalDocument> parse_request_document(std::string_view text) {
  using namespace document_text_detail;
  constexpr std::string_view kFfd12Failed = "cannot parse doc4: ";
  constexpr std::string_view kFfd105Failed = "cannot parse doc2: ";

  auto value = read_json(text);
  if (value) {
    auto ffd4 = docs_parser::parse_ffd4(*value);
    if (ffd4) {
      if (declares_ffd12(*ffd4)) return FiscalDocument(std::move(*ffd4));
      // It read as FFD 1.2 but declares FFD 1.05: the FFD 1.05 reading decides alone.
      auto ffd2 = docs_parser::parse_ffd2(*value);
      if (ffd2) return FiscalDocument(std::move(*ffd2));
      log_failure(kFfd105Failed, ffd2.error());
      return std::nullopt;
    }
    // The FFD 1.2 failure is logged, and control then falls through to the FFD 1.05 attempt below.
    log_failure(kFfd12Failed, ffd4.error());
  } else {
    // An empty or non-JSON text fails both attempts alike; each is logged.
    log_failure(kFfd12Failed, value.error());
    log_failure(kFfd105Failed, value.error());
    return std::nullopt;
  }

  auto ffd2 = docs_parser::parse_ffd2(*value);
  if (!ffd2) {
    log_failure(kFfd105Failed, ffd2.error());
    return std::nullopt;
  }
  if (!declares_ffd12(*ffd2)) return FiscalDocument(std::move(*ffd2));
  // This text failed the FFD 1.2 reader but declares version 4 to the FFD 1.05 reader, so it
  // matches neither reading and is dropped.
  util::log::get(kLogTarget).debug("error: doc with ffd4 parsed as ffd2");
  return std::nullopt;
}

}  // namespace backend::document
