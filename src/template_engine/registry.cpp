#include "template_engine/registry.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "template_engine/internal/builtins.hpp"
#include "template_engine/internal/parser.hpp"
#include "template_engine/internal/state.hpp"

namespace template_engine {

// Maps each kind to a fixed phrase; the trailing return covers a value outside the named
// enumerators.
std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::syntax: return "syntax error";
    case ErrorKind::unknown_template: return "unknown template";
    case ErrorKind::unresolved: return "unresolved name";
    case ErrorKind::absent_value: return "absent value";
    case ErrorKind::type: return "type error";
    case ErrorKind::filter: return "filter error";
    case ErrorKind::test: return "test error";
    case ErrorKind::limit: return "limit exceeded";
    case ErrorKind::not_finalized: return "registry not finalized";
    case ErrorKind::io: return "read error";
  }
  return "error";
}

std::string Error::to_string() const {
  // An error without a template name, such as one raised by finalize(), prints as "<registry>".
  std::string out = template_name.empty() ? std::string("<registry>") : template_name;
  if (line != 0) {
    out += ':';
    out += std::to_string(line);
    out += ':';
    out += std::to_string(column);
  }
  out += ": ";
  out += message;
  return out;
}

namespace internal {

// Turns a byte offset into a 1-based line and column; an offset past the end is clamped to the
// source size.
std::pair<std::uint32_t, std::uint32_t> locate(std::string_view source, std::uint32_t offset) {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(source.size()));
  std::uint32_t line = 1, column = 1;
  for (std::uint32_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

// Positions a message inside an already stored template, using that template's own source and
// name.
Error error_at(const Template& t, std::uint32_t offset, ErrorKind kind, std::string message) {
  auto [line, column] = locate(t.source, offset);
  return Error{kind, t.name, line, column, std::move(message)};
}

}  // namespace internal

// A new registry starts with the standard filters and tests installed into its fresh state.
Registry::Registry() : state_(std::make_unique<State>()) { internal::install_standard(*state_); }
Registry::~Registry() = default;
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

std::expected<void, Error> Registry::add_template(std::string name, std::string_view text) {
  auto parsed = internal::parse(name, text);
  // On a parse failure nothing is stored: the flag and any earlier template under this name stay
  // as they were, and the parser's byte offset is located within text.
  if (!parsed) {
    auto [line, column] = internal::locate(text, parsed.error().offset);
    return std::unexpected(
        Error{ErrorKind::syntax, std::move(name), line, column, std::move(parsed.error().message)});
  }
  // Clearing the flag here makes render_to refuse until finalize() has resolved the new template.
  state_->finalized = false;
  state_->templates.insert_or_assign(std::move(name), std::move(*parsed));
  return {};
}

std::expected<void, Error> Registry::add_folder(const std::filesystem::path& folder,
                                                std::string_view suffix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A path that is not a directory, or cannot be checked, adds nothing and still reports success.
  if (!fs::is_directory(folder, ec)) return {};
  std::vector<fs::path> files;
  // Unreadable subfolders are skipped instead of failing the listing; any other listing error ends
  // the loop through ec.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // A status error for one entry is ignored, and that entry counts as not a regular file.
    std::error_code type_ec;
    if (entry.is_regular_file(type_ec) && entry.path().filename().string().ends_with(suffix))
      files.push_back(entry.path());
  }
  // Files are only collected in this first pass, so a listing error returns before any template is
  // added.
  if (ec) {
    return std::unexpected(Error{ErrorKind::io, folder.string(), 0, 0,
                                 "cannot list the folder: " + ec.message()});
  }
  // Sorting by path fixes the order in which templates are added. The first file that fails stops
  // the loop, and files added before it stay in the registry.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // root/ffd4/extra.ptldrop is named "ffd4/extra.ptldrop", with "/" on every platform.
    std::string name = file.lexically_relative(folder).generic_string();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // An empty file is not streamed, since inserting a buffer that yields no characters sets
    // failbit on text; it is still added as an empty template.
    if (in.is_open() && in.peek() != std::ifstream::traits_type::eof()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
      return std::unexpected(Error{ErrorKind::io, name, 0, 0, "cannot read " + file.string()});
    }
    if (auto r = add_template(std::move(name), text.str()); !r) return r;
  }
  return {};
}

bool Registry::contains(std::string_view name) const {
  return state_->templates.find(name) != state_->templates.end();
}

namespace {

// Stores `fn` under `name`; an empty function removes the name.
template <class Map, class Fn>
void put(Map& map, std::string name, Fn fn) {
  // Erasing a name that is not present does nothing.
  if (fn) {
    map.insert_or_assign(std::move(name), std::move(fn));
  } else {
    map.erase(name);
  }
}

}  // namespace

void Registry::add_filter(std::string name, Filter filter) {
  // Each registration clears the finalized flag, so render_to refuses until finalize() runs again.
  state_->finalized = false;
  put(state_->filters, std::move(name), std::move(filter));
}

void Registry::add_test(std::string name, Test test) {
  state_->finalized = false;
  put(state_->tests, std::move(name), std::move(test));
}

void Registry::add_escaper(std::string suffix, Escaper escaper) {
  state_->finalized = false;
  put(state_->escapers, std::move(suffix), std::move(escaper));
}

// Limits leave the finalized flag alone; render_to passes their current value to each rendering.
void Registry::set_limits(const Limits& limits) { state_->limits = limits; }

std::expected<void, Error> Registry::finalize() {
  // Cleared first, so that a failed resolve leaves the registry unrenderable instead of keeping
  // the previous result.
  state_->finalized = false;
  try {
    if (auto r = internal::resolve(*state_); !r) return r;
  } catch (const std::exception& e) {
    return std::unexpected(Error{ErrorKind::unresolved, {}, 0, 0, e.what()});
  }
  state_->finalized = true;
  return {};
}

std::expected<std::string, Error> Registry::render(std::string_view name,
                                                   const nlohmann::json& context) const {
  std::string out;
  // The output is built in a local string, so on error the partial text is dropped with it.
  if (auto r = render_to(name, context, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<void, Error> Registry::render_to(std::string_view name,
                                               const nlohmann::json& context,
                                               std::string& out) const {
  if (!state_->finalized) {
    return std::unexpected(Error{ErrorKind::not_finalized, std::string(name), 0, 0,
                                 "the registry changed since it was last finalized"});
  }
  auto it = state_->templates.find(name);
  if (it == state_->templates.end()) {
    return std::unexpected(Error{ErrorKind::unknown_template, std::string(name), 0, 0,
                                 "unknown template \"" + std::string(name) + "\""});
  }
  try {
    // Any std::exception thrown while rendering is reported as a type error that names the
    // template but carries no position.
    return internal::render(state_->limits, *it->second, context, out);
  } catch (const std::exception& e) {
    return std::unexpected(Error{ErrorKind::type, std::string(name), 0, 0, e.what()});
  }
}

}  // namespace template_engine
