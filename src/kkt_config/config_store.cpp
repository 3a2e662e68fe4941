/*
 * Keeps one merged TOML table from the defaults folder's config.toml and the data folder's
 * config.toml beside it, the data file's values winning key by key. `load` reads both and swaps
 * the merge in; `read_node_with` converts one section under the table lock; `write_table` puts a
 * section into the table and rewrites the data file from the whole table, leaving out the sections
 * marked unsaved. A mutex guards the table, and a second one runs whole writes one at a time.
 */
#include "kkt_config/config_store.hpp"

#include <sstream>
#include <system_error>

#include "kkt_config/file_io.hpp"
#include "util/log.hpp"

namespace kkt_config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "config.toml";
// The UTF-8 byte order mark, skipped because the parser does not take it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

spdlog::logger& log() { return util::log::get("kkt_config"); }

// "/opt/x/resources/" has no file name, so it first becomes "/opt/x/resources"; both forms then
// give "/opt/x/data".
fs::path data_dir_beside(const fs::path& defaults_dir) {
  fs::path folder = defaults_dir;
  if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();  // "resources/"
  return folder.parent_path() / "data";
}

// Adds the line and column when the error carries a source position.
std::string describe(const toml::parse_error& error) {
  const auto& begin = error.source().begin;
  if (!begin) return std::string(error.description());
  return fmt::format("{} (line {}, column {})", error.description(), begin.line, begin.column);
}

}  // namespace

// Nested tables merge recursively; any other value, or a table meeting a non-table, replaces the
// base's. Example: base {a = {x = 1, y = 2}} with overlay {a = {y = 3}, b = 4} gives {a = {x = 1,
// y = 3}, b = 4}.
void merge_tables(toml::table& base, const toml::table& overlay) {
  for (const auto& [key, value] : overlay) {
    auto* base_table = base.get_as<toml::table>(key);
    const auto* overlay_table = value.as_table();
    if (base_table != nullptr && overlay_table != nullptr) {
      merge_tables(*base_table, *overlay_table);
    } else {
      base.insert_or_assign(key, value);
    }
  }
}

// The data folder is derived from the member, because the parameter has already been moved from.
ConfigStore::ConfigStore(fs::path defaults_dir, std::vector<std::string> unsaved_sections)
    : defaults_dir_(std::move(defaults_dir)),
      data_dir_(data_dir_beside(defaults_dir_)),
      unsaved_sections_(std::move(unsaved_sections)) {}

// Stores made here never write the "backoffice" section to the data file; a failed load returns
// its error and no store.
std::expected<std::shared_ptr<ConfigStore>, ConfigError> ConfigStore::open(fs::path defaults_dir, std::string* cause) {
  auto store = std::make_shared<ConfigStore>(std::move(defaults_dir), std::vector<std::string>{"backoffice"});
  if (auto loaded = store->load(cause); !loaded) return std::unexpected(loaded.error());
  return store;
}

// Gives no table for an absent file, and ReadConfig for a file that exists but cannot be read or
// parsed, with the reason logged and copied to `cause` when one is given.
std::expected<std::optional<toml::table>, ConfigError> ConfigStore::load_file(const fs::path& folder,
                                                                              std::string* cause) {
  const fs::path path = folder / kFileName;
  std::error_code status_error;
  (void)fs::status(path, status_error);
  if (status_error) return std::nullopt;  // no file (or nothing that can be looked at)

  auto bytes = read_file(path);
  if (!bytes) {
    log().warn("cannot read config file: {}", bytes.error());
    if (cause) *cause = "cannot read " + path.string() + ": " + bytes.error();
    return std::unexpected(ConfigError::ReadConfig);
  }
  std::string_view document = *bytes;
  if (document.starts_with(kByteOrderMark)) document.remove_prefix(kByteOrderMark.size());
  std::string why;
  // `toml::parse` reports a syntax error by throwing, so both failures are caught here and given
  // one warning and one error.
  try {
    return toml::parse(document, path.string());
  } catch (const toml::parse_error& error) {
    why = describe(error);
  } catch (const std::exception& error) {  // allocation failure and the like
    why = error.what();
  }
  log().warn("cannot parse config file: {}", why);
  if (cause) *cause = "cannot parse " + path.string() + ": " + why;
  return std::unexpected(ConfigError::ReadConfig);
}

