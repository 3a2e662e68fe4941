# The stored print form settings read as the service reads them (the strict JSON reading, the
# settings reader, the picture block), without the service's core.
tessel_fuzz(printer_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_settings_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/printer_settings_text.cpp
  DEPS docs_parser printer)
