/*
 * Checks disclosure_of case by case against commands and payloads: parameter reads and writes
 * naming a secret parameter, an empty continuation read, the commands that are private whatever
 * their payload, and ordinary commands that stay fully logged. Payloads start with the parameter
 * id in little-endian order, so {0x00, 0x41} names parameter 0x4100.
 */
#include "kkt_session/disclosure.hpp"

#include <gtest/gtest.h>

namespace kkt_session {
namespace {

TEST(DisclosureOf, SecretAndCustomerDataExchangesShowHeadersOnly) {
    using D = Disclosure;
    struct Case {
        const char* name;
        std::uint16_t command;
        std::vector<std::uint8_t> payload;
        Disclosure expected;
    };
    // Each case names itself, so a failing EXPECT_EQ in the loop says which exchange was
    // misjudged. The last case uses 0x4100 under command 0x2202, which is neither parameter
    // command, so the payload is not looked at and the result stays full.
    const Case cases[] = {
        {"read Bluetooth PIN", 0x2101, {0x00, 0x41}, D::header_only},
        {"read Wi-Fi access point", 0x2101, {0x00, 0x51}, D::header_only},
        {"continue a parameter read", 0x2101, {}, D::header_only},
        {"read operator address", 0x2101, {0x00, 0xE1}, D::full},
        {"read connection media", 0x2101, {0x00, 0x13}, D::full},
        {"write Bluetooth PIN", 0x2201, {0x00, 0x41, 0x04, 0x00, '1', '2', '3', '4'}, D::header_only},
        {"write Wi-Fi, first piece", 0x2301, {0x00, 0x51, 0x10, 0x04}, D::header_only},
        {"write registration data, first piece", 0x2301, {0x00, 0xF1, 0x10, 0x04}, D::full},
        {"write, last piece", 0x2501, {0x11, 0x22}, D::header_only},
        {"write operator address", 0x2201, {0x00, 0xE1, 0x00, 0x00}, D::full},
        {"document data block", 0x0702, {0x01, 0x00}, D::header_only},
        {"register document read, start", 0x5001, {1, 0, 0, 0}, D::header_only},
        {"register document read, next", 0x5101, {0, 4, 0, 4}, D::header_only},
        {"archive document read, start", 0x4502, {1, 0, 0, 0}, D::header_only},
        {"archive document read, next", 0x4602, {}, D::header_only},
        {"item-wise marking data", 0xB702, {1}, D::header_only},
        {"operator message block", 0x2302, {0, 0, 0, 4}, D::header_only},
        {"printed text line", 0x2003, {'A'}, D::header_only},
        {"fiscal drive status", 0x3002, {}, D::full},
        {"register clock", 0x1001, {}, D::full},
        {"parameter write on the fiscal drive class is no parameter", 0x2202, {0x00, 0x41}, D::full},
    };
    for (const auto& c : cases) {
        // Request is built from command and payload alone; nothing else in it affects the
        // decision.
        EXPECT_EQ(disclosure_of(Request{c.command, c.payload}), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kkt_session
