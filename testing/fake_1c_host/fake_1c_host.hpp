#pragma once
// A stand-in for the 1C host of a Native API add-in: loads the add-in's shared library the way
// the host does (dlopen, RTLD_NOW | RTLD_LOCAL), finds its four exports, gives the component a
// memory manager that records every block's size and can refuse, and calls the component
// through the three interface pointers the host uses (the object's address for IInitDoneBase,
// one pointer further for ILanguageExtenderBase, two for LocaleBase).
//
// The host's variants are laid out here byte by byte, at the offsets the platform uses on
// Linux x86-64, and never through the add-in's own tVariant declaration: a change of that
// declaration makes the add-in read and write other bytes than these, and the tests fail.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Where the platform keeps a variant's fields (bytes from the variant's start).
namespace layout {
inline constexpr std::size_t kSize = 64;    // one variant, and the step of a parameter array
inline constexpr std::size_t kValue = 0;    // a number, a Boolean's byte, a string's pointer
inline constexpr std::size_t kLength = 8;   // a string's length (32 bits): bytes, or UTF-16 units
inline constexpr std::size_t kCount = 56;   // the element count (32 bits)
inline constexpr std::size_t kTag = 60;     // the type tag (16 bits)
}  // namespace layout

// The platform's type tags, as the host writes and compares them (the low 12 bits).
namespace tag {
inline constexpr std::uint16_t kEmpty = 0, kNull = 1, kI4 = 3, kR8 = 5, kPstr = 8, kBool = 11, kPwstr = 22;
}  // namespace tag

// One host variant: 64 bytes, zero unless written.
class Variant {
 public:
  Variant() { bytes_.fill(std::byte{0}); }

  std::uint16_t tag() const { return read<std::uint16_t>(layout::kTag); }
  std::uint32_t count() const { return read<std::uint32_t>(layout::kCount); }
  std::int32_t i4() const { return read<std::int32_t>(layout::kValue); }
  double r8() const { return read<double>(layout::kValue); }
  bool boolean() const { return bytes_[layout::kValue] != std::byte{0}; }
  const void* pointer() const { return read<const void*>(layout::kValue); }
  std::uint32_t length() const { return read<std::uint32_t>(layout::kLength); }

  void set_tag(std::uint16_t value) { write(layout::kTag, value); }
  void set_count(std::uint32_t value) { write(layout::kCount, value); }
  void set_i4(std::int32_t value) { write(layout::kValue, value); }
  void set_r8(double value) { write(layout::kValue, value); }
  void set_boolean(bool value) { bytes_[layout::kValue] = std::byte{value ? std::uint8_t{1} : std::uint8_t{0}}; }
  void set_string(const void* pointer, std::uint32_t length) {
    write(layout::kValue, pointer);
    write(layout::kLength, length);
  }

  // The address handed to the add-in, as the type its interface declares.
  tVariant* host() { return reinterpret_cast<tVariant*>(bytes_.data()); }
  const std::array<std::byte, layout::kSize>& bytes() const { return bytes_; }

 private:
  template <class T>
  T read(std::size_t offset) const;
  template <class T>
  void write(std::size_t offset, T value);

  alignas(8) std::array<std::byte, layout::kSize> bytes_;
};
static_assert(sizeof(Variant) == 64 && alignof(Variant) == 8, "a vector of Variant is the host's parameter array");

template <class T>
T Variant::read(std::size_t offset) const {
  T value;
  std::memcpy(&value, bytes_.data() + offset, sizeof value);
  return value;
}

template <class T>
void Variant::write(std::size_t offset, T value) {
  std::memcpy(bytes_.data() + offset, &value, sizeof value);
}

// Records the size of every block it hands out and frees them all when it goes.
class MemoryManager final : public IMemoryManager {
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

  IInitDoneBase* init_done() const { return object_; }
  // The host's own arithmetic: these pointers are not asked from the object.
  ILanguageExtenderBase* extender() const {
    return reinterpret_cast<ILanguageExtenderBase*>(reinterpret_cast<void**>(object_) + 1);
  }
  LocaleBase* locale() const { return reinterpret_cast<LocaleBase*>(reinterpret_cast<void**>(object_) + 2); }

 private:
  Component(const AddIn& addin, IInitDoneBase* object) : addin_(&addin), object_(object) {}
  const AddIn* addin_;
  IInitDoneBase* object_;
};

// A parameter array as the host builds it: variants 64 bytes apart; texts live as long as the list.
class Params {
 public:
  Params& empty();
  Params& null();
  Params& i4(std::int32_t value);
  Params& r8(double value);
  Params& boolean(bool value);
  Params& wide(std::string_view utf8);       // a UTF-16 text
  Params& narrow(std::string_view bytes);    // a text of bytes
  Params& raw(const Variant& value);
  Params& preset_wide_sentinel();            // a UTF-16 text the host prepared (for hand-over checks)

  tVariant* data() { return values_.empty() ? nullptr : values_.front().host(); }
  long size() const { return static_cast<long>(values_.size()); }
  Variant& operator[](std::size_t i) { return values_[i]; }

 private:
  std::vector<Variant> values_;
  std::deque<std::u16string> wide_;
  std::deque<std::string> narrow_;
};

Variant empty_variant();
// A wide or narrow string variant's text as UTF-8 (its length counted; a null pointer gives the
// empty text); nothing for other types.
std::optional<std::string> text_of(const Variant& value);
// What a host shows of a parameter after a call, given the variant `passed` before it and `after`
// it: a text that is not empty (an input as well as an output, as the host hands every text back),
// or a number or Boolean the method wrote ("32", "1.5", "true"; written: its bytes differ from
// those passed, so an input the method left alone is not shown); nothing for anything else.
std::optional<std::string> shown_value(const Variant& passed, const Variant& after);
std::string to_utf8(const char16_t* text);

// Adds to `params` the parameter one field of a host line stands for: s:<text> a UTF-16 text,
// every "$device" in it replaced by `device`; b:true or b:false; i:<integer> (32 bits);
// d:<number>; any other field an empty parameter (an output's place). A number that does not
// read whole and in range adds nothing and is an error naming the field.
std::expected<void, std::string> add_field(Params& params, std::string_view field, std::string_view device);

}  // namespace fake_1c_host
