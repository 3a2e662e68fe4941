// The exports and the component's operations as the host reaches them: through the built
// library, loaded by the fake host.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "ormix_tessel_ext/common.hpp"
#include "ormix_tessel_ext/test_support.hpp"
#include "util/utf.hpp"

namespace ormix_tessel_ext {
namespace {

using fake_1c_host::Component;
using fake_1c_host::MemoryManager;
using testing::addin;

// The declarations the add-in is built with, against the platform's layout on Linux x86-64.
TEST(HostInterface, VariantLayout) {
  EXPECT_EQ(sizeof(tVariant), 64u);
  EXPECT_EQ(alignof(tVariant), 8u);
  struct Field {
    std::string_view name;
    std::size_t offset, expected;
  };
  const Field fields[] = {
      {"pstrVal", offsetof(tVariant, pstrVal), 0}, {"strLen", offsetof(tVariant, strLen), 8},
      {"pwstrVal", offsetof(tVariant, pwstrVal), 0}, {"wstrLen", offsetof(tVariant, wstrLen), 8},
      {"lVal", offsetof(tVariant, lVal), 0},       {"llVal", offsetof(tVariant, llVal), 0},
      {"dblVal", offsetof(tVariant, dblVal), 0},   {"bVal", offsetof(tVariant, bVal), 0},
      {"cbElements", offsetof(tVariant, cbElements), 56}, {"vt", offsetof(tVariant, vt), 60},
  };
  for (const auto& field : fields) EXPECT_EQ(field.offset, field.expected) << field.name;
  const tVariant probe{};
  EXPECT_EQ(sizeof probe.strLen, 4u);
  EXPECT_EQ(sizeof probe.wstrLen, 4u);
  EXPECT_EQ(sizeof probe.cbElements, 4u);
  EXPECT_EQ(sizeof probe.vt, 2u);
  tVariant array[2];
  EXPECT_EQ(reinterpret_cast<std::byte*>(&array[1]) - reinterpret_cast<std::byte*>(&array[0]), 64);
}

// The platform's names in the global namespace, as the C++ run time records them, and a host that
// converts between the interfaces by type finds them on the add-in's object.
TEST(HostInterface, GlobalNamesAndConversionsByType) {
  EXPECT_STREQ(typeid(tVariant).name(), "8tVariant");
  EXPECT_STREQ(typeid(IComponentBase).name(), "14IComponentBase");
  EXPECT_STREQ(typeid(IInitDoneBase).name(), "13IInitDoneBase");
  EXPECT_STREQ(typeid(ILanguageExtenderBase).name(), "21ILanguageExtenderBase");
  EXPECT_STREQ(typeid(LocaleBase).name(), "10LocaleBase");
  EXPECT_STREQ(typeid(IMemoryManager).name(), "14IMemoryManager");
  EXPECT_STREQ(typeid(IAddInDefBase*).name(), "P13IAddInDefBase");

  MemoryManager memory;
  auto component = Component::create(addin(), memory);
  ASSERT_TRUE(component);
  IInitDoneBase* object = component->init_done();
  EXPECT_EQ(dynamic_cast<ILanguageExtenderBase*>(object), component->extender());
  EXPECT_EQ(dynamic_cast<LocaleBase*>(object), component->locale());
  EXPECT_EQ(static_cast<IInitDoneBase*>(dynamic_cast<IComponentBase*>(component->extender())), object);
}

// ---- The tables as a host reaches them -----------------------------------------------------
// Each interface pointer is the address of a table pointer; the table holds function addresses
// 8 bytes apart, and each function takes the interface pointer as its first argument. Written
// here by byte offsets, never through the add-in's declarations.
namespace table {
// Where each interface lies in the object.
inline constexpr std::size_t kInitDone = 0, kLanguageExtender = 8, kLocale = 16;
// Every table begins with the two destructor slots: the complete and the deleting destructor.
inline constexpr std::size_t kDestructor = 0, kDeletingDestructor = 8;
// IInitDoneBase: Init, setMemManager, GetInfo, Done.
inline constexpr std::size_t kSetMemManager = 24, kGetInfo = 32;
// ILanguageExtenderBase: RegisterExtensionAs, GetNProps, FindProp, GetPropName, GetPropVal,
// SetPropVal, IsPropReadable, IsPropWritable, GetNMethods, FindMethod, ...
inline constexpr std::size_t kRegisterExtensionAs = 16, kGetNMethods = 80, kFindMethod = 88;
// LocaleBase: SetLocale.
inline constexpr std::size_t kSetLocale = 16;
}  // namespace table

// The function at byte `offset` of the table of the interface at `self`.
template <class Fn>
Fn slot(const std::byte* self, std::size_t offset) {
  const std::byte* functions = nullptr;
  std::memcpy(&functions, self, sizeof functions);
  Fn function = nullptr;
  std::memcpy(&function, functions + offset, sizeof function);
  return function;
}

// The three table pointers of the object.
std::array<const void*, 3> tables_of(const std::byte* object) {
  std::array<const void*, 3> tables{};
  std::memcpy(tables.data(), object, sizeof tables);
  return tables;
}

// Whether `address` starts a block the allocator handed out and has not taken back:
// AddressSanitizer's answer when it runs (it serves the library's new and delete as well).
std::optional<bool> allocated(const void* address) {
  using Ownership = int (*)(const volatile void*);
  static const auto ownership = reinterpret_cast<Ownership>(::dlsym(RTLD_DEFAULT, "__sanitizer_get_ownership"));
  if (ownership == nullptr) return std::nullopt;
  return ownership(address) != 0;
}

// Whether the object answers through each of its three tables with its state intact (the memory
// manager it was given serves RegisterExtensionAs).
bool answers(std::byte* object) {
  std::byte* init_done = object + table::kInitDone;
  std::byte* extender = object + table::kLanguageExtender;
  std::byte* locale = object + table::kLocale;
  const long info = slot<long (*)(void*)>(init_done, table::kGetInfo)(init_done);
  const long methods = slot<long (*)(void*)>(extender, table::kGetNMethods)(extender);
  const long found = slot<long (*)(void*, const char16_t*)>(extender, table::kFindMethod)(extender, u"ProcessCheck");
  char16_t* name = nullptr;
  const bool registered = slot<bool (*)(void*, char16_t**)>(extender, table::kRegisterExtensionAs)(extender, &name);
  const std::u16string registered_as = registered && name != nullptr ? std::u16string(name) : std::u16string();
  slot<void (*)(void*, const char16_t*)>(locale, table::kSetLocale)(locale, u"ru_RU");
  EXPECT_EQ(info, 1401);
  EXPECT_EQ(methods, 29);
  EXPECT_EQ(found, 14);
  EXPECT_EQ(registered_as, u"ORMIX_KKT_4");
  return info == 1401 && methods == 29 && found == 14 && registered_as == u"ORMIX_KKT_4";
}

// A new object from GetClassObject, given `memory` through its table; null on failure.
std::byte* make_object(MemoryManager& memory) {
  IInitDoneBase* made = nullptr;
  if (addin().GetClassObject(u"ORMIX_KKT_4", &made) != 1 || made == nullptr) return nullptr;
  auto* object = reinterpret_cast<std::byte*>(made);
  if (!slot<bool (*)(void*, void*)>(object, table::kSetMemManager)(object, &memory)) ADD_FAILURE() << "setMemManager";
  return object;
}

// Calls the destructor slot at `destructor` of the interface `at` bytes into the object; whether
// the object came through whole: still allocated, its tables unchanged, answering on.
bool survives(std::byte* object, std::size_t at, std::size_t destructor) {
  const auto before = tables_of(object);
  slot<void (*)(void*)>(object + at, destructor)(object + at);
  if (const auto live = allocated(object); live && !*live) {
    ADD_FAILURE() << "the slot freed the object";
    return false;
  }
  if (tables_of(object) != before) {
    ADD_FAILURE() << "the slot changed the object's tables: the destructors ran";
    return false;
  }
  return answers(object);
}

// The destructor slots of every table do nothing: the object keeps its memory and its tables and
// answers on; only DestroyObject frees it, once (AddressSanitizer would report a second free, and
// its leak check an object never freed), and a new object works after it. An object a slot broke
// is left alone: it may be freed already.
TEST(HostInterface, DestructorSlotsDoNothing) {
  struct Case {
    std::string_view interface;
    std::size_t at;
    std::string_view slot;
    std::size_t destructor;
  };
  const Case cases[] = {
      {"IInitDoneBase", table::kInitDone, "complete", table::kDestructor},
      {"IInitDoneBase", table::kInitDone, "deleting", table::kDeletingDestructor},
      {"ILanguageExtenderBase", table::kLanguageExtender, "complete", table::kDestructor},
      {"ILanguageExtenderBase", table::kLanguageExtender, "deleting", table::kDeletingDestructor},
      {"LocaleBase", table::kLocale, "complete", table::kDestructor},
      {"LocaleBase", table::kLocale, "deleting", table::kDeletingDestructor},
  };
  MemoryManager memory;
  auto destroy = [](std::byte* object) {
    auto* handle = reinterpret_cast<IInitDoneBase*>(object);
    EXPECT_EQ(addin().DestroyObject(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    if (const auto live = allocated(object)) {
      EXPECT_FALSE(*live) << "DestroyObject left the object allocated";
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.interface) + ", " + std::string(c.slot) + " destructor slot");
    std::byte* object = make_object(memory);
    ASSERT_NE(object, nullptr);
    if (const auto live = allocated(object)) {
      ASSERT_TRUE(*live);
    }
    if (survives(object, c.at, c.destructor)) destroy(object);
  }
  // All six on one object, then a new object after it is gone.
  std::byte* object = make_object(memory);
  ASSERT_NE(object, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.interface) + ", " + std::string(c.slot) + " destructor slot, in a row");
    if (!survives(object, c.at, c.destructor)) return;
  }
  destroy(object);
  std::byte* next = make_object(memory);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(answers(next));
  destroy(next);
}

TEST(Exports, ClassNamesAndCapabilities) {
  const auto* names = addin().GetClassNames();
  EXPECT_EQ(names, addin().GetClassNames());
  EXPECT_EQ(std::u16string_view(names), u"ORMIX_KKT_4");
  EXPECT_EQ(names[11], u'\0');
  EXPECT_EQ(addin().SetPlatformCapabilities(0), 1);
  EXPECT_EQ(addin().SetPlatformCapabilities(-7), 1);
  EXPECT_EQ(addin().DestroyObject(nullptr), -1);
}

// Only the four exports are visible: our own code and the static modules inside stay hidden.
TEST(Exports, OnlyTheFourAreVisible) {
  (void)addin();
  void* handle = ::dlopen(ORMIX_TESSEL_EXT_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  for (const char* name : {"GetClassObject", "DestroyObject", "GetClassNames", "SetPlatformCapabilities"})
    EXPECT_NE(::dlsym(handle, name), nullptr) << name;
  for (const char* hidden : {"_ZN16ormix_tessel_ext9init_onceEv", "_ZN4util13is_valid_utf8ESt17basic_string_viewIcSt11char_traitsIcEE",
                             "_ZN9misc_util14sensetive_info4maskESt17basic_string_viewIcSt11char_traitsIcEE"})
    EXPECT_EQ(::dlsym(handle, hidden), nullptr) << hidden;
  ::dlclose(handle);
}

TEST(Exports, ClassNameIsExact) {
  const std::pair<std::u16string_view, long> cases[] = {
      {u"ORMIX_KKT_4", 1}, {u"ormix_kkt_4", 0}, {u"ORMIX_KKT_", 0}, {u"ORMIX_KKT_44", 0}, {u"", 0},
  };
  for (const auto& [name, expected] : cases) {
    std::u16string text(name);
    IInitDoneBase* object = nullptr;
    EXPECT_EQ(addin().GetClassObject(text.c_str(), &object), expected);
    EXPECT_EQ(object != nullptr, expected == 1);
    if (object != nullptr) {
      EXPECT_EQ(addin().DestroyObject(&object), 0);
      EXPECT_EQ(object, nullptr);
    }
  }
}

TEST(Component, TwoObjectsHaveSeparateStates) {
  MemoryManager memory;
  auto first = Component::create(addin(), memory);
  auto second = Component::create(addin(), memory, u"ORMIX_KKT_4", false);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->init_done(), second->init_done());
  fake_1c_host::Params params;
  auto result = fake_1c_host::empty_variant();
  EXPECT_TRUE(first->extender()->CallAsFunc(0, result.host(), params.data(), 0));
  EXPECT_EQ(result.i4(), 3007);
  // The second object has no memory manager: no body runs.
  result = fake_1c_host::empty_variant();
  EXPECT_FALSE(second->extender()->CallAsFunc(0, result.host(), params.data(), 0));
  EXPECT_EQ(result.tag(), fake_1c_host::tag::kEmpty);
}

TEST(Component, MemoryManagerSetThroughInitDoneIsSeenByCallAsFunc) {
  MemoryManager memory, other;
  auto component = Component::create(addin(), memory, u"ORMIX_KKT_4", false);
  ASSERT_TRUE(component);
  EXPECT_EQ(component->init_done()->GetInfo(), 1401);
  EXPECT_TRUE(component->init_done()->Init(nullptr));
  EXPECT_TRUE(component->init_done()->setMemManager(&memory));
  EXPECT_FALSE(component->init_done()->setMemManager(nullptr));  // keeps the earlier one
  fake_1c_host::Params params;
  params.empty();
  auto result = fake_1c_host::empty_variant();
  ASSERT_TRUE(component->extender()->CallAsFunc(8, result.host(), params.data(), 1));  // GetAdditionalActions
  EXPECT_TRUE(result.boolean());
  component->locale()->SetLocale(u"ru_RU");
  component->init_done()->Done();
  // Method names come from the memory manager given first.
  const auto* name = component->extender()->GetMethodName(14, 0);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fake_1c_host::to_utf8(name), "ProcessCheck");
  EXPECT_EQ(memory.sizes.back(), (12u + 1) * 2);
  EXPECT_TRUE(other.sizes.empty());
}

