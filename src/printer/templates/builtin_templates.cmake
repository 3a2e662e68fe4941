# The print templates of this folder, compiled into the printer library as one table of name and
# text pairs: the generated header printer/templates/builtin_template_texts.inc, which
# builtin_templates.cpp includes. Included by the printer's CMakeLists.txt after its library.
#
# The table keeps the order below, the order in which the registry adds the templates. A template
# file that is missing here stops the configuration, so a new template cannot be left out by
# mistake; a name here whose file is not (yet) in the folder is left out of the table.

set(PRINTER_TEMPLATE_ORDER
  1c/text.ptl
  archiveDocument.ptl
  ffd4/closeArchive.ptl
  ffd4/closeShift.ptl
  ffd4/currentStateReport.ptl
  ffd4/dictionary4.ptl
  ffd4/fiscalReport.ptl
  ffd4/fiscalReportCorrection.ptl
  ffd4/marking.ptl
  ffd4/openShift.ptl
  ffd4/receipt.ptl
  ffd4/receiptCorrection.ptl
  ffd4/sumReport4.ptl
  closeArchive.ptl
  closeShift.ptl
  correctionCash.ptl
  currentStateReport.ptl
  depositCash.ptl
  dictionary.ptl
  encashment.ptl
  fiscalReport.ptl
  fiscalReportCorrection.ptl
  openShift.ptl
  receipt.ptl
  receiptCorrection.ptl
  sumReport.ptl
  withdrawalCash.ptl
  xReport.ptl
  zReport.ptl
)

set(_printer_templates_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB_RECURSE _printer_template_files RELATIVE ${_printer_templates_dir} CONFIGURE_DEPENDS
     ${_printer_templates_dir}/*.ptl)
foreach(_file IN LISTS _printer_template_files)
  if(NOT _file IN_LIST PRINTER_TEMPLATE_ORDER)
    message(FATAL_ERROR "The print template ${_file} has no place in PRINTER_TEMPLATE_ORDER "
                        "(${CMAKE_CURRENT_LIST_FILE}).")
  endif()
endforeach()

set(_printer_template_names "")
set(_printer_template_paths "")
foreach(_name IN LISTS PRINTER_TEMPLATE_ORDER)
  if(_name IN_LIST _printer_template_files)
    list(APPEND _printer_template_names ${_name})
    list(APPEND _printer_template_paths ${_printer_templates_dir}/${_name})
  endif()
endforeach()
# A list cannot cross the command line whole; "|" never occurs in a template's name.
list(JOIN _printer_template_names "|" _printer_template_names_arg)

set(_printer_templates_out ${CMAKE_CURRENT_BINARY_DIR}/generated/printer/templates/builtin_template_texts.inc)
add_custom_command(
  OUTPUT ${_printer_templates_out}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATES_DIR=${_printer_templates_dir}
          -DTEMPLATE_NAMES=${_printer_template_names_arg} -DOUTPUT=${_printer_templates_out}
          -P ${_printer_templates_dir}/embed_templates.cmake
  DEPENDS ${_printer_template_paths} ${_printer_templates_dir}/embed_templates.cmake
  COMMENT "Embedding the print templates"
  VERBATIM)
target_sources(printer PRIVATE ${_printer_templates_out})
target_include_directories(printer PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
