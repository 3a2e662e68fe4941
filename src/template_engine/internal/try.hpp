#pragma once
// Early return on failure for functions that return std::expected.

// Evaluates `expr` (a std::expected); returns its error, or binds its value to `var`.
#define TE_TRY(var, expr)                                                      \
  auto var##_result = (expr);                                                  \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

// Evaluates `expr` (a std::expected<void, …>) and returns its error.
#define TE_CHECK(expr)                                            \
  do {                                                            \
    auto check_result_ = (expr);                                  \
    if (!check_result_)                                           \
      return std::unexpected(std::move(check_result_.error()));   \
  } while (false)
