#pragma once
// The host side of a 1C Native API component on Linux, declared here from the interface's
// description (no header of any platform is copied). The host sees a component as three
// interfaces in a fixed order, each a C++ class whose virtual table begins with the destructor:
//
//   object address      -> IInitDoneBase          (vptr)
//   + 1 pointer         -> ILanguageExtenderBase  (vptr)
//   + 2 pointers        -> LocaleBase             (vptr)
//
// A class deriving from the three in this order has exactly that layout with g++ (Itanium ABI):
// the compiler places the destructor's two slots (complete and deleting) first in each table.
// Texts from and to the host are NUL-terminated UTF-16 (char16_t: wchar_t is 4 bytes here).
// Binary compatibility with a real host cannot be checked without one.

#include <cstddef>
#include <cstdint>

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

// The host's variant: a value area (numbers, or a string pointer and its length), the element
// count, and the type tag.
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
    struct {
      char* pstrVal;
      std::uint32_t strLen;  // bytes, without the terminating zero
    };
    struct {
      WCHAR_T* pwstrVal;
      std::uint32_t wstrLen;  // UTF-16 units, without the terminating zero
    };
  };
  std::uint32_t cbElements;
  TYPEVAR vt;
};

// The host's allocator: every text handed to the host lives in a block from it; the host frees it.
class IMemoryManager {
 public:
  virtual ~IMemoryManager() = default;
  // Stores the address of a block of `size` bytes in *block; true on success.
  virtual bool AllocMemory(void** block, unsigned long size) = 0;
  virtual void FreeMemory(void** block) = 0;
};

class IInitDoneBase {
 public:
  virtual ~IInitDoneBase() = default;
  virtual bool Init(void* connection) = 0;
  virtual bool setMemManager(void* memory_manager) = 0;
  virtual long GetInfo() = 0;
  virtual void Done() = 0;
};

class ILanguageExtenderBase {
 public:
  virtual ~ILanguageExtenderBase() = default;
  virtual bool RegisterExtensionAs(WCHAR_T** extension_name) = 0;
  virtual long GetNProps() = 0;
  virtual long FindProp(const WCHAR_T* name) = 0;
  virtual const WCHAR_T* GetPropName(long index, long alias) = 0;
  virtual bool GetPropVal(long index, tVariant* value) = 0;
  virtual bool SetPropVal(long index, tVariant* value) = 0;
  virtual bool IsPropReadable(long index) = 0;
  virtual bool IsPropWritable(long index) = 0;
  virtual long GetNMethods() = 0;
  virtual long FindMethod(const WCHAR_T* name) = 0;
  virtual const WCHAR_T* GetMethodName(long index, long alias) = 0;
  virtual long GetNParams(long index) = 0;
  virtual bool GetParamDefValue(long method, long param, tVariant* value) = 0;
  virtual bool HasRetVal(long index) = 0;
  virtual bool CallAsProc(long index, tVariant* params, long count) = 0;
  virtual bool CallAsFunc(long index, tVariant* result, tVariant* params, long count) = 0;
};

class LocaleBase {
 public:
  virtual ~LocaleBase() = default;
  virtual void SetLocale(const WCHAR_T* locale) = 0;
};

// The four exports, with C linkage.
using GetClassObjectFn = long (*)(const WCHAR_T* name, IInitDoneBase** object);
using DestroyObjectFn = long (*)(IInitDoneBase** object);
using GetClassNamesFn = const WCHAR_T* (*)();
using SetPlatformCapabilitiesFn = int (*)(int capabilities);

}  // namespace platform::native_api
