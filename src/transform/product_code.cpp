/*
 * Decodes an FFD 1.05 product code. The two-byte type is looked up in a fixed table, and the value
 * must be at least as long as that row requires. The code is then built by the row's layout: a
 * six-byte big-endian number padded with zeros, with or without text after it; text straight after
 * the type; or Base64 of everything after the type.
 */
#include "transform/product_code.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "tlv/buf_reader.hpp"
#include "util/base64.hpp"

namespace transform {

namespace {

enum class Layout { unrecognised, gtin_serial, number, serial_only };

struct CodeType {
    std::uint16_t type;
    Layout layout;
    std::size_t min_length;
    std::size_t digits;  // zero padding of the number
};

constexpr std::array<CodeType, 11> kCodeTypes = {{
    {0x0000, Layout::unrecognised, 3, 0},
    {0x0002, Layout::gtin_serial, 8, 14},
    {0x0005, Layout::gtin_serial, 8, 14},
    {0x1520, Layout::gtin_serial, 8, 14},
    {0x444D, Layout::gtin_serial, 8, 14},
    {0x4508, Layout::number, 8, 8},    // EAN-8
    {0x450D, Layout::number, 8, 13},   // EAN-13
    {0x490E, Layout::number, 8, 14},   // ITF-14
    {0x5246, Layout::serial_only, 3, 0},  // fur mark
    {0xC514, Layout::serial_only, 3, 0},  // EGAIS 2.0
    {0xC51E, Layout::serial_only, 3, 0},  // EGAIS 3.0
}};

// Pads but never cuts: 42 with 8 digits gives "00000042", while 1000000000 with 8 keeps all ten
// digits.
std::string padded_number(std::uint64_t n, std::size_t digits) {
    std::string text = std::to_string(n);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

std::string text_from(std::span<const std::uint8_t> value, std::size_t offset) {
    const auto rest = value.subspan(offset);
    // A read that yields nothing gives an empty string, so the serial is still present.
    return tlv::BufReader(rest).read_string(rest.size()).value_or(std::string{});
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) { return util::base64::encode(bytes); }

std::optional<docs_parser::ffd2::ProductCode> parse_product_code(std::span<const std::uint8_t> value) {
    if (value.size() < 2) return std::nullopt;
    // The type is big-endian: the bytes 45 0D give 0x450D, which is 17677.
    const auto type = static_cast<std::uint16_t>((value[0] << 8) | value[1]);
    const auto row = std::find_if(kCodeTypes.begin(), kCodeTypes.end(),
                                  [type](const CodeType& t) { return t.type == type; });
    if (row == kCodeTypes.end() || value.size() < row->min_length) return std::nullopt;

    docs_parser::ffd2::ProductCode code;
    code.typeCode = type;
    // Only the layouts whose min_length of 8 guarantees the six bytes after the type call this.
    const auto number = [&] { return tlv::BufReader(value.subspan(2)).read_u48_be().value_or(0); };
    switch (row->layout) {
    case Layout::unrecognised:
        code.gtin = encode_base64(value.subspan(2));
        break;
    case Layout::gtin_serial:
        code.gtin = padded_number(number(), row->digits);
        // A value of exactly eight bytes leaves serialNumber absent. From a ninth byte on, the
        // rest becomes text, which may come back empty, as a lone space does in the tests.
        if (value.size() > 8) code.serialNumber = text_from(value, 8);
        break;
    case Layout::number:
        code.gtin = padded_number(number(), row->digits);
        break;
    case Layout::serial_only:
        code.serialNumber = text_from(value, 2);
        break;
    }
    return code;
}

}  // namespace transform
