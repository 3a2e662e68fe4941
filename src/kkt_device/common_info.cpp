/*
 * Reads the register's summary by running the command-layer read inside one device operation
 * frame, and writes a summary as a JSON object through a field schema.
 */
#include "kkt_device/common_info.hpp"

#include <tuple>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"

namespace kkt_device {
namespace {

namespace json_read = docs_parser::json_read;

struct CommonInfoSchema {
  using Record = CommonInfo;
  static constexpr std::string_view name = "CommonInfo";
  // The tuple's order is the order of the keys in the written JSON, and each entry binds one
  // CommonInfo member to its key.
  static constexpr auto fields = std::tuple{
      json_read::field<&CommonInfo::kktModel>("kktModel"),
      json_read::field<&CommonInfo::kktVersion>("kktVersion"),
      json_read::field<&CommonInfo::kktNumber>("kktNumber"),
      json_read::field<&CommonInfo::kktDocumentFormatVersion>("kktDocumentFormatVersion"),
      json_read::field<&CommonInfo::fsIsRegistered>("fsIsRegistered"),
      json_read::field<&CommonInfo::shiftIsOpened>("shiftIsOpened"),
      json_read::field<&CommonInfo::shiftNumber>("shiftNumber"),
      json_read::field<&CommonInfo::fsNumber>("fsNumber"),
      json_read::field<&CommonInfo::time>("time"),
      json_read::field<&CommonInfo::kktRegId>("kktRegId"),
      json_read::field<&CommonInfo::offlineMode>("offlineMode"),
      json_read::field<&CommonInfo::notTransferredDocumentsCount>("notTransferredDocumentsCount"),
      json_read::field<&CommonInfo::user>("user"),
      json_read::field<&CommonInfo::userInn>("userInn"),
      json_read::field<&CommonInfo::bsoSign>("bsoSign"),
  };
};

}  // namespace

boost::asio::awaitable<Result<CommonInfo>> get_common_info(const Device& device) {
  // device.run supplies the open session inside the frame, and lift converts the command result
  // into this layer's Result.
  co_return co_await device.run([](kkt_session::OpenSession& open) -> Result<CommonInfo> {
    return lift(kkt_commands::kkt::get_common_info(open));
  });
}

void write_json(std::string& out, const CommonInfo& info) {
  docs_parser::json_write::write_record<CommonInfoSchema>(out, info);
}

}  // namespace kkt_device
