#include "fake_1c_host/fake_1c_host.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "util/utf.hpp"

namespace fake_1c_host {

MemoryManager::~MemoryManager() {
  for (void* block : blocks_) std::free(block);
}

bool MemoryManager::AllocMemory(void** block, unsigned long size) {
  if (refuse) return false;
  *block = std::malloc(size == 0 ? 1 : size);
  if (*block == nullptr) return false;
  blocks_.push_back(*block);
  sizes.push_back(size);
  return true;
}

void MemoryManager::FreeMemory(void** block) {
  if (block == nullptr || *block == nullptr) return;
  std::erase(blocks_, *block);
  std::free(*block);
  *block = nullptr;
}

std::expected<AddIn, std::string> AddIn::load(const std::string& path) {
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
  if (!addin.GetClassObject || !addin.DestroyObject || !addin.GetClassNames || !addin.SetPlatformCapabilities)
    return std::unexpected(std::string("an export is missing"));
  return addin;
}

std::expected<Component, std::string> Component::create(const AddIn& addin, MemoryManager& memory,
                                                        std::u16string_view class_name, bool set_memory) {
  std::u16string name(class_name);
  na::IInitDoneBase* object = nullptr;
  if (addin.GetClassObject(name.c_str(), &object) != 1 || object == nullptr)
    return std::unexpected(std::string("GetClassObject refused the class name"));
  Component component(addin, object);
  if (set_memory && !object->setMemManager(&memory)) return std::unexpected(std::string("setMemManager failed"));
  // The host's connection object; the component must not keep or call it.
  static int connection = 0;
  object->Init(&connection);
  return component;
}

Component::Component(Component&& other) noexcept : addin_(other.addin_), object_(std::exchange(other.object_, nullptr)) {}

Component::~Component() {
  if (object_ != nullptr) addin_->DestroyObject(&object_);
}

na::tVariant empty_variant() {
  na::tVariant value;
  std::memset(&value, 0, sizeof value);
  return value;
}

Params& Params::raw(na::tVariant value) {
  values_.push_back(value);
  return *this;
}

Params& Params::empty() { return raw(empty_variant()); }

Params& Params::null() {
  auto value = empty_variant();
  value.vt = na::VTYPE_NULL;
  return raw(value);
}

Params& Params::i4(std::int32_t number) {
  auto value = empty_variant();
  value.vt = na::VTYPE_I4;
  value.lVal = number;
  return raw(value);
}

Params& Params::r8(double number) {
  auto value = empty_variant();
  value.vt = na::VTYPE_R8;
  value.dblVal = number;
  return raw(value);
}

Params& Params::boolean(bool flag) {
  auto value = empty_variant();
  value.vt = na::VTYPE_BOOL;
  value.bVal = flag;
  return raw(value);
}

Params& Params::wide(std::string_view utf8) {
  auto& units = wide_.emplace_back(util::utf8_to_utf16(utf8));
  auto value = empty_variant();
  value.vt = na::VTYPE_PWSTR;
  value.pwstrVal = units.data();
  value.wstrLen = static_cast<std::uint32_t>(units.size());
  return raw(value);
}

Params& Params::narrow(std::string_view bytes) {
  auto& text = narrow_.emplace_back(bytes);
  auto value = empty_variant();
  value.vt = na::VTYPE_PSTR;
  value.pstrVal = text.data();
  value.strLen = static_cast<std::uint32_t>(text.size());
  return raw(value);
}

Params& Params::preset_wide_sentinel() {
  static char16_t sentinel[] = u"SENTINEL";
  auto value = empty_variant();
  value.vt = na::VTYPE_PWSTR;
  value.pwstrVal = sentinel;
  value.wstrLen = 8;
  return raw(value);
}

std::optional<std::string> text_of(const na::tVariant& value) {
  switch (value.vt & na::kTypeMask) {
    case na::VTYPE_PWSTR:
      if (value.pwstrVal == nullptr) return std::string();
      return util::utf16_to_utf8(std::u16string_view(value.pwstrVal, value.wstrLen));
    case na::VTYPE_PSTR:
      if (value.pstrVal == nullptr) return std::string();
      return std::string(value.pstrVal, value.strLen);
    default:
      return std::nullopt;
  }
}

std::string to_utf8(const char16_t* text) {
  if (text == nullptr) return {};
  return util::utf16_to_utf8(std::u16string_view(text));
}

}  // namespace fake_1c_host
