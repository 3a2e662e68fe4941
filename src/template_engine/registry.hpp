#pragma once
// The template registry: parses Jinja-style templates, resolves imports and inheritance once,
// then renders them over a JSON context from any number of threads.
//
// Usage:
//   template_engine::Registry registry;
//   registry.add_template("dictionary.ptl", dictionary_text);          // parse errors here
//   registry.add_template("receipt.ptl", receipt_text);
//   registry.add_filter("sum", sum_filter);
//   registry.add_escaper("ptl", double_tildes);
//   registry.finalize();                                                // imports, names, ...
//   auto text = registry.render("receipt.ptl", context);               // thread-safe, const
//
// The language, in short:
//   {{ expr }} output, {% statement %}, {# comment #}; a "-" just inside any delimiter trims the
//   white space (space, tab, CR, LF, VT, FF) of the text on that side up to the next tag.
//   Nothing else is trimmed. A comment or a raw tag is a node of its own: a trim stops at it.
//   Statements: if/elif/else/endif; for x in seq / for k, v in obj, optional else, endfor, with
//   loop.index, loop.index0, loop.first, loop.last, loop.length; macro name(a, b=value) …
//   endmacro [name]; import "t" as ns; extends "t"; block name … endblock [name] with super();
//   raw … endraw.
//   Expressions: literals ("text", 'text', 12, 1.5, true, false, [a, b]), lookups a.b, a[0],
//   a["k"], a.0; not, and, or (short-circuit, yield booleans); == != < > <= >=; in, not in;
//   + and - (integers stay integers, overflow is an error); ~ joins printed texts; tests
//   `x is [not] name(args…)`; filters `x | name(arg=value, …)`; macro calls ns::m(p=value, …),
//   self::m(…) or m(…) for a macro of the template the call is written in.
//   Truth: absent, false, 0, 0.0, "", [], {} and null are false. An absent key is false in a
//   condition and in not/and/or, and passes `defined`, `undefined` and `default`; printing,
//   comparing, computing with, iterating, filtering or passing an absent key is an error.
//   Printing: texts as they are, integers in decimal, floats in the shortest decimal form that
//   reads back the same, without exponent and without ".0" (2.0 → "2"), true/false, null as
//   nothing, arrays and objects as compact JSON.
//   Macros see only their parameters; a default value sees the parameters before it.
//   Inheritance: a template with `extends` renders its parent's text (up to the root), each
//   block replaced by the most derived definition; its own text outside blocks is not printed.
//   Names in a block body (imports, sibling macros) are those of the template it is written in.
//   Macro output and `safe` values are never escaped; every other printed value goes through
//   the escaper chosen by the name of the template passed to render().

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "template_engine/error.hpp"

namespace template_engine {

// A filter: the value left of "|" and its named arguments as a JSON object (empty when none).
// A returned text becomes the error message. Called concurrently from rendering threads.
using Filter = std::function<std::expected<nlohmann::json, std::string>(
    const nlohmann::json& value, const nlohmann::json& args)>;

// A test: the tested value (nullptr when the key is absent) and its arguments as a JSON array.
// A returned text becomes the error message. Called concurrently from rendering threads.
using Test = std::function<std::expected<bool, std::string>(const nlohmann::json* value,
                                                            const nlohmann::json& args)>;

// An escape function: appends `text`, escaped, to `out`.
using Escaper = std::function<void(std::string_view text, std::string& out)>;

// Bounds of one rendering; they stop runaway templates (deep macro recursion, huge loops).
struct Limits {
  std::uint32_t max_macro_depth = 64;
  std::size_t max_output_bytes = std::size_t{64} << 20;
  std::uint64_t max_steps = 50'000'000;  // nodes rendered plus macro calls
};

class Registry {
 public:
  // A registry with the standard filters (date, default, safe, join, length, trim) and tests
  // (defined, undefined, containing, starting_with, ending_with, string, number).
  Registry();
  ~Registry();
  Registry(Registry&&) noexcept;
  Registry& operator=(Registry&&) noexcept;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Parses `text` and stores it under `name`, replacing a template of the same name. Errors
  // name the template, the line and the column. Needs a new finalize() before rendering.
  std::expected<void, Error> add_template(std::string name, std::string_view text);

  // Adds every regular file below `folder` whose name ends in `suffix`, named by its path
  // relative to `folder` with "/" separators. A missing folder adds nothing.
  std::expected<void, Error> add_folder(const std::filesystem::path& folder,
                                        std::string_view suffix);

  bool contains(std::string_view name) const;

  // Registers or replaces a filter or test (an empty function removes it). "default", "safe",
  // "defined" and "undefined" are part of the language and cannot be replaced. Needs a new
  // finalize() before rendering.
  void add_filter(std::string name, Filter filter);
  void add_test(std::string name, Test test);

  // Output of templates whose name ends in `suffix` goes through `escaper` (the longest
  // matching suffix wins; an empty function removes the suffix). The escaper is called once per
  // printed value. Needs a new finalize() before rendering.
  void add_escaper(std::string suffix, Escaper escaper);

  void set_limits(const Limits& limits);

  // Resolves inheritance, imports, macro calls, filters and tests of every template. Must be
  // called after the last change and before render(); not concurrently with anything else.
  std::expected<void, Error> finalize();

  // Renders template `name` over `context` (an object whose members are the top-level
  // names). Const and reentrant: any number of threads may render at once.
  std::expected<std::string, Error> render(std::string_view name,
                                           const nlohmann::json& context) const;
  // The same, appending to `out` (which keeps what was written up to an error).
  std::expected<void, Error> render_to(std::string_view name, const nlohmann::json& context,
                                       std::string& out) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace template_engine