// The defaults are read first; any read failure returns at once and leaves the current table
// untouched. When neither file exists the table also keeps what it had.
std::expected<void, ConfigError> ConfigStore::load(std::string* cause) {
  auto defaults = load_file(defaults_dir_, cause);
  if (!defaults) return std::unexpected(defaults.error());
  auto own = load_file(data_dir_, cause);
  if (!own) return std::unexpected(own.error());

  std::optional<toml::table> merged;
  if (*defaults && *own) {
    merge_tables(**defaults, **own);
    merged = std::move(*defaults);
  } else if (*defaults) {
    merged = std::move(*defaults);
  } else if (*own) {
    merged = std::move(*own);
  }
  // Only the swap holds the lock, so readers wait for no file work.
  if (merged) {
    std::lock_guard lock(table_mutex_);
    table_ = std::move(*merged);
  }
  return {};
}

// Returns a copy, so the caller holds no reference into the guarded table.
toml::table ConfigStore::table() const {
  std::lock_guard lock(table_mutex_);
  return table_;
}

// Gives false for an absent section, true once `convert` has filled `context`, and
// DeserializationError otherwise. The conversion runs under the lock because the node lives in the
// table, and the warning is logged after the lock is released.
std::expected<bool, ConfigError> ConfigStore::read_node_with(std::string_view name, void* context,
                                                             Converter convert) const {
  std::expected<void, std::string> converted;
  {
    std::lock_guard lock(table_mutex_);
    const toml::node* node = table_.get(name);
    if (node == nullptr) return false;
    converted = convert(context, *node);
  }
  if (!converted) {
    log().warn("cannot deserialize config table '{}': {}", name, converted.error());
    return std::unexpected(ConfigError::DeserializationError);
  }
  return true;
}

// The in-memory table takes the new section before the file is written, so a later failure to
// create the folder or write the file still leaves the section readable from the store.
std::expected<void, ConfigError> ConfigStore::write_table(std::string_view name,
                                                          std::expected<toml::table, std::string> section) {
  if (!section) {
    log().warn("cannot serialize config table '{}': {}", name, section.error());
    return std::unexpected(ConfigError::SerializationError);
  }

  std::lock_guard writer(writer_mutex_);
  {
    std::lock_guard lock(table_mutex_);
    table_.insert_or_assign(name, std::move(*section));
  }

  std::error_code dir_error;
  if (!fs::is_directory(data_dir_, dir_error)) {
    fs::create_directories(data_dir_, dir_error);
    if (dir_error) {
      log().warn("cannot create dir: {}: {}", data_dir_.string(), dir_error.message());
      return std::unexpected(ConfigError::WriteConfig);
    }
  }

  // The unsaved sections are removed from a copy, so they stay readable in memory but never reach
  // the data file.
  toml::table copy = table();
  for (const auto& unsaved : unsaved_sections_) copy.erase(unsaved);

  std::string text;
  try {
    std::ostringstream out;
    out << toml::toml_formatter(copy, toml::toml_formatter::default_flags & ~toml::format_flags::indentation);
    text = std::move(out).str();
    // The file always ends with a line end, unless it is empty.
    if (!text.empty() && !text.ends_with('\n')) text.push_back('\n');
  } catch (const std::exception& error) {
    log().warn("cannot serialize config: {}", error.what());
    return std::unexpected(ConfigError::WriteConfig);
  }

  if (auto written = replace_file(data_dir_ / kFileName, text); !written) {
    log().warn("cannot write config: {}", written.error());
    return std::unexpected(ConfigError::WriteConfig);
  }
  return {};
}

}  // namespace kkt_config
