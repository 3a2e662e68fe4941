#pragma once
// The host side of a 1C Native API component on Linux x86-64, declared here from the platform's
// published layout facts (no header of any platform is copied).
//
// The interface classes and the variant carry the platform's own names in the global namespace:
// a host that converts between the interfaces by type (dynamic_cast, typeid) compares the names
// the C++ run time records for them, so a namespace of ours would make them different types.
// Everything else (tags, text unit, export signatures) stays in platform::native_api.
//
// The host sees a component as three interfaces in a fixed order, each a C++ class whose
// virtual table begins with two destructor slots (where the Itanium ABI puts a virtual
// destructor's complete and deleting forms), then the interface's functions in order:
//
//   object address      -> IInitDoneBase          (vptr)
//   + 1 pointer         -> ILanguageExtenderBase  (vptr)
//   + 2 pointers        -> LocaleBase             (vptr)
//
// IComponentBase derives from the three in this order, which gives exactly that layout.
//
// A host may call either destructor slot of any of the three tables, and the component must
// stay whole and usable after it: only DestroyObject frees it, once. So the interfaces declare
// no virtual destructor; each declares two functions that do nothing where the two destructor
// slots stand. Their destructors are protected and not virtual: nothing deletes a component
// through an interface pointer, and the add-in deletes the final class it made.
//
// Texts from and to the host are NUL-terminated UTF-16 (char16_t: wchar_t is 4 bytes here).

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace platform::native_api {

using WCHAR_T = char16_t;
using TYPEVAR = std::uint16_t;

// Variant type tags (only the low 12 bits are compared).
enum VariantType : TYPEVAR {
  VTYPE_EMPTY = 0,
  VTYPE_NULL = 1,
  VTYPE_I2 = 2,
  VTYPE_I4 = 3,
  VTYPE_R4 = 4,
  VTYPE_R8 = 5,
  VTYPE_PSTR = 8,
  VTYPE_BOOL = 11,
  VTYPE_I1 = 13,
  VTYPE_UI1 = 14,
  VTYPE_UI2 = 15,
  VTYPE_UI4 = 16,
  VTYPE_I8 = 17,
  VTYPE_UI8 = 18,
  VTYPE_INT = 19,
  VTYPE_UINT = 20,
  VTYPE_PWSTR = 22,
};

inline constexpr TYPEVAR kTypeMask = 0x0FFF;

}  // namespace platform::native_api

// The host's variant: a value area of 56 bytes (numbers at its start, or a string pointer with
// its length behind it), the element count, and the type tag, 64 bytes in all. The value area is
// as large as the C library's broken-down time, which the platform's variant can hold; a
// parameter array steps 64 bytes from one variant to the next.
struct tVariant {
  union {
    std::int8_t i8Val;
    std::int16_t shortVal;
    std::int32_t lVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    std::int64_t llVal;
    std::uint8_t ui8Val;
    std::uint16_t ushortVal;
    std::uint32_t ulVal;
    std::uint64_t ullVal;
    std::int32_t errCode;
    float fltVal;
    double dblVal;
    bool bVal;
    std::tm tmVal;                  // never used by the add-in; sets the value area's size
    std::uint8_t interfaceId[16];   // never used by the add-in
    struct {
      char* pstrVal;
      std::uint32_t strLen;  // bytes, without the terminating zero
    };
    struct {
      platform::native_api::WCHAR_T* pwstrVal;
      std::uint32_t wstrLen;  // UTF-16 units, without the terminating zero
    };
  };
  std::uint32_t cbElements;
  platform::native_api::TYPEVAR vt;
  // 2 bytes of padding up to the alignment of 8.
};

