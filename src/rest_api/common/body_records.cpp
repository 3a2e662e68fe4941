/*
 * Binds each request record to a schema of JSON keys and reads a body with read_body and that
 * schema. Each schema lists its fields in the order the array form takes them and marks the keys
 * that must be present. The readers at the end are thin wrappers that pick a schema. The check
 * request's fraction gets its own field reader, which keeps only the two numbers. It also gets a
 * nested-repeat probe, so a key given twice inside the fraction is refused as well.
 */
#include "rest_api/common/body_records.hpp"

#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "docs_parser/json_read.hpp"
#include "docs_parser/repeats.hpp"
#include "docs_parser/strict_json.hpp"
#include "rest_api/common/body_reader.hpp"

namespace rest_api::common {

// Named, not unnamed: the target may be compiled as one translation unit.
namespace detail_body_records {

using docs_parser::JsonValue;
using docs_parser::RepeatedKey;
using docs_parser::Status;
using docs_parser::json_read::field;
using docs_parser::json_read::Presence;
using Repeats = std::span<const RepeatedKey>;

// Fourteen fields in the order of the array form. Reordering this tuple changes which array
// element fills which member. Only "name" is required; every other key may be missing or null.
struct GoodSchema {
  using Record = GoodCU;
  static constexpr std::string_view name = "GoodCU";
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id"),
      field<&Record::name>("name", Presence::required),
      field<&Record::groupId>("groupId"),
      field<&Record::productType>("productType"),
      field<&Record::article>("article"),
      field<&Record::productCode>("productCode"),
      field<&Record::unit>("unit"),
      field<&Record::taxationTypes>("taxationTypes"),
      field<&Record::nds>("nds"),
      field<&Record::sum>("sum"),
      field<&Record::extraSum>("extraSum"),
      field<&Record::purchase>("purchase"),
      field<&Record::provider>("provider"),
      field<&Record::paymentAgent>("paymentAgent"),
  };
};

// With its single optional field, {} reads with the identifier absent.
struct OnlyIdSchema {
  using Record = OnlyId;
  static constexpr std::string_view name = "OnlyId";
  static constexpr auto fields = std::tuple{field<&Record::id>("id")};
};

struct GoodGroupSchema {
  using Record = GoodGroupCU;
  static constexpr std::string_view name = "GoodGroupCU";
  static constexpr auto fields = std::tuple{
      field<&Record::id>("id"),
      field<&Record::name>("name", Presence::required),
      field<&Record::groupId>("groupId"),
  };
};

// Only "key" is required; "value" may be missing or null, and either reads as an absent value.
struct PairSchema {
  using Record = Pair;
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields = std::tuple{
      field<&Record::key>("key", Presence::required),
      field<&Record::value>("value"),
  };
};

// Neither part is required, so {} reads as an address with both parts absent.
struct OfdAddressSchema {
  using Record = OfdAddress;
  static constexpr std::string_view name = "OfdAddress";
  static constexpr auto fields = std::tuple{field<&Record::address>("address"), field<&Record::port>("port")};
};

// The fractional quantity as a body gives it. The text form "fraction" is checked for its kind
// and not kept: the check request sends numerator and denominator only.
struct FractionBody {
  std::optional<std::string> fraction;
  std::optional<std::uint64_t> numerator;
  std::optional<std::uint64_t> denominator;
};

// All three keys are optional. So {} here reads as a fraction with both numbers absent, and
// read_fraction still stores it as a present value.
struct FractionSchema {
  using Record = FractionBody;
  static constexpr std::string_view name = "Fraction";
  static constexpr auto fields = std::tuple{
      field<&Record::fraction>("fraction"),
      field<&Record::numerator>("numerator"),
      field<&Record::denominator>("denominator"),
  };
};

// Field reader for "fractionQuantity". Null clears the field; anything else must read as a
// FractionSchema record, and that record's fault is handed on unchanged. Only the two numbers are
// kept: {"fraction":"1/2","numerator":1,"denominator":2} stores FractionQuantity{1, 2}, and the
// text is dropped.
Status read_fraction(const JsonValue& value, std::optional<backend::marking::FractionQuantity>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  auto body = docs_parser::json_read::read_record<FractionSchema>(value);
  if (!body) return std::unexpected(std::move(body.error()));
  out = backend::marking::FractionQuantity{body->numerator, body->denominator};
  return {};
}

// The fraction field names read_fraction as its reader, so the null and nested-record handling
// above replaces the default for that member.
struct CheckRequestSchema {
  using Record = CheckRequest;
  static constexpr std::string_view name = "CheckRequest";
  static constexpr auto fields = std::tuple{
      field<&Record::uid>("uid"),
      field<&Record::waitForResult>("waitForResult"),
      field<&Record::rawBarcodeBase64>("rawBarcodeBase64"),
      field<&Record::rawBarcodeWithSubstitution>("rawBarcodeWithSubstitution"),
      field<&Record::binBarcode>("binBarcode"),
      field<&Record::planningProductStatus>("planningProductStatus"),
      field<&Record::quantity>("quantity"),
      field<&Record::measure>("measure"),
      field<&Record::fractionQuantity, &read_fraction>("fractionQuantity"),
  };
};
// Zero-based place of "fractionQuantity" in CheckRequestSchema::fields (uid is 0, measure is 7).
// It must follow that tuple if fields are added or reordered.
constexpr std::size_t kFractionPlace = 8;

// The check request nests the fraction record, whose keys may not repeat either.
struct CheckRequestNestedRepeat {
  // Looks the fraction value up by its key and place. When it is missing, null or an array, it has
  // no keys of its own, so no repeat is reported. Otherwise it returns what find_own reports for a
  // FractionSchema key under the fraction's pointer.
  const RepeatedKey* operator()(const JsonValue& value, Repeats repeats) const {
    const auto fraction = docs_parser::repeats::locate(value, "", "fractionQuantity", kFractionPlace);
    if (fraction.value == nullptr || !fraction.value->is_object()) return nullptr;
    return docs_parser::repeats::find_own<FractionSchema>(repeats, fraction.pointer);
  }
};

}  // namespace detail_body_records

BodyRecord<GoodCU> read_good(std::string_view body) {
  return read_body<detail_body_records::GoodSchema>(body);
}
BodyRecord<OnlyId> read_only_id(std::string_view body) {
  return read_body<detail_body_records::OnlyIdSchema>(body);
}
BodyRecord<GoodGroupCU> read_good_group(std::string_view body) {
  return read_body<detail_body_records::GoodGroupSchema>(body);
}
BodyRecord<Pair> read_pair(std::string_view body) {
  return read_body<detail_body_records::PairSchema>(body);
}
BodyRecord<OfdAddress> read_ofd_address(std::string_view body) {
  return read_body<detail_body_records::OfdAddressSchema>(body);
}
// This is the only reader given a nested-repeat probe, since the check request is the only record
// here that nests another.
BodyRecord<CheckRequest> read_marking_check(std::string_view body) {
  return read_body<detail_body_records::CheckRequestSchema>(body, detail_body_records::CheckRequestNestedRepeat{});
}

}  // namespace rest_api::common
