#pragma once
// The print form settings every print of the service hands to the register: the cash box's
// setting `printer_settings` read anew for each print, with the stored-picture block made from
// its two fragment pictures and the block's MD5 digest (the register compares the digest with its
// own before it replaces the pictures it keeps).

#include <boost/asio/awaitable.hpp>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "printer/print_form_settings.hpp"

namespace backend::settings {

// Reads `printer_settings` of the connected cash box. A failed read is returned unchanged. No
// value, or a text that is not readable print form settings (the reason goes to the debug log
// of "backend::settings"), gives the defaults: no header or footer, the normal font. Either way
// `stored_pictures` and `stored_pictures_digest` are set; a fragment picture the printer cannot
// take fails with BusinessError2 ("Ошибка при формировании изображений для печатных форм: " and
// the picture fault).
boost::asio::awaitable<Result<printer::PrintFormSettings>> print_form_settings(Backend backend);

}  // namespace backend::settings
