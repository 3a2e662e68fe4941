#pragma once
// Strict UTF-8 validation, as strict as the regular-expression engine's own check: overlong
// forms, surrogates, code points above U+10FFFF and truncated sequences are invalid.

#include <string_view>

namespace misc_util::internal {

bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace misc_util::internal
