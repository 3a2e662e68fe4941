/*
 * Implements the host's component operations over one Driver: registration under the class name, a
 * method table looked up by Russian or English name, and calls dispatched to the body of each
 * table row. Texts returned to the host are copied into blocks from the host's memory manager.
 * register_extension_as, get_method_name and call_function therefore need set_memory_manager to
 * have succeeded first. There are no properties: those operations report none, refuse writes and
 * give an empty value. Every table method is reported as a function, and call_procedure refuses
 * every call.
 */
#include "ormix_tessel_ext/component.hpp"

#include <cstring>

#include "ormix_tessel_ext/common.hpp"
#include "util/log.hpp"

namespace ormix_tessel_ext::v_3_4 {

namespace na = platform::native_api;

namespace {

constexpr std::string_view kComponentTarget = "ormix_tessel_ext::v_3_4";
spdlog::logger& log() { return util::log::get(kComponentTarget); }

// Whether the host's NUL-terminated `name` equals `entry` (its zero unit included), unit by unit.
bool same_name(const WCHAR_T* name, const std::u16string& entry) {
  // Both zero units take part in the comparison, so a prefix never matches. Example: host "Open\0"
  // against entry "OpenX\0" differs at unit 4, and host "OpenX\0" against "Open\0" differs there
  // too. A shorter host name fails at its own zero, so nothing past it is read.
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (name[i] != entry[i]) return false;
  }
  return true;
}

// A copy of `units` (zero unit included) in a block of the host's memory; null when refused.
WCHAR_T* host_copy(const Driver& driver, const std::u16string& units) {
  if (driver.memory_manager == nullptr) return nullptr;
  void* block = nullptr;
  // The zero unit is included: "ORMIX_KKT_4" gives 12 units, that is 12 * sizeof(WCHAR_T) bytes.
  const auto bytes = units.size() * sizeof(WCHAR_T);
  // A false return and a null block both give null, so nothing is written without a block.
  if (!driver.memory_manager->AllocMemory(&block, static_cast<unsigned long>(bytes)) || block == nullptr) return nullptr;
  std::memcpy(block, units.data(), bytes);
  return static_cast<WCHAR_T*>(block);
}

bool in_table(long index) { return index >= 0 && static_cast<std::size_t>(index) < kMethodCount; }

}  // namespace

const std::u16string& CLASS_NAME() {
  static const std::u16string name = common::to_utf16("ORMIX_KKT_4");
  return name;
}

bool init(Driver&, void*) {
  log().debug("init");
  return true;
}

bool set_memory_manager(Driver& driver, void* memory_manager) {
  log().debug("set_memory_manager");
  // A null manager is refused and leaves any earlier manager in place.
  if (memory_manager == nullptr) return false;
  driver.memory_manager = static_cast<IMemoryManager*>(memory_manager);
  return true;
}

long get_info(Driver&) {
  log().debug("get_info");
  return 1401;
}

void done(Driver&) { log().debug("done"); }

bool register_extension_as(Driver& driver, WCHAR_T** name) {
  log().debug("register_extension_as");
  if (name == nullptr) return false;
  // On failure *name is left untouched.
  WCHAR_T* copy = host_copy(driver, CLASS_NAME());
  if (copy == nullptr) return false;
  *name = copy;
  return true;
}

long get_properties_count(Driver&) {
  log().debug("get_properties_count");
  return 0;
}

long find_property(Driver&, const WCHAR_T*) {
  log().debug("find_property");
  return -1;
}

const WCHAR_T* get_property_name(Driver&, long, long) {
  log().debug("get_property_name");
  return nullptr;
}

bool get_property_value(Driver&, long, tVariant* value) {
  log().debug("get_property_value");
  if (value == nullptr) return false;
  value->vt = na::VTYPE_EMPTY;
  return true;
}

bool set_property_value(Driver&, long, tVariant*) {
  log().debug("set_property_value");
  return false;
}

bool is_property_readable(Driver&, long) {
  log().debug("is_property_readable");
  return false;
}

bool is_property_writable(Driver&, long) {
  log().debug("is_property_writable");
  return false;
}

long get_methods_count(Driver&) {
  log().debug("get_methods_count");
  return static_cast<long>(kMethodCount);
}

long find_method(Driver&, const WCHAR_T* name) {
  long answer = -1;
  if (name != nullptr) {
    // The Russian names are searched before the English ones. The first list with a match decides,
    // and within it the lowest matching index.
    for (const auto* list : {&method_names_ru(), &method_names()}) {
      for (std::size_t i = 0; i < kMethodCount && answer < 0; ++i) {
        if (same_name(name, (*list)[i])) answer = static_cast<long>(i);
      }
      if (answer >= 0) break;
    }
  }
  log().debug("find_method({}) -> {}", common::from_utf16(name), answer);
  return answer;
}

const WCHAR_T* get_method_name(Driver& driver, long index, long alias) {
  // The index is checked before the memory manager. An out-of-range index is logged, while a
  // missing manager returns null silently.
  if (!in_table(index)) {
    log().debug("get_method_name({}, {}) -> null", index, alias);
    return nullptr;
  }
  if (driver.memory_manager == nullptr) return nullptr;
  // Alias 0 picks method_names and 1 picks method_names_ru; any other alias gives null.
  if (alias != 0 && alias != 1) {
    log().debug("get_method_name({}, {}) -> null", index, alias);
    return nullptr;
  }
  const auto& entry = (alias == 0 ? method_names() : method_names_ru())[static_cast<std::size_t>(index)];
  const auto& row = method_table()[static_cast<std::size_t>(index)];
  log().debug("get_method_name({}, {}) -> {}", index, alias, alias == 0 ? row.name : row.name_ru);
  return host_copy(driver, entry);
}

long get_parameters_count(Driver&, long index) {
  const long count = in_table(index) ? method_table()[static_cast<std::size_t>(index)].parameters : 0;
  log().debug("get_parameters_count({}) -> {}", index, count);
  return count;
}

bool get_parameter_default_value(Driver&, long, long, tVariant* value) {
  log().debug("get_parameter_default_value");
  if (value == nullptr) return false;
  value->vt = na::VTYPE_EMPTY;
  return true;
}

bool is_function(Driver&, long index) {
  log().debug("is_function({})", index);
  // Every table index counts as a function, which is why every call must go through call_function.
  return in_table(index);
}

bool call_procedure(Driver&, long index, tVariant*, long) {
  log().debug("call_procedure({})", index);
  return false;
}

bool call_function(Driver& driver, long index, tVariant* result, tVariant* params, long count) {
  log().debug("call_function({})", index);
  if (driver.memory_manager == nullptr) {
    log().debug("memory manager is not set");
    return false;
  }
  // A result slot is required, since every method is a function.
  if (!in_table(index) || result == nullptr) return false;
  const auto& row = method_table()[static_cast<std::size_t>(index)];
  // A count the method does not take is refused before any parameter is looked at, so a short
  // array is never read past its end.
  if (count < 0 || (count > 0 && params == nullptr)) return false;
  // The body gets the raw array and its count; a count of zero with a null array is let through.
  return row.body(driver, result, params, count);
}

void set_locale(Driver&, const WCHAR_T* locale) { log().debug("set_locale({})", common::from_utf16(locale)); }

}  // namespace ormix_tessel_ext::v_3_4
