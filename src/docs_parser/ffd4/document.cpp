/*
 * Handles the FFD 1.2 envelope in both directions. parse_ffd4 validates the single-key object and
 * picks a reader from kind_readers by the index of its key in kind_keys. Document::serialize
 * writes the key of the held alternative around that record's own serialize.
 */
#include "docs_parser/ffd4/document.hpp"

#include <cstddef>
#include <optional>
#include <utility>

namespace docs_parser::ffd4 {
namespace {

using KindReader = Result<Document> (*)(const JsonValue&);

// Adapts one record type's deserialize to the common reader signature, wrapping a success in the
// Document alternative of that type and passing a read error through as it is.
template <class R>
Result<Document> read_kind(const JsonValue& body) {
  auto record = R::deserialize(body);
  if (!record) return std::unexpected(std::move(record.error()));
  return Document{std::move(*record)};
}

// By kind index, beside Document::kind_keys.
constexpr std::array<KindReader, Document::kind_keys.size()> kind_readers = {
    &read_kind<FiscalReport>, &read_kind<FiscalReportCorrection>,
    &read_kind<OpenShift>,    &read_kind<CurrentStateReport>,
    &read_kind<Receipt>,      &read_kind<ReceiptCorrection>,
    &read_kind<CloseShift>,   &read_kind<CloseArchive>,
};
// Only the counts are compared; each reader must also stay at the index of its key and of its
// variant alternative, or a key would build the wrong kind.
static_assert(std::variant_size_v<Document::variant> == Document::kind_keys.size());

}  // namespace

void Document::serialize(std::string& out) const {
  json_write::ObjectWriter envelope(out);
  auto& body = envelope.plain_key(kind_key());
  std::visit([&](const auto& record) { record.serialize(body); }, static_cast<const variant&>(*this));
  envelope.close();
}

void write_check_marking_code_result_field(json_write::ObjectWriter& object, const std::vector<std::uint8_t>& results) {
  json_write::ValueWriter<std::vector<std::uint8_t>>::write(object.plain_key("checkMarkingCodeResult"), results);
}

}  // namespace docs_parser::ffd4

namespace docs_parser {

std::expected<ffd4::Document, ParserError> parse_ffd4(const JsonValue& body) {
  const auto fail = [](std::string_view message) {
    return std::unexpected(ParserError{std::string(message), std::nullopt});
  };
  if (!body.is_object() || body.empty()) return fail(kNotAnObjectMessage);
  if (body.size() > 1) return fail(kSeveralDocumentsMessage);

  // The checks above leave exactly one member, so begin() is that member.
  const auto& [key, value] = *body.get_ref<const JsonValue::object_t&>().begin();
  for (std::size_t kind = 0; kind < ffd4::Document::kind_keys.size(); ++kind) {
    if (key != ffd4::Document::kind_keys[kind]) continue;
    auto document = ffd4::kind_readers[kind](value);
    if (!document) return std::unexpected(ParserError{std::string(kBadBodyMessage), std::move(document.error())});
    return std::move(*document);
  }
  return fail(kUnknownKindMessage);
}

}  // namespace docs_parser
