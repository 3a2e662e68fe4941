// The item-list and item rules of FFD 1.05, with the product code (tag 1162) decoding and checks.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "transform/product_code.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"
#include "validation/ffd2/rules.hpp"
#include "validation/field_checks.hpp"
#include "validation/internal/item_parts.hpp"
#include "validation/texts.hpp"

namespace validation::ffd2 {

namespace {

using docs_parser::ffd2::Item;
using docs_parser::ffd2::ProductCode;

// Log target for the debug lines written when a product code cannot be decoded; the messages the
// user sees go into Messages instead.
constexpr std::string_view kLogTarget = "validation::ffd2";

// Advance payment (1214 = 3) has no goods to name.
constexpr std::uint32_t kAdvancePayment = 3;
// The productType value that check_item refuses when excise_allowed is false; the test case "I4
// excise" sets productType = 2 and gets the refusal message.
constexpr std::uint32_t kExciseGood = 2;

// Two capital Latin letters, six digits and ten capital letters or digits, joined by hyphens.
bool is_marked_serial(std::string_view serial) {
  // The length test comes first so that the loop below can judge each of the 20 fixed positions.
  // For example, "AB-123456-ABCDE12345" passes, while the same text with a trailing "\n" has 21
  // bytes and fails here.
  if (serial.size() != 20) return false;
  // Only ASCII capitals count, so a serial starting "ab-" is refused.
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < serial.size(); ++i) {
    const char c = serial[i];
    // Positions 0 and 1 take a capital, 2 and 9 a hyphen, 3 to 8 a digit, and 10 to 19 a capital
    // or a digit.
    const bool ok = i < 2 ? upper(c) : (i == 2 || i == 9) ? c == '-' : i < 9 ? digit(c) : upper(c) || digit(c);
    if (!ok) return false;
  }
  return true;
}

// The code types of goods that carry a marking code.
bool is_marked_type(std::uint16_t type) {
  // A match with any of these types sets item.mark in check_item. Types 0x0000, 0x4508, 0x450D and
  // 0x490E are checked in check_product_code but leave mark unset.
  static constexpr std::array<std::uint16_t, 7> kMarked = {0x0002, 0x0005, 0x1520, 0x444D, 0x5246, 0xC514, 0xC51E};
  return std::find(kMarked.begin(), kMarked.end(), type) != kMarked.end();
}

// Fills item.productCode from the Base64 text in productCodeRaw. An item that already has a
// decoded code, or has no raw text, is left untouched. A Base64 failure or an unrecognised byte
// layout adds one message and returns with productCode still empty, so check_item then skips the
// marking and the per-type checks.
void decode_product_code(Messages& m, std::string_view p, Item& item) {
  if (item.productCode || !item.productCodeRaw) return;
  const auto bytes = util::base64::decode(*item.productCodeRaw);
  if (!bytes) {
    util::log::get(kLogTarget).debug("{}{}", text::kBase64ReadErrorLog, bytes.error());
    m.push_back(fmt::format(text::kProductCodeBase64, p));
    return;
  }
  auto code = transform::parse_product_code(*bytes);
  if (!code) {
    // The raw bytes reach only the debug log, as hex; the message for the user names just the
    // field path.
    util::log::get(kLogTarget).debug("{}{}", text::kProductCodeUnrecognisedLog, util::to_hex(*bytes));
    m.push_back(fmt::format(text::kProductCodeInvalid, p));
    return;
  }
  // Once stored, the code makes later calls return at the guard above, so decoding happens at most
  // once per item.
  item.productCode = std::move(*code);
}

// The checks for each code type. Paths are built under the code's own prefix inside the item path.
// require reports a field that is absent; the format checks that follow add nothing for an absent
// value, so a missing field gets exactly one message.
void check_product_code(Messages& m, std::string_view p, const ProductCode& code) {
  const std::string c = path(p, name::kProductCodePrefix);
  const std::string id = path(c, name::kProductId);
  const std::string serial = path(c, name::kSerialNumber);
  switch (code.typeCode) {
    case 0x0000:
      // For type 0x0000 the product id is itself Base64 and must decode to at most 30 bytes.
      // "AAAA" decodes to 3 bytes and passes; 44 'A' characters decode to 33 bytes and are
      // refused.
      require(m, id, code.gtin);
      if (code.gtin) {
        const auto decoded = util::base64::decode(*code.gtin);
        if (!decoded) {
          util::log::get(kLogTarget).debug("{}{}", text::kBase64ReadErrorLog, decoded.error());
          m.push_back(fmt::format(text::kProductIdBase64, c));
        } else if (decoded->size() > 30) {
          m.push_back(fmt::format(text::kProductIdBase64Length, c));
        }
      }
      break;
    case 0x0002:
    case 0x5246:
      require(m, serial, code.serialNumber);
      // The pattern message appears only for a serial that is present; an absent serial gets only
      // the message from require.
      if (code.serialNumber && !is_marked_serial(*code.serialNumber)) {
        m.push_back(fmt::format(text::kSerialPattern, c));
      }
      break;
    case 0x0005:
    case 0x1520:
    case 0x444D:
      require(m, id, code.gtin);
      require(m, serial, code.serialNumber);
      check_digits_up_to(m, id, code.gtin, 14);
      check_length(m, serial, code.serialNumber, 24);
      break;
    case 0x4508:
      require(m, id, code.gtin);
      check_digits_up_to(m, id, code.gtin, 8);
      break;
    case 0x450D:
      require(m, id, code.gtin);
      check_digits_up_to(m, id, code.gtin, 13);
      break;
    case 0x490E:
      require(m, id, code.gtin);
      check_digits_up_to(m, id, code.gtin, 14);
      break;
    case 0xC514:
      require(m, serial, code.serialNumber);
      check_length(m, serial, code.serialNumber, 23);
      break;
    case 0xC51E:
      require(m, serial, code.serialNumber);
      check_length(m, serial, code.serialNumber, 14);
      break;
    default:
      // The unknown type is shown as four upper-case hex digits, for example 0x00FF as "00FF".
      m.push_back(fmt::format(text::kUnknownCodeType, c, fmt::format("{:04X}", code.typeCode)));
      break;
  }
}

}  // namespace

