# cmake -DTEMPLATES_DIR=<folder> -DTEMPLATE_NAMES=<a.ptl|b/c.ptl|...> -DOUTPUT=<file> -P embed_templates.cmake
#
# Writes the C++ table of the named templates, in the order given: each entry is the template's
# name and its text as a raw string literal, byte for byte. A text the literal cannot carry
# unchanged (one holding a carriage return, which the compiler may turn into a line feed, or the
# literal's own closing sequence) stops the build.

foreach(_var TEMPLATES_DIR OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "embed_templates.cmake needs -D${_var}=...")
  endif()
endforeach()

string(REPLACE "|" ";" _names "${TEMPLATE_NAMES}")
list(LENGTH _names _count)

set(_entries "")
foreach(_name IN LISTS _names)
  file(READ ${TEMPLATES_DIR}/${_name} _text)
  string(FIND "${_text}" "\r" _cr)
  if(NOT _cr EQUAL -1)
    message(FATAL_ERROR "The print template ${_name} holds a carriage return; save it with line feeds only.")
  endif()
  string(FIND "${_text}" ")ptl\"" _end)
  if(NOT _end EQUAL -1)
    message(FATAL_ERROR "The print template ${_name} holds the sequence )ptl\" that ends the embedded text.")
  endif()
  string(APPEND _entries "    BuiltinTemplate{\"${_name}\", R\"ptl(${_text})ptl\"},\n")
endforeach()

file(WRITE ${OUTPUT}
"// Generated from src/printer/templates by embed_templates.cmake: edit the .ptl files, not this.
#pragma once

#include <array>

#include \"printer/renderer.hpp\"

namespace printer::renderer::generated {

inline constexpr std::array<BuiltinTemplate, ${_count}> kBuiltinTemplates{
${_entries}};

}  // namespace printer::renderer::generated
")
