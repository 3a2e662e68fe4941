/*
 * Chooses the document reader by the format version the TLV declares and wraps the parsed record
 * in the matching FiscalDocument alternative, or gives nothing when that reader fails.
 */
#include "kkt_commands/fiscal_document.hpp"

#include "transform/blocks.hpp"
#include "transform/ffd105_reader.hpp"
#include "transform/ffd12_reader.hpp"

namespace kkt_commands {

ReadDocumentResult parse_fiscal_document(std::span<const std::uint8_t> tlv) {
    constexpr std::uint32_t kFfd12 = 4;
    if (transform::ffd_version(tlv) == kFfd12) {
        if (auto document = transform::parse_document_ffd12(tlv)) return FiscalDocument(std::move(*document));
        // A failed FFD 1.2 parse gives nothing at once; the FFD 1.05 reader is not tried as well.
        return std::nullopt;
    }
    if (auto document = transform::parse_document_ffd105(tlv)) return FiscalDocument(std::move(*document));
    return std::nullopt;
}

}  // namespace kkt_commands
