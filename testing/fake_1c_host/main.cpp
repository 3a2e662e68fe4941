// fake-1c-host <add-in .so>: reads calls from standard input, one a line, fields separated by tabs:
//   <method name> <param>...      param: s:<text>  b:true|b:false  i:<int>  d:<double>  e (empty;
//                                 any other field is an empty parameter too)
// "$device" in a text stands for the device id the last Open returned, called by either of its
// names (Open, Подключить). For each call it prints
//   <method> call=<true|false> result=<value> p<N>=<value> ... [error=<last error> code=<n>]
// with p<N> for each parameter that holds a non-empty text after the call, and for each number
// or Boolean the method wrote (p1=32, p2=true). error= is the host's own GetLastError call, made
// after every call, so the last error is taken by then. A line with an i: or d: field that is not
// a number is not called (call=false, the reason on standard error). It exits 0 when every call
// was made, 1 otherwise (2 when the library cannot be loaded).
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_1c_host/fake_1c_host.hpp"
#include "util/utf.hpp"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

}  // namespace

constexpr const char* kUsage = "usage: fake-1c-host <add-in .so>\n";
constexpr const char* kHelp =
    "Loads the add-in as 1C would and makes the calls read from standard input, one a line, fields\n"
    "separated by tabs: <method name> <param>...; param: s:<text> b:true|b:false i:<int> d:<double>\n"
    "e (empty; so is any other field). \"$device\" in a text stands for the device id the last Open\n"
    "(or Подключить) returned. Prints per call: <method> call=<true|false> result=<value>\n"
    "p<N>=<value>... error=<last error> code=<n>, with p<N> for each non-empty text after the call\n"
    "and each number or Boolean the method wrote (p1=32, p2=true); error= is the host's own\n"
    "GetLastError call after every call, shown only when the method left a last error (a GetLastError\n"
    "line of yours after it finds none). A line with an i: or d: field that is not a number is not\n"
    "called (call=false, the reason on standard error). Exits 0 when every call was made, 1\n"
    "otherwise, 2 when the library cannot be loaded.\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto addin = fake_1c_host::AddIn::load(argv[1]);
  if (!addin) {
    std::fprintf(stderr, "%s\n", addin.error().c_str());
    return 2;
  }
  fake_1c_host::MemoryManager memory;
  auto component = fake_1c_host::Component::create(*addin, memory);
  if (!component) {
    std::fprintf(stderr, "%s\n", component.error().c_str());
    return 2;
  }
  auto* extender = component->extender();
  // "$device" follows Open under any name the add-in finds it by: the call's index, not its name.
  const long open = extender->FindMethod(u"Open");
  const long last_error = extender->FindMethod(u"GetLastError");
  std::string device;
  bool all_made = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto fields = split_tabs(line);
    if (fields.empty() || fields[0].empty()) continue;
    const auto name = util::utf8_to_utf16(fields[0]);
    const long index = extender->FindMethod(name.c_str());
    fake_1c_host::Params params;
    std::string unread;
    for (std::size_t i = 1; i < fields.size() && unread.empty(); ++i) {
      if (auto added = fake_1c_host::add_field(params, fields[i], device); !added) unread = added.error();
    }
    if (!unread.empty()) {
      // The call is not made: its line says so, and standard error says why.
      std::cerr << "fake-1c-host: " << fields[0] << ": " << unread << "; the call is not made" << std::endl;
      std::cout << fields[0] << " call=false result=" << std::endl;
      all_made = false;
      continue;
    }
    std::vector<fake_1c_host::Variant> passed;
    for (long i = 0; i < params.size(); ++i) passed.push_back(params[static_cast<std::size_t>(i)]);
    auto result = fake_1c_host::empty_variant();
    const bool made = index >= 0 && extender->CallAsFunc(index, result.host(), params.data(), params.size());
    all_made = all_made && made;
    std::cout << fields[0] << " call=" << (made ? "true" : "false") << " result=";
    if (result.tag() == fake_1c_host::tag::kBool) std::cout << (result.boolean() ? "true" : "false");
    else if (result.tag() == fake_1c_host::tag::kI4) std::cout << result.i4();
    for (std::size_t i = 0; i < passed.size(); ++i) {
      if (auto shown = fake_1c_host::shown_value(passed[i], params[i])) {
        std::cout << " p" << i << "=" << *shown;
        if (index >= 0 && index == open && i == 0) device = *shown;
      }
    }
    fake_1c_host::Params error_out;
    error_out.empty();
    auto code = fake_1c_host::empty_variant();
    if (extender->CallAsFunc(last_error, code.host(), error_out.data(), 1) && code.i4() != 0)
      std::cout << " error=" << fake_1c_host::text_of(error_out[0]).value_or("") << " code=" << code.i4();
    std::cout << std::endl;
  }
  return all_made ? 0 : 1;
}
