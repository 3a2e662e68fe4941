#pragma once
// The records the back office sends in the "data" member of its answers: a listing page, the
// goods catalogue (goods, goods groups, suppliers, agents), the dictionaries, the coworkers with
// access to the cash box and the token of the connect answer.
//
// Every record reads itself with deserialize() by the one set of JSON reading rules of
// docs_parser/json_read.hpp: an object (keys matched exactly and visited in byte order, the last
// of repeated keys counting, unknown keys skipped) or an array of the fields in declaration order;
// strict types, null only for optional fields; the first fault ends the read. Declaration order
// below is the array form's order and the order of the debug texts.
//
// Debug texts (for trace and debug logs) are written like "SyncGood { id: 1, parent_id: None,
// name: \"Milk\", ... }": optional values as Some(...) or None, texts quoted with backslash
// escapes, lists in square brackets. Secrets never appear in them: a coworker's access code,
// phone and INN, a supplier's phones and INN and the token show as **** (absent ones as None).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "docs_parser/json_read.hpp"

namespace backoffice {

using docs_parser::JsonValue;
using docs_parser::ReadError;
template <class T>
using ReadResult = docs_parser::Result<T>;

// The payload of the connect answer: the cash box's synchronisation token (a secret).
struct GetTokenResult {
  std::string sync_token;  // "sync_token", required; may be empty

  static ReadResult<GetTokenResult> deserialize(const JsonValue& value);
  friend bool operator==(const GetTokenResult&, const GetTokenResult&) = default;
};

// One good of the catalogue; ids are the back office's.
struct SyncGood {
  std::int64_t id = 0;                          // "id", required
  std::optional<std::int64_t> parent_id;        // "parentId": the goods group holding it
  std::string name;                             // "name", required
  std::optional<std::string> code;              // "code"
  std::optional<std::string> barcode;           // "barcode"
  std::optional<std::int64_t> unit;             // "unit": a units dictionary entry
  std::optional<std::int64_t> kind;             // "kind": a kinds dictionary entry
  std::optional<std::int64_t> sno;              // "sno": a taxation systems entry
  std::optional<std::int64_t> nds;              // "nds": a VAT rates entry
  std::optional<std::int64_t> purchase_cost;    // "purchaseCost"
  std::optional<std::int64_t> markup;           // "markup"
  std::optional<std::int64_t> cost;             // "cost"
  std::optional<std::int64_t> agent;            // "agent": a SyncAgent id
  std::optional<std::int64_t> supplier;         // "supplier": a SyncSupplier id

  static ReadResult<SyncGood> deserialize(const JsonValue& value);
  friend bool operator==(const SyncGood&, const SyncGood&) = default;
};

// One goods group.
struct SyncGoodGroup {
  std::int64_t id = 0;                    // "id", required
  std::optional<std::int64_t> parent_id;  // "parentId": the enclosing group
  std::string name;                       // "name", required

  static ReadResult<SyncGoodGroup> deserialize(const JsonValue& value);
  friend bool operator==(const SyncGoodGroup&, const SyncGoodGroup&) = default;
};

// One supplier.
struct SyncSupplier {
  std::int64_t id = 0;              // "id", required
  std::string name;                 // "name", required
  std::optional<std::string> inn;   // "inn"
  std::vector<std::string> phones;  // "phones", required (may be empty)

  static ReadResult<SyncSupplier> deserialize(const JsonValue& value);
  friend bool operator==(const SyncSupplier&, const SyncSupplier&) = default;
};

// One attribute of an agent; `key` says where its value goes when stored.
struct SyncAgentField {
  std::string name;   // "name", required
  std::string key;    // "key", required
  std::string value;  // "value", required

  static ReadResult<SyncAgentField> deserialize(const JsonValue& value);
  friend bool operator==(const SyncAgentField&, const SyncAgentField&) = default;
};

// One agent.
struct SyncAgent {
  std::int64_t id = 0;                  // "id", required
  std::string name;                     // "name", required
  std::int64_t typ = 0;                 // "type", required: an agent_types entry's id
  std::vector<SyncAgentField> fields;   // "fields", required (may be empty)

  static ReadResult<SyncAgent> deserialize(const JsonValue& value);
  friend bool operator==(const SyncAgent&, const SyncAgent&) = default;
};

// One unit of measure of the dictionaries (its `value` is a text, unlike GoodsDictionary's).
struct GoodsDictionaryUnit {
  std::int64_t id = 0;      // "id", required
  std::string key;          // "key", required
  std::string value;        // "value", required
  std::string name;         // "name", required
  bool fractional = false;  // "fractional", required

