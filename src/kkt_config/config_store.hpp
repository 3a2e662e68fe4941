#pragma once
// The service's configuration: two files named config.toml, the defaults delivered in the
// folder "resources" and the service's own file in the data folder "data" beside it, merged into
// one table of named sections that every thread shares.
//
// The table is filled once at start-up and never read from disk again; afterwards it changes
// only through write_section, which also rewrites the data folder's file with the whole table
// (defaults included) except the unsaved sections. Sections and keys this program does not know
// stay in the table and are written back unchanged.
//
// Locking: one short lock guards the table (a lookup with its conversion, an insert, taking a
// copy) and is never held during file input or output; writers of the file are serialised by a
// lock of their own, so the file written last always holds every section written before it.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <toml++/toml.h>

#include "kkt_config/config_error.hpp"
#include "kkt_config/toml_fields.hpp"

namespace kkt_config {

// Merges `overlay` into `base`: for each key of the overlay, two tables are merged by these same
// rules at any depth, otherwise the overlay's value replaces (or adds) the base's. Keys only the
// base has stay.
void merge_tables(toml::table& base, const toml::table& overlay);

class ConfigStore {
 public:
  // An empty store. The data folder is the parent of `defaults_dir` joined with "data" ("data"
  // for the relative "resources"). `unsaved_sections` are never written to the data folder's file.
  ConfigStore(std::filesystem::path defaults_dir, std::vector<std::string> unsaved_sections);
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // Start-up: the store of `defaults_dir` with "backoffice" unsaved, both files loaded. A
  // ReadConfig failure (already logged) means the service must not start. The configuration is
  // read before logging is set up, so a failure also writes its cause into `cause` when given:
  // the file and the reader's or the parser's message ("cannot parse data/config.toml: …").
  static std::expected<std::shared_ptr<ConfigStore>, ConfigError> open(
      std::filesystem::path defaults_dir = "resources", std::string* cause = nullptr);

  // Reads "config.toml" in `folder`: nothing when the file does not exist, else its top-level
  // table, or ReadConfig (logged, and described in `cause` when given) when it cannot be read or
  // is not a UTF-8 TOML document. A leading byte-order mark is ignored.
  static std::expected<std::optional<toml::table>, ConfigError> load_file(const std::filesystem::path& folder,
                                                                          std::string* cause = nullptr);

  // Loads the defaults, then the data folder's file, merges the second over the first and makes
  // the result the table. On a failure the table is left as it was (`cause` as for load_file).
  std::expected<void, ConfigError> load(std::string* cause = nullptr);

  const std::filesystem::path& defaults_dir() const { return defaults_dir_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::vector<std::string>& unsaved_sections() const { return unsaved_sections_; }

  // A copy of the whole table.
  toml::table table() const;

  // The section `name` as a record: nothing when the table has no such section; a section of
  // the wrong shape is logged and gives DeserializationError.
  template <ReadableSection R>
  std::expected<std::optional<R>, ConfigError> read_section(std::string_view name) const {
    std::optional<R> record;
    auto found = read_node(name, [&record](const toml::node& node) -> std::expected<void, std::string> {
      auto converted = from_toml(node, std::type_identity<R>{});
      if (!converted) return std::unexpected(std::move(converted.error()));
      record = std::move(*converted);
      return {};
    });
    if (!found) return std::unexpected(found.error());
    return record;
  }

  // Replaces the section `name` with `record` as a whole and rewrites the data folder's file
  // atomically (a temporary file in the same folder, then a rename), creating the folder when it
  // is missing. When only the file could not be written (WriteConfig), the table keeps the new
  // section. SerializationError leaves everything as it was.
  template <WritableSection R>
  std::expected<void, ConfigError> write_section(std::string_view name, const R& record) {
    return write_table(name, to_toml(record));
  }

  // write_section for a section already in table form (or the reason it could not be made).
  std::expected<void, ConfigError> write_table(std::string_view name, std::expected<toml::table, std::string> section);

 private:
  template <class F>
  std::expected<bool, ConfigError> read_node(std::string_view name, F&& convert) const {
    return read_node_with(name, &convert, [](void* f, const toml::node& node) {
      return (*static_cast<std::remove_reference_t<F>*>(f))(node);
    });
  }
  using Converter = std::expected<void, std::string> (*)(void* context, const toml::node& node);
  // Under the table lock: false when the section is missing; converts it otherwise.
  std::expected<bool, ConfigError> read_node_with(std::string_view name, void* context, Converter convert) const;

  std::filesystem::path defaults_dir_;
  std::filesystem::path data_dir_;
  std::vector<std::string> unsaved_sections_;

  mutable std::mutex table_mutex_;
  toml::table table_;
  std::mutex writer_mutex_;  // one writer of the data folder's file at a time
};

}  // namespace kkt_config
