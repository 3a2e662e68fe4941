#pragma once
// The request records of the REST groups and their readers, apart from the service's core: each
// reader takes the raw body and gives the record or a value-free explanation of the fault (its
// kind and, where a field is at fault, the field), fit for a debug line. readers.hpp turns the
// explanation into the routes' error; the fuzz targets drive these directly.
//
// Every record is read the same way: a JSON object (keys matched exactly, extra keys skipped
// with their values however deep, one of the record's keys given twice refused even after null,
// null for an optional field) or a JSON array of the record's values in field order with exactly
// one element per field; blanks may surround the value, nothing else may follow it. Integers are
// integer literals only (no 1.0, 1e3 or "5") within the field's width.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "backend/marking/codes.hpp"
#include "rest_api/common/body_reader.hpp"
#include "kkt_commands/kkt/configs.hpp"

namespace rest_api::common {

// Create or update one good of the catalogue (array form: 14 values in this order).
struct GoodCU {
  std::optional<std::int64_t> id;
  std::string name;  // required, not null; an empty name is the route's business
  std::optional<std::int64_t> groupId;
  std::optional<std::int64_t> productType;
  std::optional<std::string> article;
  std::optional<std::string> productCode;
  std::optional<std::int64_t> unit;
  std::optional<std::int64_t> taxationTypes;
  std::optional<std::int64_t> nds;
  std::optional<std::int64_t> sum;
  std::optional<std::int64_t> extraSum;
  std::optional<std::int64_t> purchase;
  std::optional<std::int64_t> provider;
  std::optional<std::int64_t> paymentAgent;

  friend bool operator==(const GoodCU&, const GoodCU&) = default;
};

// Names one good or goods group; {} is read with the identifier absent (the routes refuse it).
struct OnlyId {
  std::optional<std::int64_t> id;

  friend bool operator==(const OnlyId&, const OnlyId&) = default;
};

// Create or update one goods group (array form: id, name, groupId).
struct GoodGroupCU {
  std::optional<std::int64_t> id;
  std::string name;  // required, not null
  std::optional<std::int64_t> groupId;

  friend bool operator==(const GoodGroupCU&, const GoodGroupCU&) = default;
};

// One setting to store (array form: key, value).
struct Pair {
  std::string key;  // required, not null
  std::optional<std::string> value;

  friend bool operator==(const Pair&, const Pair&) = default;
};

// A server address of the register's configuration: "address" text, "port" unsigned 32-bit
// (not limited to 65535 here).
using OfdAddress = kkt_commands::kkt::configs::OfdAddress;

// A marking-code check. Array form, 9 values in this order: uid, waitForResult,
// rawBarcodeBase64, rawBarcodeWithSubstitution, binBarcode (bytes 0..255), planningProductStatus
// (u8), quantity (any number), measure (u8), fractionQuantity. "fractionQuantity" is null or a
// record of "fraction" (text, checked and not kept), "numerator", "denominator" (u64); {} there
// gives a present fraction with both numbers absent.
using CheckRequest = backend::marking::CheckRequest;


BodyRecord<GoodCU> read_good(std::string_view body);
BodyRecord<OnlyId> read_only_id(std::string_view body);
BodyRecord<GoodGroupCU> read_good_group(std::string_view body);
BodyRecord<Pair> read_pair(std::string_view body);
BodyRecord<OfdAddress> read_ofd_address(std::string_view body);
BodyRecord<CheckRequest> read_marking_check(std::string_view body);

}  // namespace rest_api::common
