#include "kkt_session/disclosure.hpp"

#include <algorithm>
#include <array>

namespace kkt_session {

namespace {

// Register configuration parameters holding secrets.
constexpr std::array<std::uint16_t, 2> kSecretParameters = {
    0x4100,  // Bluetooth PIN
    0x5100,  // Wi-Fi access point with its password
};

// Commands whose payload or answer holds document or customer data whatever their arguments.
constexpr std::array<std::uint16_t, 9> kPrivateCommands = {
    0x0702,  // fiscal drive: a data block of the open document
    0x5001,  // register: read a stored document, start
    0x5101,  // register: read a stored document, next part
    0x4502,  // fiscal drive: read an archived document, start
    0x4602,  // fiscal drive: read an archived document, next records
    0x2302,  // fiscal drive: a block of the message for the fiscal data operator (whole documents)
    0xB702,  // fiscal drive: item-wise marking data of a receipt
    0x2501,  // register: last piece of a parameter write; which parameter is not in it
    0x2003,  // printer: a text line (receipts print buyer data)
};

constexpr std::uint16_t kReadParameter = 0x2101;
constexpr std::uint16_t kWriteParameter = 0x2201;
constexpr std::uint16_t kWriteParameterFirstPiece = 0x2301;

bool names_secret_parameter(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 2) return false;
    const auto id = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
    return std::ranges::find(kSecretParameters, id) != kSecretParameters.end();
}

}  // namespace

Disclosure disclosure_of(const Request& request) {
    if (std::ranges::find(kPrivateCommands, request.command) != kPrivateCommands.end()) {
        return Disclosure::header_only;
    }
    switch (request.command) {
        case kReadParameter:
            // An empty read continues the previous one, whose parameter is not known here.
            if (request.payload.empty() || names_secret_parameter(request.payload)) return Disclosure::header_only;
            break;
        case kWriteParameter:
        case kWriteParameterFirstPiece:
            if (names_secret_parameter(request.payload)) return Disclosure::header_only;
            break;
        default:
            break;
    }
    return Disclosure::full;
}

}  // namespace kkt_session
