#pragma once
// Widths in bytes of the fixed-width texts that the drive's documents and archive answers hold,
// shared by the writers that pad them and the readers that cut them out.

#include <cstddef>

namespace transform {

inline constexpr std::size_t kInnWidth = 12;     // a taxpayer number
inline constexpr std::size_t kRegIdWidth = 20;   // the register's registration number
inline constexpr std::size_t kCountryWidth = 3;  // a country of origin code

}  // namespace transform
