#pragma once
// Which exchanges with the register may show their bytes in the log.
//
// Frames are logged as hex at debug level. An exchange that carries secrets or customer data is
// logged with its header and length only, in both directions: the request decides, and every
// frame of its exchange (repeated sendings, repeat requests, the answers) follows it.

#include "kkt_session/request.hpp"

namespace kkt_session {

enum class Disclosure {
    full,         // the whole body as hex
    header_only,  // the six header bytes and how many bytes were left out
};

// Secret-carrying exchanges: reads and writes of the Bluetooth PIN and Wi-Fi access-point
// parameters (and every continuation of a parameter read or write, whose parameter cannot be
// told), document data blocks, read-backs of documents from the register and from the fiscal
// drive's archive, messages for the fiscal data operator, item-wise marking data and printed
// text lines.
Disclosure disclosure_of(const Request& request);

}  // namespace kkt_session
