/*
 * Shared driver helpers: lazily built UTF-16 method-name tables, a mutex-guarded process-wide
 * last-error cell, and the writing of results into host variants. Texts reach the host through
 * hand_over, which converts them to UTF-16 and copies them into a block from the driver's memory
 * manager. request_failed and parameter_missing both store the error before setting the return
 * value false, so a later take_last_error finds it.
 */
#include "ormix_tessel_ext/driver.hpp"

#include <cstring>
#include <mutex>

#include "ormix_tessel_ext/common.hpp"
#include "util/log.hpp"

namespace ormix_tessel_ext::v_3_4 {

namespace na = platform::native_api;

namespace {

// Function-local statics are built on first use, so the lock and the cell exist whatever the order
// of static initialization.
std::mutex& last_error_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<LastError>& LAST_ERROR() {
  static std::optional<LastError> cell;
  return cell;
}

// Field points to a string member of MethodRow; each row's text becomes UTF-16 with its zero unit,
// so "ProcessCheck" gives 13 units.
template <auto Field>
std::array<std::u16string, kMethodCount> build_names() {
  std::array<std::u16string, kMethodCount> names;
  for (std::size_t i = 0; i < kMethodCount; ++i) names[i] = common::to_utf16(method_table()[i].*Field);
  return names;
}

}  // namespace

const std::array<std::u16string, kMethodCount>& method_names() {
  static const auto names = build_names<&MethodRow::name>();
  return names;
}

const std::array<std::u16string, kMethodCount>& method_names_ru() {
  static const auto names = build_names<&MethodRow::name_ru>();
  return names;
}

void set_last_error(std::string text, std::int32_t code) {
  std::lock_guard lock(last_error_lock());
  LAST_ERROR() = LastError{std::move(text), code};
}

std::optional<LastError> take_last_error() {
  std::lock_guard lock(last_error_lock());
  // The cell is read and emptied under one lock, so each stored error is handed out once.
  return std::exchange(LAST_ERROR(), std::nullopt);
}

bool hand_over(const Driver& driver, tVariant& target, std::string_view text) {
  if (driver.memory_manager == nullptr) return false;
  return hand_over_units(driver, target, common::to_utf16(text));
}

const std::u16string& NO_CONNECTION_TEXT() {
  static const std::u16string text = common::to_utf16("Нет связи с ККТ. Проверьте, что ККТ включена и настроена.");
  return text;
}

bool hand_over_units(const Driver& driver, tVariant& target, std::u16string_view units) {
  // An empty view is refused because wstrLen below subtracts one for the zero unit; "ProcessCheck"
  // is 13 units, 26 bytes, wstrLen 12.
  if (driver.memory_manager == nullptr || units.empty()) return false;
  void* block = nullptr;
  const auto bytes = units.size() * sizeof(char16_t);
  // On refusal nothing has been written, so target keeps its earlier value.
  if (!driver.memory_manager->AllocMemory(&block, static_cast<unsigned long>(bytes)) || block == nullptr) return false;
  std::memcpy(block, units.data(), bytes);
  target.pwstrVal = static_cast<char16_t*>(block);
  target.wstrLen = static_cast<std::uint32_t>(units.size() - 1);
  target.vt = na::VTYPE_PWSTR;
  return true;
}

void set_bool(tVariant& target, bool value) {
  // Zeroing all eight value bytes first leaves no bytes of an earlier value beside the one-byte
  // bool.
  target.ullVal = 0;
  target.bVal = value;
  target.vt = na::VTYPE_BOOL;
}

void set_i4(tVariant& target, std::int32_t value) {
  target.ullVal = 0;
  target.lVal = value;
  target.vt = na::VTYPE_I4;
}

void set_empty_pstr(tVariant& target) {
  target.pstrVal = nullptr;
  target.strLen = 0;
  target.vt = na::VTYPE_PSTR;
}

void set_empty_pwstr(tVariant& target) {
  target.pwstrVal = nullptr;
  target.wstrLen = 0;
  target.vt = na::VTYPE_PWSTR;
}

void request_failed(tVariant& result, const client_3_4::ClientError& error) {
  auto text = error.fmt();
  constexpr std::string_view kTarget = "ormix_tessel_ext::v_3_4";
  // The check runs before the logger is fetched, so the debug line costs nothing when that level
  // is off.
  if (util::log::enabled(kTarget, util::log::Level::debug)) util::log::get(kTarget).debug("error: {}", text);
  set_last_error(std::move(text), kRequestCode);
  set_bool(result, false);
}

void parameter_missing(tVariant& result, std::string_view text) {
  set_last_error(std::string(text), kParameterCode);
  set_bool(result, false);
}

}  // namespace ormix_tessel_ext::v_3_4
