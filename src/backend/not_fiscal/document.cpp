/*
 * Reads and writes the non-fiscal documents as kind-tagged JSON. `from_json` parses the text
 * strictly and takes its single top-level member. It finds that member's name in `kKindNames` and
 * calls the reader at the same index in `kKindReaders`. That reader, `read_kind`, first refuses
 * repeated keys that would matter, then reads the body's own schema and the header schema from the
 * same object. `to_json` writes the header fields and then the body fields into one object under
 * the kind's name. The schema structs are the single list of keys, used both for reading and for
 * the repeat checks.
 */
#include "backend/not_fiscal/document.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "docs_parser/strict_json.hpp"

namespace backend::not_fiscal {

// Named, not unnamed: the backend library may be compiled as one translation unit.
namespace detail_document {

using docs_parser::JsonValue;
using docs_parser::ReadError;
using docs_parser::Status;
using docs_parser::json_read::field;
using docs_parser::json_read::Presence;
using Failure = std::unexpected<std::string>;

// "code" is the one signed 32-bit field; the generic readers stop at 64 bits.
Status read_code(const JsonValue& value, std::optional<std::int32_t>& out) {
  // A null "code" clears the value and succeeds, so `"code":null` reads the same as no code at
  // all.
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_number_integer()) return std::unexpected(ReadError::invalid_type(value, "i32"));
  constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
  constexpr auto highest = std::numeric_limits<std::int32_t>::max();
  // An unsigned integer only needs checking against the top of the range: 2147483647 reads,
  // 2147483648 fails. A signed one is checked at both ends, so -2147483649 fails.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(highest)) return std::unexpected(ReadError::invalid_value(value, "i32"));
    out = static_cast<std::int32_t>(number);
    return {};
  }
  const auto number = value.get<std::int64_t>();
  if (number < lowest || number > highest) return std::unexpected(ReadError::invalid_value(value, "i32"));
  out = static_cast<std::int32_t>(number);
  return {};
}

// The header's keys, in header order; they stand among the body's own keys in the JSON form.
struct HeaderSchema {
  using Record = NotFiscalHeader;
  static constexpr std::string_view name = "NotFiscalHeader";
  // Each entry ties a record member to its JSON key. "code" alone passes its own reader,
  // `read_code`, instead of the default one.
  static constexpr auto fields = std::tuple{
      field<&Record::code, &read_code>("code"),
      field<&Record::version>("version"),
      field<&Record::date_time>("dateTime"),
      field<&Record::fiscal_drive_number>("fiscalDriveNumber"),
      field<&Record::kkt_reg_id>("kktRegId"),
      field<&Record::user>("user"),
      field<&Record::user_inn>("userInn"),
      field<&Record::operator_name>("operator"),
      field<&Record::operator_inn>("operatorInn"),
      field<&Record::shift_number>("shiftNumber"),
  };
};

struct CashSchema {
  using Record = CashBody;
  static constexpr std::string_view name = "CashBody";
  // Only "amount" is marked required in the cash body.
  static constexpr auto fields = std::tuple{
      field<&Record::amount>("amount", Presence::required),
      field<&Record::reason>("reason"),
      field<&Record::comment>("comment"),
  };
};

struct FixationSchema {
  using Record = FixationBody;
  static constexpr std::string_view name = "FixationBody";
  static constexpr auto fields = std::tuple{field<&Record::amount>("amount")};
};

struct ReportSchema {
  using Record = ReportBody;
  static constexpr std::string_view name = "ReportBody";
  static constexpr auto fields = std::tuple{
      field<&Record::fiscal_sum_report>("fiscalSumReport"),
      field<&Record::not_fiscal_sum_report>("notFiscalSumReport"),
  };
};

// Collects each field's key into an array in schema order; for `HeaderSchema` that gives its ten
// keys.
template <class Schema>
constexpr auto keys_of() {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                    Schema::fields);
}

constexpr auto kHeaderKeys = keys_of<HeaderSchema>();

// Picks the schema by base class: kinds derived from `CashBody` get `CashSchema`, those from
// `FixationBody` get `FixationSchema`, and all others get `ReportSchema`. So `XReport` and
// `ZReport` both read their counters through `ReportSchema`.
template <class Kind>
using SchemaOf = std::conditional_t<std::is_base_of_v<CashBody, Kind>, CashSchema,
                                    std::conditional_t<std::is_base_of_v<FixationBody, Kind>, FixationSchema,
                                                       ReportSchema>>;

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
  for (auto known : keys) {
    if (known == key) return true;
  }
  return false;
}

// Whether `pointer` is `object` itself or lies inside it.
bool within(std::string_view pointer, std::string_view object) {
  // The check on the next character keeps "/xReport/notFiscalSumReportX" from matching
  // "/xReport/notFiscalSumReport", while "/xReport/notFiscalSumReport/cash" does match.
  return pointer.starts_with(object) && (pointer.size() == object.size() || pointer[object.size()] == '/');
}

