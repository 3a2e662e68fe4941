#pragma once
// The arguments of GET /Storage/documentGetReferenceNumber/<drive number>/<document number>: the
// raw text behind the command's name (not percent-decoded), split at every "/" with empty pieces
// kept. The first piece is the fiscal drive's number as it is (possibly empty), the second the
// fiscal document number; further pieces are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace rest_api::storage_routes {

struct ReferenceArguments {
  std::string fiscal_drive_number;
  std::uint32_t fiscal_document_number = 0;

  friend bool operator==(const ReferenceArguments&, const ReferenceArguments&) = default;
};

// The text holds no "/": there is no document number.
struct NoDocumentNumber {
  friend bool operator==(const NoDocumentNumber&, const NoDocumentNumber&) = default;
};

// The second piece is no unsigned 32-bit decimal number.
struct BadDocumentNumber {
  std::string piece;

  friend bool operator==(const BadDocumentNumber&, const BadDocumentNumber&) = default;
};

using ReadReferenceArguments = std::variant<ReferenceArguments, NoDocumentNumber, BadDocumentNumber>;

// An optional "+", then one or more ASCII digits and nothing else, at most 4294967295 (leading
// zeros allowed).
std::optional<std::uint32_t> read_document_number(std::string_view piece);

ReadReferenceArguments read_reference_arguments(std::string_view arguments);

}  // namespace rest_api::storage_routes
