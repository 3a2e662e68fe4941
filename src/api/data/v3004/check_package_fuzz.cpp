// Fuzz target of interface 3.4's check package reader and its conversions. The package comes from
// 1C as any text: reading it gives a package or ReadXmlError, never a crash, and only the strict
// reader refuses (a text it reads is a package). A package read converts into all four documents
// (FFD 1.05 and FFD 1.2, receipt and correction receipt), whatever its numbers, and each
// serialises; the positions keep their count and the goods total is what the rows add up to
// (saturated, never wrapped).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/convert/v3004/receipt.hpp"
#include "api/data/common/xml_reader.hpp"
#include "api/data/v3004/check_package.hpp"
#include "util/log.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessel_service::api;
  static const bool quiet = [] {
    util::log::set_level(util::log::Level::off);
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto package = data::v3004::read_check_package(text);
  struct Nothing final : data::common::XmlVisitor {
    void start_element(std::string_view, data::common::XmlAttributes) override {}
  } nothing;
  require(package.has_value() == data::common::read_xml(text, nothing).has_value());
  if (!package) {
    require(static_cast<bool>(package.error().template get<ApiError::ReadXmlError>()));
    return 0;
  }
  const auto totals = convert::v3004::convert_positions4(package->positions);
  require(totals.rows.size() == package->positions.size());
  std::string out;
  convert::v3004::to_receipt(*package).serialize(out);
  convert::v3004::to_receipt_correction(*package).serialize(out);
  const auto receipt4 = convert::v3004::to_receipt4(*package);
  require(receipt4.totalSum == totals.total);
  require(receipt4.items && receipt4.items->size() == package->positions.size());
  receipt4.serialize(out);
  convert::v3004::to_receipt_correction4(std::move(*package)).serialize(out);
  return 0;
}
