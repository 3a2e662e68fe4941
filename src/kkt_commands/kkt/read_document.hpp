#pragma once
// Reading a registered fiscal document out of the register (0x50, then 0x51 for the rest), with
// the fiscal drive's archive as the fallback when the register cannot give it.

#include <cstdint>
#include <expected>

#include "kkt_commands/error.hpp"
#include "kkt_commands/fiscal_document.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::kkt {

// Document `number`. The register answers 0x50 with the start of the document (its outer record
// header first); the rest is asked for in parts of at most 1024 bytes until the total that header
// declares (a 16-bit sum, so the walk ends within 64 parts). A register answer with another reply
// class and code 0x50 means "no such document" (nothing); any other refusal, a start shorter
// than the header, or a refused part reads the document from the drive's archive instead.
std::expected<ReadDocumentResult, KktCommandError> read_document(kkt_session::OpenSession& session,
                                                                 std::uint32_t number);

// The name the register operations use.
inline std::expected<ReadDocumentResult, KktCommandError> command_0x50(kkt_session::OpenSession& session,
                                                                       std::uint32_t number) {
    return read_document(session, number);
}

}  // namespace kkt_commands::kkt
