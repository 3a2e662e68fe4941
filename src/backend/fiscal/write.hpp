#pragma once
// The REST document writes: a WriteDocumentRequest body (write_request.hpp) in, a reply text out.
//
//   write_document(backend, body, print)      documentWrite (print false), documentWriteAndPrint
//     takes the register lock, then dispatch_document, then the reply (operation.hpp); the lock
//     is held until the reply text is complete, so a second write reads its body only after the
//     first one's reply is written
//   dispatch_document / write_document4       read the body (unreadable: RequestJsonError
//     "Ошибка десериализации", reply 20, the reader's text in the debug log only), read the
//     document (DocsParserError, reply 20), check the drive's format (WrongFiscalStorageFfd,
//     5000), run the kind's operation. The FFD 1.2 check is skipped for a re-registration whose
//     "correctionReasonCodes" hold 21 (a move from FFD 1.05 to FFD 1.2). "items" and "rrn" go to
//     the receipts (both FFD 1.2 receipt kinds; the FFD 1.05 receipt only) and are dropped for
//     every other kind.
//
// The FFD 1.2 write's locking route is rest_api::storage_routes::write_document_v4.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/fiscal/completion.hpp"
#include "backend/fiscal/operation.hpp"

namespace backend::fiscal {

inline constexpr std::string_view kUnreadableRequest = "Ошибка десериализации";

// The whole FFD 1.05 write: lock, dispatch, reply text.
boost::asio::awaitable<std::string> write_document(Backend backend, std::string body, bool print);

// Reads, checks and runs an FFD 1.05 write. The caller holds the register lock.
boost::asio::awaitable<Ffd2Result> dispatch_document(Backend backend, std::string body, bool print);

// Reads, checks and runs an FFD 1.2 write. The caller holds the register lock.
boost::asio::awaitable<Ffd4Result> write_document4(Backend backend, std::string body, bool print);

}  // namespace backend::fiscal
