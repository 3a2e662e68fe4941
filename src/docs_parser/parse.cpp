/*
 * Maps a request body to one FFD document. parse_ffd2 checks the outer object's shape, finds its
 * only key in Document::kind_keys and calls the reader at that index, which runs the matching
 * variant alternative's deserialize and wraps a failure with its cause.
 */
#include "docs_parser/parse.hpp"

#include <utility>

namespace docs_parser {
namespace {

using ffd2::Document;

template <std::size_t Kind>
std::expected<Document, ParserError> read_kind(const JsonValue& body) {
  using Record = std::variant_alternative_t<Kind, Document::variant>;
  auto record = Record::deserialize(body);
  // The reader's error becomes the ParserError's source, under the fixed message for a bad body.
  if (!record) return std::unexpected(ParserError{std::string(kBadBodyMessage), std::move(record.error())});
  return Document(std::in_place_index<Kind>, std::move(*record));
}

using KindReader = std::expected<Document, ParserError> (*)(const JsonValue&);

// Entry i reads alternative i of Document::variant, and kind_keys[i] picks it; the static_assert
// checks only the count, not the order.
constexpr std::array<KindReader, 8> kind_readers = {&read_kind<0>, &read_kind<1>, &read_kind<2>, &read_kind<3>,
                                                    &read_kind<4>, &read_kind<5>, &read_kind<6>, &read_kind<7>};
static_assert(kind_readers.size() == std::variant_size_v<Document::variant>);

ParserError failure(std::string_view message) { return ParserError{std::string(message), std::nullopt}; }

}  // namespace

std::expected<ffd2::Document, ParserError> parse_ffd2(const JsonValue& body) {
  if (!body.is_object() || body.empty()) return std::unexpected(failure(kNotAnObjectMessage));
  if (body.size() > 1) return std::unexpected(failure(kSeveralDocumentsMessage));
  // After the two checks above, the object has exactly one member, so begin() is that member.
  const auto& [key, value] = *body.get_ref<const JsonValue::object_t&>().begin();
  for (std::size_t kind = 0; kind < Document::kind_keys.size(); ++kind) {
    if (Document::kind_keys[kind] == key) return kind_readers[kind](value);
  }
  return std::unexpected(failure(kUnknownKindMessage));
}

}  // namespace docs_parser
