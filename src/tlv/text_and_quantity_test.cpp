// The record writers take shortcuts for common texts and quantities; these tests hold them to the
// plain definitions: text is util::cp866::encode of the text (guillemets as '"' in variable-length
// texts), and a quantity's decimal count is that of its shortest plain decimal form.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tlv/buf_reader.hpp"
#include "tlv/tag_writer.hpp"
#include "util/cp866.hpp"

namespace {

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
        s.replace(i, from.size(), to);
    return s;
}

std::string value_of(const tlv::BufWriter& w) {
    const auto b = w.bytes().subspan(4);
    return std::string(b.begin(), b.end());
}

// Pieces of well-formed and ill-formed UTF-8 that random texts are made of.
const std::vector<std::string> kPieces = {
    "a", "Z", " ", "0", "\x7F", "\t", "А", "Я", "а", "п", "р", "я", "Ё", "ё", "Є", "№", "°", "\u00A0",
    "«", "»", "€", "\xF0\x9F\x98\x80", "\xD0", "\xD1", "\xD0\x80", "\xD1\x90", "\xD0\xC0", "\x80", "\xBF",
    "\xC2", "\xC2\xAB\xAB", "\xE2\x82", "\xE0\x80\x80", "\xED\xA0\x80", "\xFF", "\xD1\xD0\x90", "\xC0\xAF",
};

TEST(TextWriters, MatchTheCodePageConversion) {
    // Every character up to U+04FF, one at a time and between letters.
    for (char32_t cp = 1; cp < 0x500; ++cp) {
        std::u32string one(1, cp);
        std::string utf8;
        if (cp < 0x80) {
            utf8 = std::string(1, static_cast<char>(cp));
        } else {
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
        for (const std::string& text : {utf8, "x" + utf8 + "Жy"}) {
            tlv::BufWriter w;
            tlv::write_string_tag(w, 1, text);
            const auto expected = util::cp866::encode(replace_all(replace_all(text, "«", "\""), "»", "\""));
            ASSERT_EQ(value_of(w), expected) << static_cast<std::uint32_t>(cp);
        }
    }
    std::mt19937 rng(866);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) text += kPieces[rng() % kPieces.size()];
        tlv::BufWriter variable;
        tlv::write_string_tag(variable, 1, text);
        ASSERT_EQ(value_of(variable), util::cp866::encode(replace_all(replace_all(text, "«", "\""), "»", "\"")))
            << text;

        const std::size_t width = rng() % 8;
        tlv::BufWriter fixed;
        tlv::write_fixed_string_tag(fixed, 1, text, width);
        std::string expected = util::cp866::encode(text).substr(0, width);
        expected.resize(width, ' ');
        ASSERT_EQ(value_of(fixed), expected) << text;
    }
}

// The quantity rule spelled out: decimals of the shortest plain form, N = x * 10^p rounded.
std::pair<std::uint8_t, std::uint64_t> reference_fvln(double x) {
    char text[1100];
    const auto res = std::to_chars(std::begin(text), std::end(text), x, std::chars_format::fixed);
    const std::string shown(text, res.ptr);
    const auto dot = shown.find('.');
    const auto saturate = [](double v) -> std::uint64_t {
        if (!(v > 0)) return 0;
        if (v >= 18446744073709551616.0) return UINT64_MAX;
        return static_cast<std::uint64_t>(v);
    };
    if (dot == std::string::npos) return {0, saturate(x)};
    const std::size_t p = shown.size() - dot - 1;
    if (p > 255) return {0, 0};
    return {static_cast<std::uint8_t>(p), saturate(std::round(x * std::pow(10.0, static_cast<double>(p))))};
}

void expect_quantity(double x) {
    tlv::BufWriter w;
    tlv::write_fvln_tag(w, x);
    tlv::BufReader r(w.bytes());
    ASSERT_EQ(r.read_u16().value(), 1023);
    const auto len = r.read_u16().value();
    ASSERT_EQ(len, r.remaining());
    const auto places = r.read_u8().value();
    const auto n = r.read_vln(len - 1u).value();
    const auto [ref_places, ref_n] = reference_fvln(x);
    ASSERT_EQ(places, ref_places) << x;
    ASSERT_EQ(n, ref_n) << x;
}

TEST(QuantityWriter, DecimalCountIsThatOfTheShortestForm) {
    for (double x : {0.0, -0.0, 1.0, 0.5, 1.005, 0.1 + 0.2, 2.675, 1e-7, 123456.789, 0.333, 1e15 + 0.5,
                     9007199254740991.0, 9007199254740993.0, 1e300, 5e-324, -2.5, 0.000001, 0.0000015,
                     std::nan(""), double(INFINITY), -double(INFINITY)})
        expect_quantity(x);

    std::mt19937_64 rng(1023);
    for (int i = 0; i < 50000; ++i) {
        const int k = static_cast<int>(rng() % 10);
        const double m = static_cast<double>(rng() % 100000000);
        expect_quantity(m / std::pow(10.0, k));
        expect_quantity(m * std::pow(10.0, -k));
        // Any double in a wide range of magnitudes.
        std::uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any) && std::fabs(any) < 1e12 && std::fabs(any) > 1e-12) expect_quantity(any);
    }
}

}  // namespace
