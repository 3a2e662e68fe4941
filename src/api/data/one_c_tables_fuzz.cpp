// Fuzz target of the 1C tables read for fiscal documents: the interface 2 and 3 check packages,
// the interface 2 correction table and the registration tables of interfaces 2, 3 and 3.4. The
// first byte picks the reader, the rest is the XML text. Any text gives a record or ReadXmlError,
// never a crash; a record read converts (check packages, the correction table) and builds every
// registration record without a crash either, whatever numbers it holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/convert/v2/receipt.hpp"
#include "api/convert/v3/receipt.hpp"
#include "api/data/v2/check_package.hpp"
#include "api/data/v2/correction_parameters.hpp"
#include "api/data/v2/fiscal_parameters.hpp"
#include "api/data/v3/check_package.hpp"
#include "api/data/v3/parameters_fiscal.hpp"
#include "api/data/v3004/parameters_fiscal.hpp"
#include "api/registration_reports.hpp"
#include "util/log.hpp"

namespace tessel_service::api::tables_fuzz {

template <class Result>
void expect_read_or_xml_error(const Result& result) {
  if (!result && !result.error().template get<ApiError::ReadXmlError>()) std::abort();
}

void build_records(const data::RegistrationParameters& table) {
  std::string out;
  fiscal_report_record(table).serialize(out);
  fiscal_report_correction_record(table).serialize(out);
  close_archive_record(table).serialize(out);
  fiscal_report4_record(table).serialize(out);
  fiscal_report_correction4_record(table).serialize(out);
  close_archive4_record(table).serialize(out);
}

}  // namespace tessel_service::api::tables_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessel_service::api;
  using namespace tessel_service::api::tables_fuzz;
  static const bool quiet = [] {
    util::log::set_level(util::log::Level::off);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string out;
  switch (data[0] % 6) {
    case 0: {
      const auto package = data::v2::read_check_package(xml);
      expect_read_or_xml_error(package);
      if (package) convert::v2::receipt(*package).serialize(out);
      break;
    }
    case 1: {
      const auto package = data::v3::read_check_package(xml);
      expect_read_or_xml_error(package);
      if (package) convert::v3::receipt(*package).serialize(out);
      break;
    }
    case 2: {
      const auto table = data::v2::read_correction_parameters(xml);
      expect_read_or_xml_error(table);
      if (table) convert::v2::correction_receipt(*table).serialize(out);
      break;
    }
    case 3: {
      const auto table = data::v2::read_fiscal_parameters(xml);
      expect_read_or_xml_error(table);
      if (table) build_records(*table);
      break;
    }
    case 4: {
      const auto table = data::v3::read_parameters_fiscal(xml);
      expect_read_or_xml_error(table);
      if (table) build_records(*table);
      break;
    }
    default: {
      const auto table = data::v3004::read_parameters_fiscal(xml);
      expect_read_or_xml_error(table);
      if (table) build_records(*table);
      break;
    }
  }
  return 0;
}
