// The cashier tables and text documents come from 1C as any text: the readers must hold their
// promises for any bytes (no empty cashier field, both interfaces agree on what is well formed
// and on the rows' count, never more rows than start tags could fit).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/data/v2/cashier.hpp"
#include "api/data/v2/text_document.hpp"
#include "api/data/v3/cashier.hpp"
#include "api/data/v3/text_document.hpp"
#include "util/log.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void require_not_empty(const std::optional<std::string>& field) { require(!field || !field->empty()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    util::log::set_level(util::log::Level::off);
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace d = tessel_service::api::data;

  const auto two = d::v2::read_cashier(text);
  const auto three = d::v3::read_cashier(text);
  require(two.has_value() == three.has_value());
  if (two) {
    require_not_empty(two->cashier_name);
    require_not_empty(two->cashier_vatin);
    require_not_empty(three->cashier_name);
    require_not_empty(three->cashier_inn);
    require_not_empty(three->sale_address);
    require_not_empty(three->sale_location);
    require(two->cashier_name == three->cashier_name);
  }

  const auto rows2 = d::v2::read_text_document(text);
  const auto rows3 = d::v3::read_text_document(text);
  require(rows2.has_value() == rows3.has_value() && rows2.has_value() == two.has_value());
  if (rows2) {
    require(rows2->rows.size() == rows3->rows.size());
    require(rows2->rows.size() <= size / 3);  // "<a/>" is the shortest element
  }
  return 0;
}