static_assert(sizeof(std::tm) == 56, "the C library's struct tm sets the variant's value area");
static_assert(sizeof(tVariant) == 64 && alignof(tVariant) == 8);
static_assert(offsetof(tVariant, lVal) == 0 && offsetof(tVariant, dblVal) == 0 && offsetof(tVariant, bVal) == 0);
static_assert(offsetof(tVariant, pstrVal) == 0 && offsetof(tVariant, strLen) == 8);
static_assert(offsetof(tVariant, pwstrVal) == 0 && offsetof(tVariant, wstrLen) == 8);
static_assert(offsetof(tVariant, cbElements) == 56 && offsetof(tVariant, vt) == 60);

// The host's connection object, handed to Init. The add-in never calls it, so it stays incomplete.
class IAddInDefBase;

// The host's allocator: every text handed to the host lives in a block from it; the host frees it.
class IMemoryManager {
 public:
  virtual ~IMemoryManager() = default;
  // Stores the address of a block of `size` bytes in *block; true on success.
  virtual bool AllocMemory(void** block, unsigned long size) = 0;
  virtual void FreeMemory(void** block) = 0;
};

class IInitDoneBase {
  // The two destructor slots: they do nothing (see above).
  virtual void destructor_slot() noexcept {}
  virtual void deleting_destructor_slot() noexcept {}

 public:
  // `connection` is the host's IAddInDefBase; `memory_manager` its IMemoryManager.
  virtual bool Init(void* connection) = 0;
  virtual bool setMemManager(void* memory_manager) = 0;
  virtual long GetInfo() = 0;
  virtual void Done() = 0;

 protected:
  ~IInitDoneBase() = default;
};

class ILanguageExtenderBase {
  // The two destructor slots: they do nothing (see above).
  virtual void destructor_slot() noexcept {}
  virtual void deleting_destructor_slot() noexcept {}

 public:
  virtual bool RegisterExtensionAs(platform::native_api::WCHAR_T** extension_name) = 0;
  virtual long GetNProps() = 0;
  virtual long FindProp(const platform::native_api::WCHAR_T* name) = 0;
  virtual const platform::native_api::WCHAR_T* GetPropName(long index, long alias) = 0;
  virtual bool GetPropVal(long index, tVariant* value) = 0;
  virtual bool SetPropVal(long index, tVariant* value) = 0;
  virtual bool IsPropReadable(long index) = 0;
  virtual bool IsPropWritable(long index) = 0;
  virtual long GetNMethods() = 0;
  virtual long FindMethod(const platform::native_api::WCHAR_T* name) = 0;
  virtual const platform::native_api::WCHAR_T* GetMethodName(long index, long alias) = 0;
  virtual long GetNParams(long index) = 0;
  virtual bool GetParamDefValue(long method, long param, tVariant* value) = 0;
  virtual bool HasRetVal(long index) = 0;
  virtual bool CallAsProc(long index, tVariant* params, long count) = 0;
  virtual bool CallAsFunc(long index, tVariant* result, tVariant* params, long count) = 0;

 protected:
  ~ILanguageExtenderBase() = default;
};

class LocaleBase {
  // The two destructor slots: they do nothing (see above).
  virtual void destructor_slot() noexcept {}
  virtual void deleting_destructor_slot() noexcept {}

 public:
  virtual void SetLocale(const platform::native_api::WCHAR_T* locale) = 0;

 protected:
  ~LocaleBase() = default;
};

// A component as the host holds it: the three interfaces in the host's order.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
 protected:
  ~IComponentBase() = default;
};

// One table pointer per interface, and nothing else.
static_assert(sizeof(IInitDoneBase) == sizeof(void*) && sizeof(ILanguageExtenderBase) == sizeof(void*) &&
              sizeof(LocaleBase) == sizeof(void*));
static_assert(sizeof(IComponentBase) == 3 * sizeof(void*));

namespace platform::native_api {

// The four exports, with C linkage.
using GetClassObjectFn = long (*)(const WCHAR_T* name, IInitDoneBase** object);
using DestroyObjectFn = long (*)(IInitDoneBase** object);
using GetClassNamesFn = const WCHAR_T* (*)();
using SetPlatformCapabilitiesFn = int (*)(int capabilities);

}  // namespace platform::native_api
