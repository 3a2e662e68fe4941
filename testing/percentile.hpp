#pragma once
// The p-th percentile (0 to 1) of measured values by nearest rank, for benchmarks and trials;
// 0 for no values.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace test_measures {

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const auto at = std::min(static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5), values.size() - 1);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

}  // namespace test_measures
