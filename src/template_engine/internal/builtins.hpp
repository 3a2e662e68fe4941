#pragma once
// The standard filters and tests every registry starts with, and the date formatting behind
// the `date` filter.

#include <expected>
#include <string>
#include <string_view>

#include "template_engine/internal/state.hpp"

namespace template_engine::internal {

void install_standard(Registry::State& state);

// Formats a civil date-time text "YYYY-MM-DDTHH:MM:SS" (also with a space for "T", without
// seconds, with a fraction of a second, or a bare "YYYY-MM-DD") with a strftime pattern in the
// "C" locale, as written: no time-zone conversion. An error text when the date is not valid.
std::expected<std::string, std::string> format_date(std::string_view text,
                                                    std::string_view pattern);

}  // namespace template_engine::internal
