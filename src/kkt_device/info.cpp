/*
 * Reads the register's identity, firmware version and clock, and sets its clock. Each operation
 * runs in one Device::run frame on the register command set, except get_capabilities, which calls
 * get_firmware_version and decides from its text. Every text field goes through trimmed before it
 * reaches a record or a result. Whether the firmware has a secondary image, and whether it has the
 * ffd12 capability, are judged only by the first character of the trimmed version. The two schemas
 * give KktInfo and KktCapabilities their JSON keys for both writing and reading.
 */
#include "kkt_device/info.hpp"

#include <utility>

#include "kkt_commands/kkt/register.hpp"
#include "tlv/dates.hpp"

namespace kkt_device {
namespace {

namespace json_read = docs_parser::json_read;
namespace kkt = kkt_commands::kkt;

struct KktInfoSchema {
  using Record = KktInfo;
  static constexpr std::string_view name = "KktInfo";
  static constexpr auto fields = std::tuple{
      json_read::field<&KktInfo::model>("model"),
      json_read::field<&KktInfo::version>("version"),
      json_read::field<&KktInfo::number>("number"),
      json_read::field<&KktInfo::hasFiscalStorage>("hasFiscalStorage"),
      json_read::field<&KktInfo::hasPrinter>("hasPrinter"),
  };
};

struct KktCapabilitiesSchema {
  using Record = KktCapabilities;
  static constexpr std::string_view name = "KktCapabilities";
  static constexpr auto fields = std::tuple{
      json_read::field<&KktCapabilities::ffd12>("ffd12", json_read::Presence::required),
  };
};

// The register fills its fixed-width text fields with spaces or NUL bytes; neither belongs to the
// text. (The answer reader trims white space only.)
std::string trimmed(std::string text) {
  // The literal starts with a NUL, so its length of 7 must be given or the view would be empty.
  constexpr std::string_view kFill = std::string_view("\0 \t\n\v\f\r", 7);
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";  // the byte FF of IBM866
  std::string_view view = text;
  // Each pass removes at most one fill byte and one no-break space at each end, and passes repeat
  // until one changes nothing. Example: a space, a no-break space, a space, X and a NUL lose the
  // space, the NUL and the no-break space on pass one and the second space on pass two. Pass three
  // changes nothing, so "X" is returned. Empty text never enters the loop.
  for (std::size_t before = 0; before != view.size();) {
    before = view.size();
    if (!view.empty() && kFill.find(view.front()) != std::string_view::npos) view.remove_prefix(1);
    if (!view.empty() && kFill.find(view.back()) != std::string_view::npos) view.remove_suffix(1);
    if (view.starts_with(kNoBreakSpace)) view.remove_prefix(kNoBreakSpace.size());
    if (view.ends_with(kNoBreakSpace)) view.remove_suffix(kNoBreakSpace.size());
  }
  return std::string(view);
}

// 0x40 as trimmed text.
Result<std::string> read_version(kkt_session::OpenSession& open) {
  auto version = lift(kkt::get_firmware_version(open));
  // On failure the error is returned as it is, with nothing trimmed.
  if (!version) return version;
  return trimmed(std::move(*version));
}

bool first_character_in(std::string_view version, std::string_view characters) {
  // An empty version matches no character.
  return !version.empty() && characters.find(version.front()) != std::string_view::npos;
}

}  // namespace

void KktInfo::serialize(std::string& out) const { docs_parser::json_write::write_record<KktInfoSchema>(out, *this); }

docs_parser::Result<KktInfo> KktInfo::deserialize(const docs_parser::JsonValue& value) {
  return json_read::read_record<KktInfoSchema>(value);
}

void KktCapabilities::serialize(std::string& out) const {
  docs_parser::json_write::write_record<KktCapabilitiesSchema>(out, *this);
}

docs_parser::Result<KktCapabilities> KktCapabilities::deserialize(const docs_parser::JsonValue& value) {
  return json_read::read_record<KktCapabilitiesSchema>(value);
}

// True for versions starting with 7 or 8. The secondary check takes 1, 3 or 7, so a version
// starting with 7 passes both.
bool firmware_supports_ffd12(std::string_view version) { return first_character_in(version, "78"); }
bool firmware_has_secondary(std::string_view version) { return first_character_in(version, "137"); }

boost::asio::awaitable<Result<KktInfo>> get_kkt_info(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& open) -> Result<KktInfo> {
    auto info = lift(kkt::get_kkt_info(open));
    if (!info) return std::unexpected(std::move(info.error()));
    return KktInfo{
        .model = trimmed(std::move(info->model)),
        .version = trimmed(std::move(info->version)),
        .number = trimmed(std::move(info->number)),
        .hasFiscalStorage = info->hasFiscalStorage,
        .hasPrinter = info->hasPrinter,
    };
  });
}

boost::asio::awaitable<Result<std::string>> get_firmware_version(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& open) -> Result<std::string> {
    return read_version(open);
  });
}

boost::asio::awaitable<Result<KktCapabilities>> get_capabilities(const Device& device) {
  // The version is read in its own Device::run frame, and the capability is computed after that
  // frame.
  auto version = co_await get_firmware_version(device);
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return KktCapabilities{.ffd12 = firmware_supports_ffd12(*version)};
}

boost::asio::awaitable<Result<bool>> has_inactive_secondary_firmware(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& open) -> Result<bool> {
    auto version = read_version(open);
    if (!version) return std::unexpected(std::move(version.error()));
    // Other firmware gives false without sending 0x41.
    if (!firmware_has_secondary(*version)) return false;
    // A register that cannot tell has nothing to switch to.
    auto secondary = kkt::command_0x41(open);
    // A failed 0x41, or an answer that trims to nothing, gives false rather than an error.
    return secondary && !trimmed(std::move(*secondary)).empty();
  });
}

boost::asio::awaitable<Result<void>> activate_secondary_firmware(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& open) -> Result<void> {
    auto version = read_version(open);
    if (!version) return std::unexpected(std::move(version.error()));
    // Firmware without a secondary image succeeds with only 0x40 sent.
    if (!firmware_has_secondary(*version)) return {};
    if (auto activated = lift(kkt::command_0x45(open)); !activated) return activated;
    // The reboot's result is not checked: the operation succeeds once 0x45 has.
    kkt::reboot(open);  // the register may restart before it answers
    return {};
  });
}

boost::asio::awaitable<Result<void>> set_date_time(const Device& device, std::uint32_t unix_time) {
  // unix_time is captured by value, so the lambda carries its own copy.
  co_return co_await device.run([unix_time](kkt_session::OpenSession& open) -> Result<void> {
    return lift(kkt::set_date_time(open, unix_time));
  });
}

boost::asio::awaitable<Result<std::string>> get_date_time(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& open) -> Result<std::string> {
    auto clock = lift(kkt::get_date_time(open));
    if (!clock) return std::unexpected(std::move(clock.error()));
    // The clock value is returned as the text that tlv::unix_to_datetime makes of it.
    return tlv::unix_to_datetime(*clock);
  });
}

}  // namespace kkt_device
