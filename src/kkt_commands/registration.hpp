#pragma once
// The result of a document that the fiscal drive has registered.
//
// Registration has a point of no return: the drive's acceptance of the finish command. Failures
// before it are plain errors (the document does not exist). After it the document exists under
// its number whatever happens next, so the result is a Registration: the number, the document
// when it could be read back, and the first failure of a later step (read-back, writing the
// registration parameters, printing, ...). Callers pass it upward, converting the document or
// the error as they go, so that "registered, with a problem afterwards" is never mistaken for
// "not registered".

#include <cstdint>
#include <optional>
#include <utility>

#include "kkt_commands/error.hpp"
#include "kkt_commands/fiscal_document.hpp"

namespace kkt_commands {

template <class Document, class Error>
struct Registration {
    std::uint32_t document_number = 0;     // the drive's fiscal document number
    std::optional<Document> document;      // the registered document as read back, when it was
    std::optional<Error> follow_up_error;  // the first failure after registration

    bool has_follow_up_error() const { return follow_up_error.has_value(); }

    // The same registration with the document and the error converted (to a caller's types).
    template <class D2, class E2, class FD, class FE>
    Registration<D2, E2> map(FD&& convert_document, FE&& convert_error) && {
        Registration<D2, E2> out;
        out.document_number = document_number;
        if (document) out.document = std::forward<FD>(convert_document)(std::move(*document));
        if (follow_up_error) out.follow_up_error = std::forward<FE>(convert_error)(std::move(*follow_up_error));
        return out;
    }

    friend bool operator==(const Registration&, const Registration&) = default;
};

// What the document commands give once the drive has accepted a finish.
using DocumentRegistration = Registration<FiscalDocument, KktCommandError>;

}  // namespace kkt_commands
