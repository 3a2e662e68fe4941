#pragma once
// Turns a template text into its tree (unresolved: names of templates, macros, filters and tests
// are only checked by Registry::finalize()).

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "template_engine/internal/ast.hpp"
#include "template_engine/internal/lexer.hpp"

namespace template_engine::internal {

// Bounds that keep parsing and rendering recursion shallow whatever the text.
inline constexpr std::uint32_t kMaxExpressionDepth = 96;
inline constexpr std::uint32_t kMaxStatementNesting = 96;

std::expected<std::unique_ptr<Template>, SyntaxError> parse(std::string name,
                                                            std::string_view source);

}  // namespace template_engine::internal
