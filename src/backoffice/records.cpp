/*
 * Gives each back-office record a field schema that read_record walks to fill the record from
 * JSON, and builds each record's debug text from small value formatters. Every deserialize passes
 * its schema to read_record, and only GetTokenResult reworks the error afterwards. Debug texts
 * combine value() for plain fields, quote_text for texts, hidden() or kHidden for secrets, and the
 * header's vector debug_text for nested record lists. Each schema tuple lists its fields in the
 * record's declaration order, which the header gives as the array form's order.
 */
#include "backoffice/records.hpp"

#include <fmt/format.h>

namespace backoffice {
namespace detail_records {

using docs_parser::json_read::field;
using docs_parser::json_read::Presence;

// A schema gives the record type, a name for read_record, and a tuple of fields: member pointer,
// JSON key, and Presence::required where the key must be present; every field given no Presence is
// a std::optional member.
struct GetTokenResultSchema {
  using Record = GetTokenResult;
  static constexpr std::string_view name = "GetTokenResult";
  static constexpr auto fields = std::tuple{field<&Record::sync_token>("sync_token", Presence::required)};
};

// The JSON keys are camelCase ("parentId", "purchaseCost") while the members are snake_case;
// read_record matches the key text, never the member name.
struct SyncGoodSchema {
  using Record = SyncGood;
  static constexpr std::string_view name = "SyncGood";
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id", Presence::required),
      field<&Record::parent_id>("parentId"),
      field<&Record::name>("name", Presence::required),
      field<&Record::code>("code"),
      field<&Record::barcode>("barcode"),
      field<&Record::unit>("unit"),
      field<&Record::kind>("kind"),
      field<&Record::sno>("sno"),
      field<&Record::nds>("nds"),
      field<&Record::purchase_cost>("purchaseCost"),
      field<&Record::markup>("markup"),
      field<&Record::cost>("cost"),
      field<&Record::agent>("agent"),
      field<&Record::supplier>("supplier"),
  };
};

// Only id and name are required; a group with no "parentId" reads with parent_id empty.
struct SyncGoodGroupSchema {
  using Record = SyncGoodGroup;
  static constexpr std::string_view name = "SyncGoodGroup";
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id", Presence::required),
      field<&Record::parent_id>("parentId"),
      field<&Record::name>("name", Presence::required),
  };
};

// "phones" is required even though an empty array satisfies it; "inn" may be missing or null.
struct SyncSupplierSchema {
  using Record = SyncSupplier;
  static constexpr std::string_view name = "SyncSupplier";
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id", Presence::required),
      field<&Record::name>("name", Presence::required),
      field<&Record::inn>("inn"),
      field<&Record::phones>("phones", Presence::required),
  };
};

struct SyncAgentFieldSchema {
  using Record = SyncAgentField;
  static constexpr std::string_view name = "SyncAgentField";
  static constexpr auto fields = std::tuple{
      field<&Record::name>("name", Presence::required),
      field<&Record::key>("key", Presence::required),
      field<&Record::value>("value", Presence::required),
  };
};

struct SyncAgentSchema {
  using Record = SyncAgent;
  static constexpr std::string_view name = "SyncAgent";
  // The JSON key "type" fills the member typ; "fields" must be present, and an empty list is
  // accepted.
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id", Presence::required),
      field<&Record::name>("name", Presence::required),
      field<&Record::typ>("type", Presence::required),
      field<&Record::fields>("fields", Presence::required),
  };
};

struct GoodsDictionaryUnitSchema {
  using Record = GoodsDictionaryUnit;
  static constexpr std::string_view name = "GoodsDictionaryUnit";
  // Unlike GoodsDictionary, the unit's value member is a string and its "fractional" flag is
  // required.
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id", Presence::required),
      field<&Record::key>("key", Presence::required),
      field<&Record::value>("value", Presence::required),
      field<&Record::name>("name", Presence::required),
      field<&Record::fractional>("fractional", Presence::required),
  };
};

struct GoodsDictionarySchema {
  using Record = GoodsDictionary;
  static constexpr std::string_view name = "GoodsDictionary";
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id", Presence::required),
      field<&Record::key>("key", Presence::required),
      field<&Record::value>("value", Presence::required),
      field<&Record::name>("name", Presence::required),
  };
};