// Item numbers count every row, text and barcode rows included, so the row at index 7 is reported
// as item 8. An absent list checks nothing. Rows are taken by non-const reference because
// check_item writes productCode and mark back into the item.
void check_items(Messages& messages, std::optional<std::vector<docs_parser::ffd2::Row>>& rows, bool excise_allowed) {
  if (!rows) return;
  for (std::size_t n = 0; n < rows->size(); ++n) {
    auto& row = (*rows)[n];
    if (const auto* barcode = std::get_if<docs_parser::ffd2::Barcode>(&row)) {
      check_barcode(messages, barcode->kind, barcode->value);
    } else if (auto* item = std::get_if<Item>(&row)) {
      check_item(messages, item_prefix(n + 1), *item, excise_allowed);
    }
  }
}

void check_item(Messages& m, std::string_view p, Item& item, bool excise_allowed) {
  // An absent paymentType compares unequal to 3, so the name is then required as well.
  if (item.paymentType != kAdvancePayment) require(m, path(p, name::kName), item.name);
  require(m, path(p, name::kPrice), item.price);
  require(m, path(p, name::kQuantity), item.quantity);
  require(m, path(p, name::kSumRequired), item.sum);
  require(m, path(p, name::kPaymentType), item.paymentType);

  check_enum_range(m, path(p, name::kPaymentType), item.paymentType, 1, 7);
  check_enum_range(m, path(p, name::kProductType), item.productType, 1, 26);

  if (!excise_allowed && item.productType == kExciseGood) m.push_back(fmt::format(text::kExciseRefused, p));

  const std::string agent_types = path(p, name::kAgentTypes);
  check_array_items_range(m, agent_types, item.paymentAgentTypes, 0, 6);
  // A list that is present must hold exactly one value; an empty list fails too, since its size 0
  // is not 1.
  if (item.paymentAgentTypes && item.paymentAgentTypes->size() != 1) {
    m.push_back(fmt::format(text::kAgentTypesOne, p));
  }

  if (item.paymentAgentData) internal::check_agent_data(m, p, *item.paymentAgentData);
  if (item.providerData) internal::check_provider_data(m, p, *item.providerData);
  // AllZeroInn::accepted lets an all-zero supplier INN through, as the test case "I8" shows.
  check_inn(m, path(p, name::kProviderInn), item.providerInn, AllZeroInn::accepted);
  check_length(m, path(p, name::kName), item.name, 128);
  check_length(m, path(p, name::kUnit), item.unit, 16);

  // Decoding must come before the marking test and the quantity check, because mark is set from
  // the decoded type.
  decode_product_code(m, p, item);
  if (item.productCode) {
    // mark is only ever set to true here, never cleared, so a mark already true on the item stays.
    if (is_marked_type(item.productCode->typeCode)) item.mark = true;
    check_product_code(m, p, *item.productCode);
  }

  // A quantity within 0.001 of 1.0 counts as one, so 1.0005 passes and 2 fails. Only a mark equal
  // to true triggers the check; an absent or false mark does not.
  if (item.mark == true && item.quantity && std::fabs(*item.quantity - 1.0) >= 0.001) {
    m.push_back(fmt::format(text::kMarkedQuantity, p));
  }

  check_three_digits(m, path(p, name::kOriginCountryCode), item.originCountryCode);
  check_length(m, path(p, name::kCustomsNumber), item.customsNumber, 32);
  check_range(m, path(p, name::kPrice), item.price);
  check_range(m, path(p, name::kUnitNds), item.unitNds);
  // Written as !(q > 0) so that zero, negative values and NaN all fail.
  if (item.quantity && !(*item.quantity > 0)) add_positive(m, path(p, name::kQuantity));
  check_range(m, path(p, name::kExcise), item.excise);
  check_enum_range(m, path(p, name::kNds), item.nds, 1, 6);
  check_range(m, path(p, name::kNdsSum), item.ndsSum);
  check_range(m, path(p, name::kSum), item.sum);
  check_length(m, path(p, name::kItemProperty), item.property, 64);

  // The cross-field rules run last, so their messages follow every single-field message.
  internal::check_price_times_quantity(m, p, item);
  internal::check_vat_amount(m, p, item);
  internal::check_agent_type_rules(m, p, item);
}

}  // namespace validation::ffd2
