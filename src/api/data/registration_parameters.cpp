/*
 * Reads one registration table by walking the XML with a visitor that applies the table's rows to
 * a single record at every element of the table's name, so a repeated element updates the same
 * record. On a read fault the visitor's record is dropped: the fault is logged under the table's
 * target with its prefix and ReadXmlError is returned.
 */
#include "api/data/registration_parameters.hpp"

#include "api/data/common/xml_reader.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data {

namespace {

class RegistrationTableReader final : public common::XmlVisitor {
 public:
  explicit RegistrationTableReader(const RegistrationTable& table) : table_(table) {}

  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name == table_.element) read_fields(record, attributes, table_.fields);
  }

  RegistrationParameters record;

 private:
  const RegistrationTable& table_;
};

}  // namespace

ApiResult<RegistrationParameters> read_registration_table(std::string_view xml, const RegistrationTable& table) {
  RegistrationTableReader reader(table);
  // A fault the walk finds after some elements were applied still fails the whole read.
  if (auto read = common::read_xml(xml, reader); !read) {
    util::log::get(table.log_target).warn("{}{}", table.error_prefix, read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(reader.record);
}

}  // namespace tessel_service::api::data
