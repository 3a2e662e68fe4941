// The register's identification, plain and "v3:", and the driver's version (interface 3 only).

#include "api/driver_version.hpp"
#include "shm_server/method_table.hpp"

namespace tessel_service::shared_mem {

namespace {

Operation get_version_method(const ServiceContext&) { co_return api::v3::get_version(); }

}  // namespace

void register_version_methods(MethodTable& table) {
  table.add_twins("test", without_record<&api::test>());
  table.add("v3:get_version", without_record<&get_version_method>());
}

}  // namespace tessel_service::shared_mem
