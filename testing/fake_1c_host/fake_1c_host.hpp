#pragma once
// A stand-in for the 1C host of a Native API add-in: loads the add-in's shared library the way
// the host does (dlopen, RTLD_NOW | RTLD_LOCAL), finds its four exports, gives the component a
// memory manager that records every block's size and can refuse, and calls the component
// through the three interface pointers the host uses (the object's address for IInitDoneBase,
// one pointer further for ILanguageExtenderBase, two for LocaleBase).

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_api.hpp"

namespace fake_1c_host {

namespace na = platform::native_api;

// Records the size of every block it hands out and frees them all when it goes.
class MemoryManager final : public na::IMemoryManager {
 public:
  ~MemoryManager() override;
  bool AllocMemory(void** block, unsigned long size) override;
  void FreeMemory(void** block) override;

  bool refuse = false;               // answer every request with false (the block is left alone)
  std::vector<unsigned long> sizes;  // every granted request, in order

 private:
  std::vector<void*> blocks_;
};

// The add-in's library, loaded for the rest of the process (a host never unloads it).
class AddIn {
 public:
  static std::expected<AddIn, std::string> load(const std::string& path);

  na::GetClassObjectFn GetClassObject = nullptr;
  na::DestroyObjectFn DestroyObject = nullptr;
  na::GetClassNamesFn GetClassNames = nullptr;
  na::SetPlatformCapabilitiesFn SetPlatformCapabilities = nullptr;

 private:
  std::shared_ptr<void> handle_;
};

// One component object, made with GetClassObject and freed with DestroyObject.
class Component {
 public:
  // Creates the object of `class_name` and, unless told not to, gives it `memory` and calls Init.
  static std::expected<Component, std::string> create(const AddIn& addin, MemoryManager& memory,
                                                      std::u16string_view class_name = u"ORMIX_KKT_4",
                                                      bool set_memory = true);
  Component(Component&& other) noexcept;
  Component& operator=(Component&&) = delete;
  ~Component();

  na::IInitDoneBase* init_done() const { return object_; }
  // The host's own arithmetic: these pointers are not asked from the object.
  na::ILanguageExtenderBase* extender() const {
    return reinterpret_cast<na::ILanguageExtenderBase*>(reinterpret_cast<void**>(object_) + 1);
  }
  na::LocaleBase* locale() const { return reinterpret_cast<na::LocaleBase*>(reinterpret_cast<void**>(object_) + 2); }

 private:
  Component(const AddIn& addin, na::IInitDoneBase* object) : addin_(&addin), object_(object) {}
  const AddIn* addin_;
  na::IInitDoneBase* object_;
};

// Parameters as the host builds them: texts live as long as the list.
class Params {
 public:
  Params& empty();
  Params& null();
  Params& i4(std::int32_t value);
  Params& r8(double value);
  Params& boolean(bool value);
  Params& wide(std::string_view utf8);       // VTYPE_PWSTR
  Params& narrow(std::string_view bytes);    // VTYPE_PSTR
  Params& raw(na::tVariant value);
  Params& preset_wide_sentinel();            // a PWSTR the host prepared (for hand-over checks)

  na::tVariant* data() { return values_.data(); }
  long size() const { return static_cast<long>(values_.size()); }
  na::tVariant& operator[](std::size_t i) { return values_[i]; }

 private:
  std::vector<na::tVariant> values_;
  std::deque<std::u16string> wide_;
  std::deque<std::string> narrow_;
};

na::tVariant empty_variant();
// A wide or narrow string variant's text as UTF-8 (its length counted); nothing for other types.
std::optional<std::string> text_of(const na::tVariant& value);
std::string to_utf8(const char16_t* text);

}  // namespace fake_1c_host
