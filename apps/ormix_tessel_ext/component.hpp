#pragma once
// The component object the host receives from GetClassObject: an IComponentBase, which derives
// from the three host interfaces in the host's order, so that the host's IInitDoneBase pointer is
// the object's address, its ILanguageExtenderBase pointer that address plus one pointer and its
// LocaleBase pointer plus two. Each slot forwards to the component operation of the same name on the
// object's Driver state. The two destructor slots of each table do nothing at all (the interfaces
// declare them so): a host that calls one finds the object whole and usable, and the object is
// freed only by DestroyObject, which deletes the Component it made (the class is final and its
// destructor is not virtual).

#include "ormix_tessel_ext/driver.hpp"
#include "platform/native_api.hpp"

namespace ormix_tessel_ext::v_3_4 {

using platform::native_api::WCHAR_T;

// The class name "ORMIX_KKT_4" as UTF-16 with its zero unit, built once.
const std::u16string& CLASS_NAME();

// ---- The 21 component operations ------------------------------------------------------------
bool init(Driver& driver, void* connection);
bool set_memory_manager(Driver& driver, void* memory_manager);
long get_info(Driver& driver);
void done(Driver& driver);
bool register_extension_as(Driver& driver, WCHAR_T** name);
long get_properties_count(Driver& driver);
long find_property(Driver& driver, const WCHAR_T* name);
const WCHAR_T* get_property_name(Driver& driver, long index, long alias);
bool get_property_value(Driver& driver, long index, tVariant* value);
bool set_property_value(Driver& driver, long index, tVariant* value);
bool is_property_readable(Driver& driver, long index);
bool is_property_writable(Driver& driver, long index);
long get_methods_count(Driver& driver);
long find_method(Driver& driver, const WCHAR_T* name);
const WCHAR_T* get_method_name(Driver& driver, long index, long alias);
long get_parameters_count(Driver& driver, long index);
bool get_parameter_default_value(Driver& driver, long method, long param, tVariant* value);
bool is_function(Driver& driver, long index);
bool call_procedure(Driver& driver, long index, tVariant* params, long count);
bool call_function(Driver& driver, long index, tVariant* result, tVariant* params, long count);
void set_locale(Driver& driver, const WCHAR_T* locale);

class Component final : public IComponentBase {
 public:
  bool Init(void* connection) override { return init(driver_, connection); }
  bool setMemManager(void* memory_manager) override { return set_memory_manager(driver_, memory_manager); }
  long GetInfo() override { return get_info(driver_); }
  void Done() override { done(driver_); }

  bool RegisterExtensionAs(WCHAR_T** name) override { return register_extension_as(driver_, name); }
  long GetNProps() override { return get_properties_count(driver_); }
  long FindProp(const WCHAR_T* name) override { return find_property(driver_, name); }
  const WCHAR_T* GetPropName(long index, long alias) override { return get_property_name(driver_, index, alias); }
  bool GetPropVal(long index, tVariant* value) override { return get_property_value(driver_, index, value); }
  bool SetPropVal(long index, tVariant* value) override { return set_property_value(driver_, index, value); }
  bool IsPropReadable(long index) override { return is_property_readable(driver_, index); }
  bool IsPropWritable(long index) override { return is_property_writable(driver_, index); }
  long GetNMethods() override { return get_methods_count(driver_); }
  long FindMethod(const WCHAR_T* name) override { return find_method(driver_, name); }
  const WCHAR_T* GetMethodName(long index, long alias) override { return get_method_name(driver_, index, alias); }
  long GetNParams(long index) override { return get_parameters_count(driver_, index); }
  bool GetParamDefValue(long method, long param, tVariant* value) override {
    return get_parameter_default_value(driver_, method, param, value);
  }
  bool HasRetVal(long index) override { return is_function(driver_, index); }
  bool CallAsProc(long index, tVariant* params, long count) override {
    return call_procedure(driver_, index, params, count);
  }
  bool CallAsFunc(long index, tVariant* result, tVariant* params, long count) override {
    return call_function(driver_, index, result, params, count);
  }

  void SetLocale(const WCHAR_T* locale) override { set_locale(driver_, locale); }

  Driver& driver() { return driver_; }

 private:
  Driver driver_;
};

}  // namespace ormix_tessel_ext::v_3_4
