// The check package comes from 1C as any text: reading it gives a package or ReadXmlError, never
// a crash, and a package read always converts, on both formats, into receipts and correction
// receipts whose goods total is what the rows add up to (saturated, never wrapped).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "api/convert/v3004/receipt.hpp"
#include "api/data/v3004/check_package.hpp"
#include "util/log.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    util::log::set_level(util::log::Level::off);
    return true;
  }();
  (void)quiet;
  using namespace tessel_service::api;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto package = data::v3004::read_check_package(text);
  if (!package) {
    require(!package.error().text().empty());
    return 0;
  }
  const auto totals = convert::v3004::convert_positions4(package->positions);
  require(totals.rows.size() == package->positions.size());
  std::string out;
  const auto receipt4 = convert::v3004::to_receipt4(*package);
  require(receipt4.totalSum == totals.total);
  receipt4.serialize(out);
  convert::v3004::to_receipt(*package).serialize(out);
  convert::v3004::to_receipt_correction(*package).serialize(out);
  convert::v3004::to_receipt_correction4(std::move(*package)).serialize(out);
  return 0;
}
