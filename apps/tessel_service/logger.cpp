/*
 * Sets up the service's logging from its configuration. parse_log_level turns an optional level
 * word into a level. init reads the "logger" table, hands the data folder and both levels to the
 * service logging set-up, and passes on its error text.
 */
#include "tessel_service/logger.hpp"

#include "kkt_config/records.hpp"
#include "util/log_file.hpp"

namespace tessel_service {

util::log::Level parse_log_level(const std::optional<std::string>& word) {
  return util::log::parse_level(word.value_or(""));
}

std::expected<void, std::string> logger::init(const kkt_config::ConfigStore& config, std::string_view data_folder) {
  kkt_config::LoggerConfig levels;
  // Both a failed read and an absent table leave `levels` default-constructed, so start-up goes on
  // instead of failing.
  if (auto section = config.read_section<kkt_config::LoggerConfig>("logger"); section && *section) levels = **section;
  auto opened = util::log::init_service_logging({
      .data_folder = std::string(data_folder),
      .log_level = levels.log_level,
      .http_client_log_level = levels.http_client_log_level,
  });
  if (!opened) return std::unexpected(std::move(opened.error()));
  return {};
}

}  // namespace tessel_service