// A repeated key of the text that makes the document unreadable: a known key of the body (own
// or header), and any key anywhere inside the counter records of a report. Repeats elsewhere
// (inside members the reader skips) do not matter.
template <class Kind>
std::optional<std::string> refused_repeat(const std::vector<docs_parser::RepeatedKey>& repeats,
                                          std::string_view kind_name) {
  constexpr auto own_keys = keys_of<SchemaOf<Kind>>();
  // The JSON pointer of the body object, e.g. "/depositCash", compared with the pointer of the
  // object each repeat was found in.
  const std::string body = "/" + std::string(kind_name);
  for (const auto& repeat : repeats) {
    if (repeat.object_pointer == body &&
        (is_one_of(repeat.key, own_keys) || is_one_of(repeat.key, kHeaderKeys))) {
      // The key is one of ours, so it may stand in the text.
      return std::string(kind_name) + ": key `" + repeat.key + "` given twice";
    }
    // For the reports, the own keys are the two counter records, so a repeat at any depth inside
    // either record refuses the document.
    if constexpr (std::is_base_of_v<ReportBody, Kind>) {
      for (auto counters : own_keys) {
        if (within(repeat.object_pointer, body + "/" + std::string(counters))) {
          return std::string(kind_name) + ": a key given twice inside `" + std::string(counters) + "`";
        }
      }
    }
  }
  return std::nullopt;
}

template <std::size_t Index>
std::expected<NotFiscalDocument, std::string> read_kind(const JsonValue& body,
                                                        const std::vector<docs_parser::RepeatedKey>& repeats) {
  using Kind = std::variant_alternative_t<Index, NotFiscalDocument::Kind>;
  // The name comes from the same index as the variant alternative; the static_assert below keeps
  // the two lists the same length.
  constexpr std::string_view kind_name = kKindNames[Index];
  const auto prefix = [&] { return std::string(kind_name) + ": "; };

  if (!body.is_object()) return Failure(prefix() + ReadError::invalid_type(body, "an object").log_text());
  // The repeat check runs before any reading, because the parsed value gives one value per key and
  // the repeats are known only from the list the parser returned.
  if (auto refused = refused_repeat<Kind>(repeats, kind_name)) return Failure(std::move(*refused));

  // The body's own keys first, then the header from the same members; other keys are skipped.
  auto own = docs_parser::json_read::read_record<SchemaOf<Kind>>(body);
  if (!own) return Failure(prefix() + own.error().log_text());
  auto header = docs_parser::json_read::read_record<HeaderSchema>(body);
  if (!header) return Failure(prefix() + header.error().log_text());

  // The record read by the own schema carries a default header, because the header keys are not in
  // that schema. The header read separately replaces it.
  Kind kind{std::move(*own)};
  kind.header = std::move(*header);
  return NotFiscalDocument{NotFiscalDocument::Kind(std::in_place_index<Index>, std::move(kind))};
}

using KindReader = std::expected<NotFiscalDocument, std::string> (*)(const JsonValue&,
                                                                     const std::vector<docs_parser::RepeatedKey>&);

// One function pointer per variant alternative, built at compile time, so name position i in
// `kKindNames` maps to `read_kind<i>`.
constexpr auto kKindReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<KindReader, sizeof...(I)>{&read_kind<I>...};
}(std::make_index_sequence<std::variant_size_v<NotFiscalDocument::Kind>>{});

static_assert(std::size(kKindNames) == std::variant_size_v<NotFiscalDocument::Kind>);

// Builds e.g. "expected one of `correctionCash`, `openShiftFixationCash`, …, `zReport`", using
// only the fixed kind names.
std::string expected_kinds() {
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
    if (i != 0) out += ", ";
    out += '`';
    out += kKindNames[i];
    out += '`';
  }
  return out;
}

void write_header(docs_parser::json_write::ObjectWriter& object, const NotFiscalHeader& header) {
  using namespace docs_parser::json_write;
  const auto text = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) write_string(object.plain_key(key), *value);
  };
  // Writes the keys in the same order as `HeaderSchema`, and leaves absent fields out entirely.
  if (header.code) write_int(object.plain_key("code"), *header.code);
  if (header.version) write_uint(object.plain_key("version"), *header.version);
  text("dateTime", header.date_time);
  text("fiscalDriveNumber", header.fiscal_drive_number);
  text("kktRegId", header.kkt_reg_id);
  text("user", header.user);
  text("userInn", header.user_inn);
  text("operator", header.operator_name);
  text("operatorInn", header.operator_inn);
  if (header.shift_number) write_uint(object.plain_key("shiftNumber"), *header.shift_number);
}

void write_body(docs_parser::json_write::ObjectWriter& object, const CashBody& body) {
  using namespace docs_parser::json_write;
  write_uint(object.plain_key("amount"), body.amount);
  if (body.reason) write_string(object.plain_key("reason"), *body.reason);
  if (body.comment) write_string(object.plain_key("comment"), *body.comment);
}

