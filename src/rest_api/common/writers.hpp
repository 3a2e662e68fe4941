#pragma once
// The reply writers of commands that answer with one value: the success envelope
// {"status":"ok"[,"response":…]} (compact, Cyrillic written directly), or for an error exactly
// the body of backend::response::reply (which also logs the error). Writers differ in the value
// they write and in how they write its absence.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/error.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/connection.hpp"

namespace rest_api::common {

using OfdAddress = kkt_commands::kkt::configs::OfdAddress;
using KktConnectionInfo = kkt_device::KktConnectionInfo;

// Three states: outer nothing = no "response" key; inner nothing = "response":null; an address
// = {"address":…,"port":…} with both keys always written (null when absent).
std::string write_ofd_address_reply(backend::Result<std::optional<std::optional<OfdAddress>>> result);

// Nothing: no "response" key; else the record with its present fields in order ({} when none).
std::string write_connection_info_reply(backend::Result<std::optional<KktConnectionInfo>> result);

// "response" always written: the text, or null.
std::string write_ok_reply(backend::Result<std::optional<std::string>> result);

// The text under "response"; no "response" key when absent.
std::string write_value_reply(backend::Result<std::optional<std::string>> result);

}  // namespace rest_api::common

namespace rest_api::storage_routes {

// One row of a goods dictionary. The text value and the numeric value share the key "value";
// each is written only when present.
struct DictionaryEntry {
  std::optional<std::int64_t> id;  // written as null when absent
  std::optional<std::string> text_value;
  std::optional<std::uint32_t> numeric_value;
  std::string title;
  std::optional<bool> fractional;  // left out when absent

  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// "response" always written: the number in its shortest 32-bit form with a fraction part or an
// exponent (1.0, 0.25, 1e-7), or null when absent or not finite.
std::string write_sync_state_reply(backend::Result<std::optional<float>> result);

// Nothing: no "response" key; else the entries in list order ([] when empty).
std::string write_dictionary_reply(backend::Result<std::optional<std::vector<DictionaryEntry>>> result);

}  // namespace rest_api::storage_routes
