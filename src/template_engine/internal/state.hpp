#pragma once
// What a Registry holds; shared by the registry, the resolver and the renderer.

#include <map>
#include <memory>
#include <string>

#include "template_engine/internal/ast.hpp"
#include "template_engine/registry.hpp"

namespace template_engine {

struct Registry::State {
  std::map<std::string, std::unique_ptr<internal::Template>, std::less<>> templates;
  std::map<std::string, Filter, std::less<>> filters;
  std::map<std::string, Test, std::less<>> tests;
  std::map<std::string, Escaper, std::less<>> escapers;
  Limits limits;
  bool finalized = false;
};

namespace internal {

// 1-based line and column (in code points) of byte `offset` of `source`.
std::pair<std::uint32_t, std::uint32_t> locate(std::string_view source, std::uint32_t offset);

// An error placed at `offset` of template `t`'s text.
Error error_at(const Template& t, std::uint32_t offset, ErrorKind kind, std::string message);

// Resolves every template of `state` (see Registry::finalize()).
std::expected<void, Error> resolve(Registry::State& state);

// Renders `t` (resolved) over `context`, appending to `out`.
std::expected<void, Error> render(const Limits& limits, const Template& t, const Json& context,
                                  std::string& out);

}  // namespace internal
}  // namespace template_engine