TEST(Component, MethodsByNameAndIndex) {
  MemoryManager memory;
  auto component = Component::create(addin(), memory);
  ASSERT_TRUE(component);
  auto* ext = component->extender();
  EXPECT_EQ(ext->GetNMethods(), 29);
  EXPECT_EQ(ext->GetNProps(), 0);
  EXPECT_EQ(ext->FindProp(u"x"), -1);
  EXPECT_EQ(ext->GetPropName(0, 0), nullptr);
  EXPECT_FALSE(ext->SetPropVal(0, nullptr));
  EXPECT_FALSE(ext->GetPropVal(0, nullptr));
  EXPECT_FALSE(ext->CallAsProc(0, nullptr, 0));

  const std::pair<std::u16string_view, long> finds[] = {
      {u"ProcessCheck", 14}, {u"СформироватьЧек", 14}, {u"processcheck", -1}, {u"ProcessChec", -1},
      {u"ProcessCheck1", -1}, {u"ПодтвердитьКМ", 28}, {u"GetInterfaceRevision", 0}, {u"", -1},
  };
  for (const auto& [name, index] : finds) {
    std::u16string text(name);
    EXPECT_EQ(ext->FindMethod(text.c_str()), index) << util::utf16_to_utf8(name);
  }

  struct NameCase {
    long index, alias;
    std::optional<std::string> name;
  };
  const NameCase names[] = {
      {14, 0, "ProcessCheck"}, {14, 1, "СформироватьЧек"}, {29, 0, std::nullopt}, {3, 2, std::nullopt}, {-1, 0, std::nullopt},
  };
  for (const auto& c : names) {
    const auto before = memory.sizes.size();
    const auto* name = ext->GetMethodName(c.index, c.alias);
    if (!c.name) {
      EXPECT_EQ(name, nullptr) << c.index << "/" << c.alias;
      EXPECT_EQ(memory.sizes.size(), before);
      continue;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(fake_1c_host::to_utf8(name), *c.name);
    EXPECT_EQ(memory.sizes.back(), (util::utf8_to_utf16(*c.name).size() + 1) * 2);
  }

  const std::pair<long, long> counts[] = {{0, 0}, {14, 4}, {23, 2}, {29, 0}, {-1, 0}, {1, 1}, {28, 3}};
  for (const auto& [index, count] : counts) EXPECT_EQ(ext->GetNParams(index), count) << index;
  EXPECT_TRUE(ext->HasRetVal(28));
  EXPECT_FALSE(ext->HasRetVal(29));
  EXPECT_FALSE(ext->HasRetVal(-1));

  auto value = fake_1c_host::empty_variant();
  value.set_tag(fake_1c_host::tag::kI4);
  EXPECT_TRUE(ext->GetParamDefValue(14, 0, value.host()));
  EXPECT_EQ(value.tag(), fake_1c_host::tag::kEmpty);

  platform::native_api::WCHAR_T* registered = nullptr;
  ASSERT_TRUE(ext->RegisterExtensionAs(&registered));
  EXPECT_EQ(fake_1c_host::to_utf8(registered), "ORMIX_KKT_4");
  memory.refuse = true;
  EXPECT_EQ(ext->GetMethodName(14, 0), nullptr);
  registered = nullptr;
  EXPECT_FALSE(ext->RegisterExtensionAs(&registered));
  EXPECT_EQ(registered, nullptr);
}

TEST(Text, Utf16Conversions) {
  EXPECT_EQ(common::to_utf16(""), std::u16string(1, u'\0'));
  EXPECT_EQ(common::to_utf16("\u20AC"), (std::u16string{0x20AC, 0}));
  EXPECT_EQ(common::to_utf16("\U0001F600"), (std::u16string{0xD83D, 0xDE00, 0}));
  const char16_t lone[] = {0xD800, 0};
  EXPECT_EQ(common::from_utf16(lone), "\uFFFD");
  EXPECT_EQ(common::from_utf16(u""), "");
}

}  // namespace
}  // namespace ormix_tessel_ext
