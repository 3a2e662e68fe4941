/*
 * Implements the update state's JSON form and the rules applied to a loaded copy. Two schema types
 * name each record's fields by member pointer and JSON key in the stored order, all required, and
 * docs_parser's read_record and write_record both work from them, so one list fixes the key order
 * and which keys must be present. read_state parses the text and then maps it to a record, passing
 * either failure on as log text. The remaining functions work on an UpdateState in memory:
 * choosing the offered release, postponing, merging a check's answer, resetting after an install,
 * and building the UpdateInfo that write_json serializes.
 */
#include "backend/update/structures.hpp"

#include <charconv>
#include <map>
#include <tuple>
#include <utility>

#include "docs_parser/json_write.hpp"
#include "docs_parser/parser_error.hpp"

namespace backend::update {
namespace detail_structures {

namespace json_read = docs_parser::json_read;
using json_read::Presence;

// The tuple order is the order keys are written. Because every field is required, a stored release
// lacking any key fails to read.
struct ReleaseSchema {
  using Record = UpdateStateRelease;
  static constexpr std::string_view name = "UpdateStateRelease";
  static constexpr auto fields = std::tuple{
      json_read::field<&UpdateStateRelease::id>("id", Presence::required),
      json_read::field<&UpdateStateRelease::md5>("md5", Presence::required),
      json_read::field<&UpdateStateRelease::version>("version", Presence::required),
      json_read::field<&UpdateStateRelease::release_note>("release_note", Presence::required),
      json_read::field<&UpdateStateRelease::critical>("critical", Presence::required),
      json_read::field<&UpdateStateRelease::remind_later>("remind_later", Presence::required),
  };
};

// Four keys, each required; "releases" holds the list of release records.
struct StateSchema {
  using Record = UpdateState;
  static constexpr std::string_view name = "UpdateState";
  static constexpr auto fields = std::tuple{
      json_read::field<&UpdateState::current_version>("current_version", Presence::required),
      json_read::field<&UpdateState::last_transport_error>("last_transport_error", Presence::required),
      json_read::field<&UpdateState::last_critical_error>("last_critical_error", Presence::required),
      json_read::field<&UpdateState::releases>("releases", Presence::required),
  };
};

// The mutable counterpart of find_release. It returns the first match, so with a duplicated id
// only the first occurrence can be postponed.
UpdateStateRelease* find_mutable(UpdateState& state, std::string_view id) {
  for (auto& release : state.releases) {
    if (release.id == id) return &release;
  }
  return nullptr;
}

}  // namespace detail_structures

docs_parser::Result<UpdateStateRelease> UpdateStateRelease::deserialize(const docs_parser::JsonValue& value) {
  return docs_parser::json_read::read_record<detail_structures::ReleaseSchema>(value);
}

void UpdateStateRelease::serialize(std::string& out) const {
  docs_parser::json_write::write_record<detail_structures::ReleaseSchema>(out, *this);
}

std::string write_state(const UpdateState& state) {
  std::string out;
  docs_parser::json_write::write_record<detail_structures::StateSchema>(out, state);
  return out;
}

std::expected<UpdateState, std::string> read_state(std::string_view text) {
  auto parsed = docs_parser::parse_json_text(text);
  // A text that is not JSON and a JSON value of the wrong shape both end up as the error's log
  // text.
  if (!parsed) return std::unexpected(parsed.error().log_text());
  auto state = docs_parser::json_read::read_record<detail_structures::StateSchema>(*parsed);
  if (!state) return std::unexpected(state.error().log_text());
  return std::move(*state);
}

const UpdateStateRelease* offered_release(const UpdateState& state) {
  for (const auto& release : state.releases) {
    // Only the exact text "true" counts, so "TRUE" is not critical.
    if (flag_set(release.critical)) return &release;
  }
  // Without a critical release the first is offered; an empty list offers nothing.
  return state.releases.empty() ? nullptr : &state.releases.front();
}

const UpdateStateRelease* find_release(const UpdateState& state, std::string_view id) {
  for (const auto& release : state.releases) {
    if (release.id == id) return &release;
  }
  return nullptr;
}

void postpone(UpdateState& state, std::string_view id) {
  auto* release = detail_structures::find_mutable(state, id);
  // Whatever remind_later held before becomes "true". A critical release is left as it is.
  if (release != nullptr && !flag_set(release->critical)) release->remind_later = kTrue;
}

void record_answer(UpdateState& state, std::string current_version, const std::vector<UpdateCheckResponseRelease>& releases) {
  state.current_version = std::move(current_version);
  // The postponements are keyed by id and filled in list order, so a later duplicate overwrites an
  // earlier one. For "2" postponed then "2" not postponed, the map holds "false". Moving the flags
  // out is harmless because state.releases is replaced at the end.
  std::map<std::string, std::string, std::less<>> postponed;
  for (auto& release : state.releases) postponed[release.id] = std::move(release.remind_later);
  std::vector<UpdateStateRelease> recorded;
  recorded.reserve(releases.size());
  for (const auto& offered : releases) {
    const auto known = postponed.find(offered.id);
    recorded.push_back(UpdateStateRelease{
        .id = offered.id,
        .md5 = offered.md5,
        .version = offered.version,
        .release_note = offered.release_note,
        .critical = offered.critical,
        .remind_later = known != postponed.end() ? known->second : std::string(kFalse),
    });
  }
  state.releases = std::move(recorded);
}

void reset_after_install(UpdateState& state) {
  // Both error fields are left as they were.
  state.current_version = kNull;
  state.releases.clear();
}

std::uint32_t release_number(std::string_view id) {
  // At most one leading '+' is stripped; the digit check that follows rejects '-', spaces and a
  // second '+', and empties such as "+".
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return 0;
  for (char c : id) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  // Digits alone can still overflow: "4294967296" gives result_out_of_range and so 0, while
  // "4294967295" fits.
  if (error != std::errc{} || end != id.data() + id.size()) return 0;
  return value;
}

UpdateInfo update_info_of(const UpdateState& state) {
  UpdateInfo info;
  // Only the exact text "null" means none, so "NULL" or an empty text is passed on as a version.
  if (state.current_version != kNull) info.current_version = state.current_version;
  if (const auto* offered = offered_release(state)) {
    // critical is taken from the offered release even when it is postponed. A postponed critical
    // release therefore shows critical true with no id or version.
    info.critical = flag_set(offered->critical);
    if (!flag_set(offered->remind_later)) {
      info.last_update_id = release_number(offered->id);
      info.last_update_version = offered->version;
    }
  }
  // updates lists every release, postponed or not.
  for (const auto& release : state.releases) info.updates.push_back({release.version, release.release_note});
  return info;
}

void write_json(std::string& out, const UpdateInfo& info) {
  namespace json_write = docs_parser::json_write;
  json_write::ObjectWriter object(out);
  // An empty optional is written as JSON null.
  json_write::ValueWriter<std::optional<std::string>>::write(object.plain_key("currentVersion"), info.current_version);
  json_write::ValueWriter<std::optional<std::uint32_t>>::write(object.plain_key("lastUpdateId"), info.last_update_id);
  json_write::ValueWriter<std::optional<std::string>>::write(object.plain_key("lastUpdateVersion"),
                                                             info.last_update_version);
  json_write::write_bool(object.plain_key("critical"), info.critical);
  // plain_key returns the output string after the key; the array is written by hand, with a comma
  // before every item but the first.
  auto& updates = object.plain_key("updates");
  updates.push_back('[');
  bool first = true;
  for (const auto& update : info.updates) {
    if (!first) updates.push_back(',');
    first = false;
    json_write::ObjectWriter item(updates);
    json_write::write_string(item.plain_key("version"), update.version);
    json_write::write_string(item.plain_key("releaseNote"), update.release_note);
    // Each item object is closed before the next comma is written.
    item.close();
  }
  updates.push_back(']');
  object.close();
}

}  // namespace backend::update
