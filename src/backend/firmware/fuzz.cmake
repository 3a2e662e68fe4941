# The firmware file check, alone: it depends on util only.
tessel_fuzz(firmware_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmware_file_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/file_format.cpp
  DEPS util)
