#pragma once
// The bodies of the fuzz targets, shared with the regression test that replays the kept inputs.
// Each runs one input and traps when a promise of the code under test is broken.

#include <cstddef>
#include <cstdint>

namespace printer::fuzz {

// The input is markup text: parse it; lay out and generate what parses.
int print_markup_one(const std::uint8_t* data, std::size_t size);

// The input is a BMP file: convert it (as Base64, as the settings hold it).
int bitmap_one(const std::uint8_t* data, std::size_t size);

}  // namespace printer::fuzz