void write_body(docs_parser::json_write::ObjectWriter& object, const FixationBody& body) {
  auto& out = object.plain_key("amount");
  // Unlike the header fields, an absent fixation amount is written as an explicit null.
  if (body.amount) docs_parser::json_write::write_int(out, *body.amount);
  else out += "null";
}

// The X report leaves absent counters out; the Z report writes them as null.
void write_body(docs_parser::json_write::ObjectWriter& object, const ReportBody& body, bool absent_as_null) {
  if (body.fiscal_sum_report || absent_as_null) {
    docs_parser::ffd2::FiscalDriveSumReport::serialize(object, "fiscalSumReport", body.fiscal_sum_report);
  }
  if (body.not_fiscal_sum_report || absent_as_null) {
    docs_parser::NotFiscalSumReport::serialize(object, body.not_fiscal_sum_report);
  }
}

}  // namespace detail_document

void NotFiscalHeader::write_fields(nlohmann::json& object) const {
  // A non-object value is replaced by an empty object. Keys already present in an object are kept
  // unless a present header field overwrites them.
  if (!object.is_object()) object = nlohmann::json::object();
  if (code) object["code"] = *code;
  if (version) object["version"] = *version;
  if (date_time) object["dateTime"] = *date_time;
  if (fiscal_drive_number) object["fiscalDriveNumber"] = *fiscal_drive_number;
  if (kkt_reg_id) object["kktRegId"] = *kkt_reg_id;
  if (user) object["user"] = *user;
  if (user_inn) object["userInn"] = *user_inn;
  if (operator_name) object["operator"] = *operator_name;
  if (operator_inn) object["operatorInn"] = *operator_inn;
  if (shift_number) object["shiftNumber"] = *shift_number;
}

std::expected<NotFiscalDocument, std::string> NotFiscalDocument::from_json(std::string_view text) {
  using namespace detail_document;
  // The strict parse returns the value together with the keys it found repeated, listed by object
  // pointer.
  auto parsed = docs_parser::parse_strict_json_text(text);
  if (!parsed) return Failure(parsed.error().log_text());
  const JsonValue& value = parsed->value;

  if (!value.is_object()) {
    return Failure(ReadError::invalid_type(value, "an object with one non-fiscal document").log_text());
  }
  if (value.empty()) return Failure("an empty object, " + expected_kinds());
  // A second distinct member and the same name given twice at the top level are refused alike.
  if (value.size() > 1 || parsed->repeats_in("")) return Failure("a second member at the top level");

  // The one member: its key is the kind name and its value is the body.
  const auto& [name, body] = *value.get_ref<const JsonValue::object_t&>().begin();
  for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
    if (kKindNames[i] == name) return kKindReaders[i](body, parsed->repeated_keys);
  }
  // The unknown name is the client's text: it stays out of the description.
  return Failure("unknown kind of non-fiscal document, " + expected_kinds());
}

void NotFiscalDocument::to_json(std::string& out) const {
  using namespace detail_document;
  docs_parser::json_write::ObjectWriter top(out);
  // The body object is opened inside the top-level object under the kind's name, so the two
  // writers are closed inner first at the end.
  docs_parser::json_write::ObjectWriter body(top.plain_key(name()));
  std::visit(
      [&](const auto& record) {
        using Kind = std::remove_cvref_t<decltype(record)>;
        write_header(body, record.header);
        if constexpr (std::is_base_of_v<ReportBody, Kind>) {
          // The Z report writes absent counter records as null; the X report omits them.
          write_body(body, record, std::is_same_v<Kind, ZReport>);
        } else {
          write_body(body, record);
        }
      },
      kind);
  body.close();
  top.close();
}

std::string NotFiscalDocument::to_json() const {
  std::string out;
  to_json(out);
  return out;
}

std::int64_t NotFiscalDocument::amount() const {
  return std::visit(
      [](const auto& record) -> std::int64_t {
        using Kind = std::remove_cvref_t<decltype(record)>;
        if constexpr (std::is_base_of_v<CashBody, Kind>) {
          // The same 64 bits: the largest unsigned amount reads as -1.
          return static_cast<std::int64_t>(record.amount);
        } else if constexpr (std::is_base_of_v<FixationBody, Kind>) {
          // A fixation with no amount counts as 0. For a cash kind, an amount of 2^63 or more
          // comes out negative.
          return record.amount.value_or(0);
        } else {
          return 0;
        }
      },
      kind);
}

const NotFiscalHeader& NotFiscalDocument::header() const {
  return std::visit([](const auto& record) -> const NotFiscalHeader& { return record.header; }, kind);
}

NotFiscalHeader& NotFiscalDocument::header() {
  // Lets a caller set header fields in place on whatever kind the variant holds.
  return std::visit([](auto& record) -> NotFiscalHeader& { return record.header; }, kind);
}

}  // namespace backend::not_fiscal