  static ReadResult<GoodsDictionaryUnit> deserialize(const JsonValue& value);
  friend bool operator==(const GoodsDictionaryUnit&, const GoodsDictionaryUnit&) = default;
};

// One entry of the kinds, taxation systems, VAT rates or agent types.
struct GoodsDictionary {
  std::int64_t id = 0;      // "id", required
  std::string key;          // "key", required
  std::uint32_t value = 0;  // "value", required
  std::string name;         // "name", required

  static ReadResult<GoodsDictionary> deserialize(const JsonValue& value);
  friend bool operator==(const GoodsDictionary&, const GoodsDictionary&) = default;
};

// The dictionaries answer; all five lists required (each may be empty).
struct GoodsDictionaries {
  std::vector<GoodsDictionaryUnit> units;     // "units"
  std::vector<GoodsDictionary> kinds;         // "kinds"
  std::vector<GoodsDictionary> sno;           // "sno"
  std::vector<GoodsDictionary> nds;           // "nds"
  std::vector<GoodsDictionary> agent_types;   // "agent_types"

  static ReadResult<GoodsDictionaries> deserialize(const JsonValue& value);
  friend bool operator==(const GoodsDictionaries&, const GoodsDictionaries&) = default;
};

// One coworker with access to the cash box. `access_code` is the secret the cashier signs in
// with.
struct SyncCoworker {
  std::int64_t id = 0;                           // "id", required
  std::optional<std::string> login;              // "login"
  std::optional<std::string> fname;              // "fname"
  std::optional<std::string> mname;              // "mname"
  std::optional<std::string> lname;              // "lname"
  std::optional<std::string> phone;              // "phone"
  std::optional<std::string> inn;                // "inn"
  std::string access_code;                       // "accessCode", required
  std::vector<std::string> sections;             // "sections", required: section keys
  std::string typ;                               // "type", required: "owner" marks the owner
  std::optional<bool> is_internet_cashier;       // "isInternetCashier"

  static ReadResult<SyncCoworker> deserialize(const JsonValue& value);
  friend bool operator==(const SyncCoworker&, const SyncCoworker&) = default;
};

// One page of a listing (agents, suppliers, goods_groups, goods). The numbers are the back
// office's and are not checked against each other or against the items.
template <class T>
struct SyncPage {
  std::uint32_t page = 0;    // "page", required
  std::uint32_t onpage = 0;  // "onpage", required
  std::uint32_t total = 0;   // "total", required
  std::vector<T> items;      // "items", required (may be empty)

  static ReadResult<SyncPage> deserialize(const JsonValue& value);
  friend bool operator==(const SyncPage&, const SyncPage&) = default;
};

// --- Debug texts -------------------------------------------------------------------------------

std::string debug_text(const GetTokenResult& record);  // the token shows as "****"
std::string debug_text(const SyncGood& record);
std::string debug_text(const SyncGoodGroup& record);
std::string debug_text(const SyncSupplier& record);
// The text form of agents (byte-exact): `SyncAgent { id: 1, name: "A", typ: 2, fields:
// [SyncAgentField { name: "n", key: "k", value: "v" }] }`.
std::string debug_text(const SyncAgent& record);
std::string debug_text(const SyncAgentField& record);
std::string debug_text(const GoodsDictionaryUnit& record);
std::string debug_text(const GoodsDictionary& record);
std::string debug_text(const GoodsDictionaries& record);
std::string debug_text(const SyncCoworker& record);  // access_code, phone, inn as "****"

// "[a, b]" with each element's debug text.
template <class T>
std::string debug_text(const std::vector<T>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0) out += ", ";
    out += debug_text(records[i]);
  }
  out += "]";
  return out;
}

// "SyncPage { page: 1, onpage: 20, total: 41, items: [...] }".
template <class T>
std::string debug_text(const SyncPage<T>& page) {
  return "SyncPage { page: " + std::to_string(page.page) + ", onpage: " + std::to_string(page.onpage) +
         ", total: " + std::to_string(page.total) + ", items: " + debug_text(page.items) + " }";
}

// --- Reading pages -----------------------------------------------------------------------------

namespace detail_records {

template <class T>
struct SyncPageSchema {
  using Record = SyncPage<T>;
  static constexpr std::string_view name = "SyncPage";
  static constexpr auto fields = std::tuple{
      docs_parser::json_read::field<&Record::page>("page", docs_parser::json_read::Presence::required),
      docs_parser::json_read::field<&Record::onpage>("onpage", docs_parser::json_read::Presence::required),
      docs_parser::json_read::field<&Record::total>("total", docs_parser::json_read::Presence::required),
      docs_parser::json_read::field<&Record::items>("items", docs_parser::json_read::Presence::required),
  };
};

}  // namespace detail_records

template <class T>
ReadResult<SyncPage<T>> SyncPage<T>::deserialize(const JsonValue& value) {
  return docs_parser::json_read::read_record<detail_records::SyncPageSchema<T>>(value);
}

}  // namespace backoffice