struct GoodsDictionariesSchema {
  using Record = GoodsDictionaries;
  static constexpr std::string_view name = "GoodsDictionaries";
  // These keys are snake_case ("agent_types"), unlike the camelCase keys of the goods records.
  static constexpr auto fields = std::tuple{
      field<&Record::units>("units", Presence::required),
      field<&Record::kinds>("kinds", Presence::required),
      field<&Record::sno>("sno", Presence::required),
      field<&Record::nds>("nds", Presence::required),
      field<&Record::agent_types>("agent_types", Presence::required),
  };
};

struct SyncCoworkerSchema {
  using Record = SyncCoworker;
  static constexpr std::string_view name = "SyncCoworker";
  // Only "id", "accessCode", "sections" and "type" are required; every name, contact and flag
  // field may be absent.
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id", Presence::required),
      field<&Record::login>("login"),
      field<&Record::fname>("fname"),
      field<&Record::mname>("mname"),
      field<&Record::lname>("lname"),
      field<&Record::phone>("phone"),
      field<&Record::inn>("inn"),
      field<&Record::access_code>("accessCode", Presence::required),
      field<&Record::sections>("sections", Presence::required),
      field<&Record::typ>("type", Presence::required),
      field<&Record::is_internet_cashier>("isInternetCashier"),
  };
};

// A text in double quotes with backslash escapes; other characters, non-ASCII included, as they
// are.
std::string quote_text(std::string_view text) {
  std::string out;
  // Two extra bytes cover the quotes; each escape adds more bytes past this reserve.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // NUL gets its own short escape before the generic control-byte branch can see it.
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// The overload is chosen by member type: int64 ids and prices, the uint32 dictionary value, bool
// flags, and quoted strings.
std::string value(std::int64_t v) { return std::to_string(v); }
std::string value(std::uint32_t v) { return std::to_string(v); }
std::string value(bool v) { return v ? "true" : "false"; }
std::string value(const std::string& v) { return quote_text(v); }

// Wraps the inner formatter, so optional<int64_t>{5} gives "Some(5)", an optional text "x" gives
// Some("x") with quotes, and an empty optional gives "None".
template <class T>
std::string value(const std::optional<T>& v) {
  return v ? "Some(" + value(*v) + ")" : std::string("None");
}

// Lists of texts such as sections use this overload, because the header's vector template calls
// debug_text and no debug_text exists for strings.
std::string value(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += ", ";
    out += quote_text(list[i]);
  }
  return out + "]";
}

constexpr std::string_view kHidden = "****";

// Reveals only whether the value is present: "****" when set, even if empty, and None when absent.
std::string hidden(const std::optional<std::string>& v) { return v ? std::string(kHidden) : std::string("None"); }

}  // namespace detail_records

using namespace detail_records;
using docs_parser::json_read::read_record;

ReadResult<GetTokenResult> GetTokenResult::deserialize(const JsonValue& v) {
  auto record = read_record<GetTokenResultSchema>(v);
  // A record of one field says "1 element", not "1 elements".
  if (!record) return std::unexpected(docs_parser::json_read::singular_element(std::move(record.error())));
  return record;
}
// The remaining records return read_record's result, value or error, unchanged.
ReadResult<SyncGood> SyncGood::deserialize(const JsonValue& v) { return read_record<SyncGoodSchema>(v); }
ReadResult<SyncGoodGroup> SyncGoodGroup::deserialize(const JsonValue& v) { return read_record<SyncGoodGroupSchema>(v); }
ReadResult<SyncSupplier> SyncSupplier::deserialize(const JsonValue& v) { return read_record<SyncSupplierSchema>(v); }
ReadResult<SyncAgentField> SyncAgentField::deserialize(const JsonValue& v) {
  return read_record<SyncAgentFieldSchema>(v);
}
ReadResult<SyncAgent> SyncAgent::deserialize(const JsonValue& v) { return read_record<SyncAgentSchema>(v); }
ReadResult<GoodsDictionaryUnit> GoodsDictionaryUnit::deserialize(const JsonValue& v) {
  return read_record<GoodsDictionaryUnitSchema>(v);
}
ReadResult<GoodsDictionary> GoodsDictionary::deserialize(const JsonValue& v) {
  return read_record<GoodsDictionarySchema>(v);
}
ReadResult<GoodsDictionaries> GoodsDictionaries::deserialize(const JsonValue& v) {
  return read_record<GoodsDictionariesSchema>(v);
}
ReadResult<SyncCoworker> SyncCoworker::deserialize(const JsonValue& v) { return read_record<SyncCoworkerSchema>(v); }

