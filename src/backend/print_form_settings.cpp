#include "backend/print_form_settings.hpp"

#include <string_view>
#include <utility>

#include "backend/print/printer_settings_text.hpp"
#include "backend/settings.hpp"
#include "printer/bitmap.hpp"
#include "util/log.hpp"

namespace backend::settings {

namespace print_form_settings_detail {

constexpr std::string_view kLogTarget = "backend::settings";
constexpr std::string_view kSettingKey = "printer_settings";
constexpr std::string_view kUnreadable = "Ошибка при десериализации настроек принтера: ";
constexpr std::string_view kPictureFailure = "Ошибка при формировании изображений для печатных форм: ";

}  // namespace print_form_settings_detail

boost::asio::awaitable<Result<printer::PrintFormSettings>> print_form_settings(Backend backend) {
  namespace detail = print_form_settings_detail;
  auto stored = co_await get_setting(std::move(backend), std::string(detail::kSettingKey));
  if (!stored) co_return std::unexpected(std::move(stored.error()));

  printer::PrintFormSettings settings;
  if (*stored) {
    // An unreadable text is the cash box's own mistake, not the print's: the document is still
    // printed, in the default form. The stored text stays as it is.
    auto read = print::read_printer_settings_text(**stored);
    if (read) {
      settings = std::move(*read);
    } else {
      util::log::get(detail::kLogTarget).debug("{}{}", detail::kUnreadable, read.error());
    }
  }

  if (auto attached = printer::bitmap::attach_stored_pictures(settings); !attached) {
    co_return std::unexpected(Error::business2(std::string(detail::kPictureFailure) + attached.error().text()));
  }
  co_return settings;
}

}  // namespace backend::settings
