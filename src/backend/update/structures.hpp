#pragma once
// The update state: the one record of the update subsystem that outlives a check. It is kept as
// the global setting "storage_update_state" (state.hpp loads and saves it); this header holds the
// record, its stored JSON form and the pure rules its users apply to their own loaded copy.
//
// Every field is a text. In a field that may have no value the text "null" (exactly) means none;
// a flag counts as set only when it is exactly "true". Stored form, compact, keys in this order,
// every value a JSON string:
//   {"current_version":"1.2","last_transport_error":"null","last_critical_error":"null",
//    "releases":[{"id":"42","md5":"…","version":"1.3","release_note":"…","critical":"false",
//                 "remind_later":"false"}]}

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs_parser/json_read.hpp"

namespace backend::update {

inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kTrue = "true";
inline constexpr std::string_view kFalse = "false";

// Whether a flag text is set: exactly "true".
inline bool flag_set(std::string_view flag) { return flag == kTrue; }

// One release the back office offers: its five values as the back office gave them, in that
// order, and the user's postponement.
struct UpdateStateRelease {
  std::string id;
  std::string md5;
  std::string version;
  std::string release_note;
  std::string critical;
  std::string remind_later;

  static docs_parser::Result<UpdateStateRelease> deserialize(const docs_parser::JsonValue& value);
  void serialize(std::string& out) const;
  friend bool operator==(const UpdateStateRelease&, const UpdateStateRelease&) = default;
};

// A fresh state: no current version, no failure recorded, no release.
struct UpdateState {
  std::string current_version{kNull};
  std::string last_transport_error{kNull};
  std::string last_critical_error{kNull};
  std::vector<UpdateStateRelease> releases;

  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// The stored form.
std::string write_state(const UpdateState& state);
// The stored form read back; any other text (not JSON, a key missing, a value that is no string)
// gives the reader's error text, fit for a log (values of the text are left out).
std::expected<UpdateState, std::string> read_state(std::string_view text);

// The release offered to the user: the first critical one, else the first one; none when the
// list is empty.
const UpdateStateRelease* offered_release(const UpdateState& state);
// The first release whose id is exactly `id` (same bytes, same length).
const UpdateStateRelease* find_release(const UpdateState& state, std::string_view id);

// The user postpones the release `id`: the first release of that id becomes postponed unless it
// is critical; nothing changes when it is critical or when no release has that id.
void postpone(UpdateState& state, std::string_view id);

// The five values of one release of a check's answer, in the answer's order.
struct UpdateCheckResponseRelease {
  std::string id;
  std::string md5;
  std::string version;
  std::string release_note;
  std::string critical;

  friend bool operator==(const UpdateCheckResponseRelease&, const UpdateCheckResponseRelease&) = default;
};

// Records a check's answer: the current version, and the releases in the answer's order, each
// keeping the postponement the user gave the same id before (the last of repeated ids decides),
// "false" for a release offered for the first time. Releases the answer leaves out are dropped.
void record_answer(UpdateState& state, std::string current_version, const std::vector<UpdateCheckResponseRelease>& releases);

// After an installer has been unpacked: no current version and no release until the next check.
void reset_after_install(UpdateState& state);

// What the front-end is shown.
struct UpdateInfo {
  std::optional<std::string> current_version;  // absent when the state holds "null"
  // The offered release's id read as an unsigned 32-bit number (0 when it is no such number);
  // absent when nothing is offered or the offered release is postponed.
  std::optional<std::uint32_t> last_update_id;
  std::optional<std::string> last_update_version;  // absent in the same cases
  bool critical = false;                           // the offered release is critical
  struct Update {
    std::string version;
    std::string release_note;
    friend bool operator==(const Update&, const Update&) = default;
  };
  std::vector<Update> updates;  // every release, in the state's order

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

UpdateInfo update_info_of(const UpdateState& state);

// {"currentVersion":…,"lastUpdateId":…,"lastUpdateVersion":…,"critical":…,"updates":[{"version":…,"releaseNote":…}]}
void write_json(std::string& out, const UpdateInfo& info);

// A release id read as a number: an optional "+" and one or more decimal digits, nothing else,
// at most 4294967295; 0 otherwise.
std::uint32_t release_number(std::string_view id);

}  // namespace backend::update