// The record is never read, so every token prints as "****", including an empty one.
std::string debug_text(const GetTokenResult&) { return fmt::format("GetTokenResult {{ sync_token: {} }}", kHidden); }

std::string debug_text(const SyncGood& r) {
  return fmt::format(
      "SyncGood {{ id: {}, parent_id: {}, name: {}, code: {}, barcode: {}, unit: {}, kind: {}, sno: {}, nds: {}, "
      "purchase_cost: {}, markup: {}, cost: {}, agent: {}, supplier: {} }}",
      value(r.id), value(r.parent_id), value(r.name), value(r.code), value(r.barcode), value(r.unit), value(r.kind),
      value(r.sno), value(r.nds), value(r.purchase_cost), value(r.markup), value(r.cost), value(r.agent),
      value(r.supplier));
}

std::string debug_text(const SyncGoodGroup& r) {
  return fmt::format("SyncGoodGroup {{ id: {}, parent_id: {}, name: {} }}", value(r.id), value(r.parent_id),
                     value(r.name));
}

std::string debug_text(const SyncSupplier& r) {
  // A supplier's INN and phones are contact data: hidden like a customer's.
  std::string phones = "[";
  // Each phone becomes "****", so only the count shows: two phones give "[****, ****]", none gives
  // "[]".
  for (std::size_t i = 0; i < r.phones.size(); ++i) phones += (i == 0 ? "" : ", ") + std::string(kHidden);
  phones += "]";
  return fmt::format("SyncSupplier {{ id: {}, name: {}, inn: {}, phones: {} }}", value(r.id), value(r.name),
                     hidden(r.inn), phones);
}

std::string debug_text(const SyncAgentField& r) {
  return fmt::format("SyncAgentField {{ name: {}, key: {}, value: {} }}", value(r.name), value(r.key), value(r.value));
}

std::string debug_text(const SyncAgent& r) {
  // The agent's fields pass through the header's vector template, producing "[SyncAgentField { ...
  // }, ...]" in list order.
  return fmt::format("SyncAgent {{ id: {}, name: {}, typ: {}, fields: {} }}", value(r.id), value(r.name), value(r.typ),
                     debug_text(r.fields));
}

std::string debug_text(const GoodsDictionaryUnit& r) {
  return fmt::format("GoodsDictionaryUnit {{ id: {}, key: {}, value: {}, name: {}, fractional: {} }}", value(r.id),
                     value(r.key), value(r.value), value(r.name), value(r.fractional));
}

std::string debug_text(const GoodsDictionary& r) {
  return fmt::format("GoodsDictionary {{ id: {}, key: {}, value: {}, name: {} }}", value(r.id), value(r.key),
                     value(r.value), value(r.name));
}

// Each of the five lists goes through the vector template and its element's debug_text.
std::string debug_text(const GoodsDictionaries& r) {
  return fmt::format("GoodsDictionaries {{ units: {}, kinds: {}, sno: {}, nds: {}, agent_types: {} }}",
                     debug_text(r.units), debug_text(r.kinds), debug_text(r.sno), debug_text(r.nds),
                     debug_text(r.agent_types));
}

std::string debug_text(const SyncCoworker& r) {
  return fmt::format(
      "SyncCoworker {{ id: {}, login: {}, fname: {}, mname: {}, lname: {}, phone: {}, inn: {}, access_code: {}, "
      "sections: {}, typ: {}, is_internet_cashier: {} }}",
      value(r.id), value(r.login), value(r.fname), value(r.mname), value(r.lname), hidden(r.phone), hidden(r.inn),
      kHidden, value(r.sections), value(r.typ), value(r.is_internet_cashier));
}

}  // namespace backoffice
