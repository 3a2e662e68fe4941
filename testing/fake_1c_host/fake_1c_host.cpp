/*
 * Serves as a test host for native add-in libraries. MemoryManager hands components heap blocks
 * and frees any left at its end. AddIn loads a library and resolves its four exports. Component
 * makes one object through GetClassObject, optionally gives it the memory manager, calls Init, and
 * destroys it through DestroyObject. Params builds Variant argument lists and keeps the strings
 * those Variants point into. The free functions turn Variants into text and "x:value" field texts
 * into parameters.
 */
#include "fake_1c_host/fake_1c_host.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "util/utf.hpp"

namespace fake_1c_host {

MemoryManager::~MemoryManager() {
  // Only blocks not yet given back through FreeMemory are still listed, so none is freed twice.
  for (void* block : blocks_) std::free(block);
}

bool MemoryManager::AllocMemory(void** block, unsigned long size) {
  // `refuse` lets a test make every allocation fail.
  if (refuse) return false;
  *block = std::malloc(size == 0 ? 1 : size);
  if (*block == nullptr) return false;
  blocks_.push_back(*block);
  sizes.push_back(size);
  return true;
}

void MemoryManager::FreeMemory(void** block) {
  if (block == nullptr || *block == nullptr) return;
  // Removed from the list before freeing so the destructor will not free it again.
  std::erase(blocks_, *block);
  std::free(*block);
  *block = nullptr;
}

std::expected<AddIn, std::string> AddIn::load(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails here,
  // with dlerror's text, rather than at its first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(std::string(::dlerror()));
  AddIn addin;
  // Kept loaded for the process's life, as a host keeps its add-ins: an unloaded library's
  // objects would show as leaks of unknown modules at exit.
  addin.handle_ = std::shared_ptr<void>(handle, [](void*) {});
  addin.GetClassObject = reinterpret_cast<na::GetClassObjectFn>(::dlsym(handle, "GetClassObject"));
  addin.DestroyObject = reinterpret_cast<na::DestroyObjectFn>(::dlsym(handle, "DestroyObject"));
  addin.GetClassNames = reinterpret_cast<na::GetClassNamesFn>(::dlsym(handle, "GetClassNames"));
  addin.SetPlatformCapabilities = reinterpret_cast<na::SetPlatformCapabilitiesFn>(::dlsym(handle, "SetPlatformCapabilities"));
  // All four exports are needed; if any one is missing, loading fails.
  if (!addin.GetClassObject || !addin.DestroyObject || !addin.GetClassNames || !addin.SetPlatformCapabilities)
    return std::unexpected(std::string("an export is missing"));
  return addin;
}

std::expected<Component, std::string> Component::create(const AddIn& addin, MemoryManager& memory,
                                                        std::u16string_view class_name, bool set_memory) {
  std::u16string name(class_name);
  IInitDoneBase* object = nullptr;
  // A result other than 1, or a null object, counts as refusal.
  if (addin.GetClassObject(name.c_str(), &object) != 1 || object == nullptr)
    return std::unexpected(std::string("GetClassObject refused the class name"));
  // Wrapping the object first means a failing setMemManager still destroys it through the
  // destructor.
  Component component(addin, object);
  if (set_memory && !object->setMemManager(&memory)) return std::unexpected(std::string("setMemManager failed"));
  // The host's connection object; the component must not keep or call it.
  static int connection = 0;
  object->Init(&connection);
  return component;
}

// The moved-from Component is left with a null object, so its destructor skips DestroyObject.
Component::Component(Component&& other) noexcept : addin_(other.addin_), object_(std::exchange(other.object_, nullptr)) {}

Component::~Component() {
  if (object_ != nullptr) addin_->DestroyObject(&object_);
}

Variant empty_variant() { return Variant(); }

Params& Params::raw(const Variant& value) {
  values_.push_back(value);
  return *this;
}

Params& Params::empty() { return raw(Variant()); }

Params& Params::null() {
  Variant value;
  value.set_tag(tag::kNull);
  return raw(value);
}

Params& Params::i4(std::int32_t number) {
  Variant value;
  value.set_tag(tag::kI4);
  value.set_i4(number);
  return raw(value);
}

Params& Params::r8(double number) {
  Variant value;
  value.set_tag(tag::kR8);
  value.set_r8(number);
  return raw(value);
}

Params& Params::boolean(bool flag) {
  Variant value;
  value.set_tag(tag::kBool);
  value.set_boolean(flag);
  return raw(value);
}

Params& Params::wide(std::string_view utf8) {
  // The Variant points into this stored copy, so the units are kept in `wide_` rather than in a
  // temporary.
  auto& units = wide_.emplace_back(util::utf8_to_utf16(utf8));
  Variant value;
  value.set_tag(tag::kPwstr);
  value.set_string(units.data(), static_cast<std::uint32_t>(units.size()));
  return raw(value);
}

Params& Params::narrow(std::string_view bytes) {
  auto& text = narrow_.emplace_back(bytes);
  Variant value;
  value.set_tag(tag::kPstr);
  value.set_string(text.data(), static_cast<std::uint32_t>(text.size()));
  return raw(value);
}

Params& Params::preset_wide_sentinel() {
  static char16_t sentinel[] = u"SENTINEL";
  Variant value;
  value.set_tag(tag::kPwstr);
  // The 8 is the length of "SENTINEL" without its terminator; the array is static, so the pointer
  // outlives every Params.
  value.set_string(sentinel, 8);
  return raw(value);
}

std::optional<std::string> text_of(const Variant& value) {
  switch (value.tag() & 0x0FFF) {
    case tag::kPwstr: {
      const auto* units = static_cast<const char16_t*>(value.pointer());
      // A string Variant with a null pointer reads as empty text.
      if (units == nullptr) return std::string();
      return util::utf16_to_utf8(std::u16string_view(units, value.length()));
    }
    case tag::kPstr: {
      const auto* bytes = static_cast<const char*>(value.pointer());
      if (bytes == nullptr) return std::string();
      return std::string(bytes, value.length());
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> shown_value(const Variant& passed, const Variant& after) {
  if (auto text = text_of(after)) {
    // An empty string after the call is treated as nothing shown.
    if (text->empty()) return std::nullopt;
    return text;
  }
  // A non-string Variant whose bytes did not change is treated as nothing shown, whatever it
  // holds.
  if (after.bytes() == passed.bytes()) return std::nullopt;
  switch (after.tag() & 0x0FFF) {
    case tag::kBool: return std::string(after.boolean() ? "true" : "false");
    case tag::kI4: return std::to_string(after.i4());
    case tag::kR8: {
      // The shortest text that reads back as the same double.
      std::array<char, 32> digits{};
      // Without a precision, to_chars writes the shortest round-trip form, so 0.1 gives "0.1"; 32
      // chars hold any double in that form.
      const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), after.r8());
      return std::string(digits.data(), written.ptr);
    }
    default:
      return std::nullopt;
  }
}

std::string to_utf8(const char16_t* text) {
  if (text == nullptr) return {};
  return util::utf16_to_utf8(std::u16string_view(text));
}

std::expected<void, std::string> add_field(Params& params, std::string_view field, std::string_view device) {
  constexpr std::string_view kDevice = "$device";
  // The text after the two-character prefix; a field shorter than 2 gives empty text, which read()
  // rejects.
  const auto number = field.substr(std::min<std::size_t>(2, field.size()));
  // The whole text or nothing: "5x" is no more a number than "x" is.
  auto read = [&](auto& value) {
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size();
  };
  if (field.starts_with("s:")) {
    std::string text(field.substr(2));
    // Each search resumes after the inserted device text, so a device text that itself contains
    // "$device" is not replaced again. Example: "s:$device/log" with device "COM3" gives
    // "COM3/log".
    for (auto at = text.find(kDevice); at != std::string::npos; at = text.find(kDevice, at + device.size()))
      text.replace(at, kDevice.size(), device);
    params.wide(text);
  } else if (field == "b:true" || field == "b:false") {
    params.boolean(field == "b:true");
  } else if (field.starts_with("i:")) {
    std::int32_t value = 0;
    // "i:42" gives 42; "i:", "i:5x" and values outside 32 bits are rejected.
    if (!read(value)) return std::unexpected("'" + std::string(field) + "' is not a 32-bit integer");
    params.i4(value);
  } else if (field.starts_with("d:")) {
    double value = 0;
    if (!read(value)) return std::unexpected("'" + std::string(field) + "' is not a number");
    params.r8(value);
  } else {
    // Any field matching no form, such as "x" or "b:yes", adds an empty Variant rather than an
    // error.
    params.empty();
  }
  return {};
}

}  // namespace fake_1c_host
