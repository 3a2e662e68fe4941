#pragma once
// Parses one expression from the tokens of a tag.

#include <expected>

#include "template_engine/internal/ast.hpp"
#include "template_engine/internal/tokens.hpp"

namespace template_engine::internal {

// Reads the longest expression at the cursor; `in_block` allows super().
std::expected<ExprPtr, SyntaxError> parse_expression(Tokens& tokens, bool in_block);

}  // namespace template_engine::internal
