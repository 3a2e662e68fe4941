// The four functions the host looks up by name; the only symbols the library shows.
#include "ormix_tessel_ext/component.hpp"
#include "ormix_tessel_ext/common.hpp"
#include "ormix_tessel_ext/logger.hpp"
#include "util/log.hpp"

namespace {

using ormix_tessel_ext::v_3_4::Component;
using platform::native_api::WCHAR_T;

constexpr std::string_view kExportsTarget = "ormix_tessel_ext";

// Every export runs init_once first, then logs its own name at debug level.
void start(std::string_view name) {
  ormix_tessel_ext::init_once();
  util::log::get(kExportsTarget).debug("{}", name);
}

}  // namespace

#define ORMIX_EXPORT extern "C" __attribute__((visibility("default")))

ORMIX_EXPORT long GetClassObject(const WCHAR_T* name, IInitDoneBase** object) {
  start("GetClassObject");
  const auto& class_name = ormix_tessel_ext::v_3_4::CLASS_NAME();
  // The loop covers CLASS_NAME's zero unit too, so "ORMIX_KKT_44" fails at the terminator and
  // "ORMIX_KKT_" fails one unit earlier; a null name never matches.
  bool equal = name != nullptr;
  for (std::size_t i = 0; equal && i < class_name.size(); ++i) equal = name[i] == class_name[i];
  if (!equal) {
    util::log::get(kExportsTarget).debug("unknown class name '{}'", ormix_tessel_ext::common::from_utf16(name));
    return 0;
  }
  // A matching name with a null out-pointer still returns 0 and creates no component.
  if (object == nullptr) return 0;
  *object = new Component();
  return 1;
}

ORMIX_EXPORT long DestroyObject(IInitDoneBase** object) {
  start("DestroyObject");
  if (object == nullptr) {
    util::log::get(kExportsTarget).debug("call destroy on null");
    // Only a null handle pointer gives -1; a handle already set to null deletes nothing and
    // returns 0.
    return -1;
  }
  // The one place the component is freed: its destructor slots do nothing.
  delete static_cast<Component*>(*object);
  *object = nullptr;
  return 0;
}

ORMIX_EXPORT const WCHAR_T* GetClassNames() {
  start("GetClassNames");
  // The static name's buffer is returned, so every call yields the same pointer.
  return ormix_tessel_ext::v_3_4::CLASS_NAME().c_str();
}

ORMIX_EXPORT int SetPlatformCapabilities(int) {
  start("SetPlatformCapabilities");
  // Reports 1 for any capabilities value the host passes.
  return 1;
}
